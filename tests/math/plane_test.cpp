/*
 * Pins down the plane equation a*x + b*y + c*z + d = 0 and the operations built on it:
 * construction from points and normals, signed distance, line and three-plane intersection,
 * negation and normalisation. The tests are independent of each other and compare coefficients
 * through one shared helper. Failed intersections are checked for leaving the output vector alone
 * as well as for their return value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/plane.h"
#include "math/triangle.h"
#include "math/vec3.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so an expected 0 leaves
    // practically no room for rounding error.
    void ExpectPlane(const Plane& p, float a, float b, float c, float d)
    {
        EXPECT_FLOAT_EQ(p.a, a);
        EXPECT_FLOAT_EQ(p.b, b);
        EXPECT_FLOAT_EQ(p.c, c);
        EXPECT_FLOAT_EQ(p.d, d);
    }

}

TEST(Plane, PointAndNormalKeepTheNormalAsGiven)
{
    // d is minus the dot product of normal and point, here -(1 * 5) = -5. The signed distance at
    // height 7 is then 7 - 5 = 2, and at height 3 it is -2, behind the plane.
    const Plane p(Vec3(0, 5, 0), Vec3(0, 1, 0));
    ExpectPlane(p, 0, 1, 0, -5);
    EXPECT_FLOAT_EQ(p.DistanceToPoint(Vec3(0, 7, 0)), 2.0f);
    EXPECT_FLOAT_EQ(p.DistanceToPoint(0, 3, 0), -2.0f);

    const Plane scaled(Vec3(1, 0, 0), Vec3(0, 0, 3));
    ExpectPlane(scaled, 0, 0, 3, 0);
    // The normal's length goes into d as well: -(3 * 2) = -6.
    EXPECT_FLOAT_EQ(Plane(Vec3(0, 0, 2), Vec3(0, 0, 3)).d, -6.0f);
}

TEST(Plane, ThreePointsFollowTheWinding)
{
    // The normal is the cross product of the edges from the first point to the second and third:
    // (0, 0, 1) x (1, 0, 0) = (0, 1, 0). Swapping the last two points flips it.
    ExpectPlane(Plane(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)), 0, 1, 0, 0);
    ExpectPlane(Plane(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)), 0, -1, 0, 0);

    // Normalised, with d taken through the middle point.
    const Plane lifted(Vec3(0, 2, 0), Vec3(0, 2, 3), Vec3(4, 2, 0));
    ExpectPlane(lifted, 0, 1, 0, -2);

    const Triangle triangle(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0));
    ExpectPlane(Plane(triangle), 0, 1, 0, 0);
}

TEST(Plane, DegenerateTriangleGivesTheZeroPlane)
{
    // Collinear points have a zero cross product, so dividing by its length would give NaN; the
    // constructor has to return zeros instead.
    const Plane p(Vec3(1, 1, 1), Vec3(2, 2, 2), Vec3(3, 3, 3));
    ExpectPlane(p, 0, 0, 0, 0);
    EXPECT_FALSE(std::isnan(p.DistanceToPoint(Vec3(5, 5, 5))));
}

TEST(Plane, IntersectsLine)
{
    struct Case
    {
        const char* name;
        Vec3 p0, p1;
        bool twosided;
        bool hit;
        // Read only when hit is true; the cases that miss leave it at the default.
        Vec3 at;
    };
    const Plane ground(0, 1, 0, 0);
    // One-sided hits need the line to run from the positive side to the negative. The slanted line
    // drops from y = 1 to y = -3, so it hits a quarter of the way along, at (1, 0, 0.5). The
    // nearly parallel one does cross the plane, but by a drop of only 0.00008, which has to count
    // as a miss.
    const std::vector<Case> cases = {
        {"front to back", Vec3(0, 1, 0), Vec3(0, -1, 0), false, true, Vec3(0, 0, 0)},
        {"back to front one-sided", Vec3(0, -1, 0), Vec3(0, 1, 0), false, false, Vec3()},
        {"back to front two-sided", Vec3(0, -1, 0), Vec3(0, 1, 0), true, true, Vec3(0, 0, 0)},
        {"ends in front", Vec3(0, 1, 0), Vec3(1, 1, 0), false, false, Vec3()},
        {"parallel two-sided", Vec3(0, 1, 0), Vec3(1, 1, 0), true, false, Vec3()},
        {"stops short", Vec3(0, 3, 0), Vec3(0, 1, 0), false, false, Vec3()},
        {"stops short two-sided", Vec3(0, 3, 0), Vec3(0, 1, 0), true, false, Vec3()},
        {"starts on the plane", Vec3(0, 0, 0), Vec3(0, -1, 0), false, true, Vec3(0, 0, 0)},
        {"ends on the plane", Vec3(2, 4, 1), Vec3(2, 0, 1), false, true, Vec3(2, 0, 1)},
        {"slanted", Vec3(0, 1, 0), Vec3(4, -3, 2), false, true, Vec3(1, 0, 0.5f)},
        {"nearly parallel", Vec3(0, 0.00004f, 0), Vec3(100, -0.00004f, 0), false, false, Vec3()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A marker value no case expects as a hit, so a miss that writes to the output shows up.
        Vec3 out(7, 7, 7);
        EXPECT_EQ(ground.IntersectsLine(c.p0, c.p1, out, c.twosided), c.hit);
        if (c.hit) ExpectVec3(out, c.at.x, c.at.y, c.at.z, 1e-5f);
        else ExpectVec3(out, 7, 7, 7, 1e-5f);
    }
}

TEST(Plane, IntersectsPlanes)
{
    const Plane x(1, 0, 0, -1), y(0, 1, 0, -2), z(0, 0, 1, -3);
    Vec3 out;
    ASSERT_TRUE(x.IntersectsPlanes(y, z, out));
    ExpectVec3(out, 1, 2, 3, 1e-5f);
    ASSERT_TRUE(z.IntersectsPlanes(x, y, out));
    ExpectVec3(out, 1, 2, 3, 1e-5f);

    // Slanted planes through (2, -1, 4).
    const Vec3 point(2, -1, 4);
    // Before normalising, (1, 1, 0) - (0, 1, 1) = (1, 0, -1), so the third normal adds no new
    // direction and the system has no single solution, even though the planes share a point.
    const Plane p0(point, Vec3(1, 1, 0).Normalize());
    const Plane p1(point, Vec3(0, 1, 1).Normalize());
    const Plane p2(point, Vec3(1, 0, -1).Normalize());
    // These three normals are not independent: they meet in a line.
    Vec3 untouched(9, 9, 9);
    EXPECT_FALSE(p0.IntersectsPlanes(p1, p2, untouched));
    ExpectVec3(untouched, 9, 9, 9, 1e-5f);
    const Plane p3(point, Vec3(1, 2, 3).Normalize());
    ASSERT_TRUE(p0.IntersectsPlanes(p1, p3, out));
    ExpectVec3(out, 2, -1, 4, 1e-5f);

    const Plane parallel(1, 0, 0, -5);
    EXPECT_FALSE(x.IntersectsPlanes(parallel, y, out));
}

TEST(Plane, InverseInvertAndNormalize)
{
    Plane source(1, 2, 3, 4);
    const Plane inverse = source.Inverse();
    ExpectPlane(inverse, -1, -2, -3, -4);
    ExpectPlane(source, 1, 2, 3, 4);

    // Inverse returns a negated copy, while Invert changes the plane itself and returns a
    // reference to it for chaining.
    Plane& same = source.Invert();
    EXPECT_EQ(&same, &source);
    ExpectPlane(source, -1, -2, -3, -4);

    Plane p(0, 2, 0, 4);
    EXPECT_EQ(&p.Normalize(), &p);
    ExpectPlane(p, 0, 1, 0, 4);
    ExpectVec3(p.GetNormal(), 0, 1, 0, 1e-5f);

    // Unlike the three-point constructor, Normalize has no guard for a zero normal: 0 / 0 gives
    // NaN.
    Plane zero;
    zero.Normalize();
    EXPECT_TRUE(std::isnan(zero.a));
}

TEST(Plane, CopiesAndClassName)
{
    Plane p(1, 2, 3, 4);
    Plane copy(p);
    ExpectPlane(copy, 1, 2, 3, 4);
    Plane assigned;
    assigned = p;
    ExpectPlane(assigned, 1, 2, 3, 4);
    EXPECT_EQ(p.GetClassName(), "Plane");
}
