/*
 * Checks a triangle's cached plane and bounds, its vertex access and flipping, its intersection
 * with a line segment or a swept sphere, and its clipping against a plane. The expected numbers
 * come from small triangles whose geometry can be worked out by hand. Intersection and clipping
 * report through a return value plus output arguments, so several tests fill the outputs with
 * marker values first, to tell a written result from an untouched one. The split tests judge
 * pieces by area, winding and side, which hold whatever order the vertices come in.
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
    // Triangle results are held to a tighter tolerance than the shared default.
    constexpr float Tight = 1e-5f;

    // Half the length of the cross product of the two edges leaving vertex 0. It reads the
    // vertices directly, so it doesn't depend on the cached plane or bounds.
    float Area(const Triangle& t)
    {
        return (t.vertex[1] - t.vertex[0]).Cross(t.vertex[2] - t.vertex[0]).Length() / 2;
    }

    // Normal (0, -1, 0): the front is below.
    const Triangle downward(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
    // Normal (0, 1, 0): the front is above.
    const Triangle big(Vec3(0, 0, 0), Vec3(0, 0, 4), Vec3(4, 0, 0));
}

// The constructor has to fill plane and aabb itself, since nothing here calls Update. For
// downward, (1,0,0) cross (0,0,1) gives (0,-1,0), which fixes both the winding rule and the sign
// of the normal.
TEST(Triangle, CachesPlaneAndBounds)
{
    ExpectVec3(downward.plane.GetNormal(), 0, -1, 0, Tight);
    EXPECT_FLOAT_EQ(downward.plane.d, 0);
    ExpectVec3(downward.aabb.min, 0, 0, 0, Tight);
    ExpectVec3(downward.aabb.max, 1, 0, 1, Tight);
    EXPECT_EQ(downward.flag, 0);

    // A tilted triangle whose extremes come from different vertices: x runs from -2 to 3, y from
    // -1 to 5, z from 0 to 7, so the centre is (0.5, 2, 3.5).
    const Triangle t(Vec3(3, -1, 2), Vec3(-2, 5, 0), Vec3(1, 1, 7));
    ExpectVec3(t.aabb.min, -2, -1, 0, Tight);
    ExpectVec3(t.aabb.max, 3, 5, 7, Tight);
    ExpectVec3(t.aabb.center, 0.5f, 2, 3.5f, Tight);
    // A vertex lies on its own plane, so a nonzero distance here means that the normal and d
    // disagree.
    for (const Vec3& v : t.vertex) EXPECT_NEAR(t.plane.DistanceToPoint(v), 0, 1e-5f);

    const Triangle empty;
    EXPECT_EQ(empty.plane.a, 0);
    EXPECT_EQ(empty.plane.d, 0);
    EXPECT_EQ(empty.aabb.radius, 0);
}

TEST(Triangle, VertexAccessAndFlip)
{
    Triangle t = downward;
    // Comparing addresses shows that GetVertex returns a reference into the triangle and not a
    // copy. An index outside 0 to 2, such as 5 or -1, falls back to vertex 0.
    EXPECT_EQ(&t.GetVertex(1), &t.vertex[1]);
    EXPECT_EQ(&t.GetVertex(2), &t.vertex[2]);
    EXPECT_EQ(&t.GetVertex(0), &t.vertex[0]);
    EXPECT_EQ(&t.GetVertex(5), &t.vertex[0]);
    EXPECT_EQ(&t.GetVertex(-1), &t.vertex[0]);

    // Flip exchanges vertices 0 and 1, which reverses the winding. GetNormal follows at once
    // because it works from the vertices, while the plane keeps the old direction.
    t.Flip();
    ExpectVec3(t.vertex[0], 1, 0, 0, Tight);
    ExpectVec3(t.vertex[1], 0, 0, 0, Tight);
    ExpectVec3(t.GetNormal(), 0, 1, 0, Tight);
    // The cached plane waits for Update.
    ExpectVec3(t.plane.GetNormal(), 0, -1, 0, Tight);
    t.Update();
    ExpectVec3(t.plane.GetNormal(), 0, 1, 0, Tight);
}

TEST(Triangle, IntersectsLineWithASegment)
{
    struct Case
    {
        const char* name;
        Vec3 p0, p1;
        bool hit;
        // Separate from hit: a segment that crosses the plane from the front but misses the
        // triangle returns false and still stores the plane crossing. With (0.6, 0, 0.6), x + z is
        // 1.2, past the hypotenuse at 1, yet out receives that point.
        bool writes;
        Vec3 at;
    };
    const std::vector<Case> cases = {
        {"front to back", Vec3(0.2f, -1, 0.2f), Vec3(0.2f, 1, 0.2f), true, true, Vec3(0.2f, 0, 0.2f)},
        {"back to front", Vec3(0.2f, 1, 0.2f), Vec3(0.2f, -1, 0.2f), false, false, Vec3()},
        {"parallel", Vec3(0.2f, -1, 0.2f), Vec3(0.3f, -1, 0.2f), false, false, Vec3()},
        {"stops short", Vec3(0.2f, -2, 0.2f), Vec3(0.2f, -1, 0.2f), false, false, Vec3()},
        {"outside the triangle", Vec3(2, -1, 2), Vec3(2, 1, 2), false, true, Vec3(2, 0, 2)},
        {"beyond the hypotenuse", Vec3(0.6f, -1, 0.6f), Vec3(0.6f, 1, 0.6f), false, true, Vec3(0.6f, 0, 0.6f)},
        {"slanted", Vec3(0, -2, 0), Vec3(0.8f, 2, 0.4f), true, true, Vec3(0.4f, 0, 0.2f)},
        {"on a vertex", Vec3(0, -1, 0), Vec3(0, 1, 0), true, true, Vec3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No case crosses at (9, 9, 9), so finding it afterwards proves that the call left out
        // alone.
        Vec3 out(9, 9, 9);
        EXPECT_EQ(downward.IntersectsLine(c.p0, c.p1, out, 0), c.hit);
        if (c.writes) ExpectVec3(out, c.at.x, c.at.y, c.at.z, Tight);
        else ExpectVec3(out, 9, 9, 9, Tight);
    }
}

// With a radius, the reported point is the centre of the sphere at contact, not the contact
// itself. On the slanted path the height falls from 3.5 to -0.5 and reaches the radius 0.5 after
// three quarters of the way, at (1.5, 0.5, 1.5).
TEST(Triangle, IntersectsLineWithASweptSphere)
{
    struct Case
    {
        const char* name;
        Vec3 p0, p1;
        bool hit;
        Vec3 at;
    };
    // The edge cases follow from Pythagoras: 0.3 outside an edge leaves a height of sqrt(0.25 -
    // 0.09) = 0.4. At (2.2, 2.2) the hypotenuse is 0.4 / sqrt(2) away, whose square is the 0.08 in
    // the table.
    const float r = 0.5f;
    const std::vector<Case> cases = {
        {"onto the face", Vec3(1, 3, 1), Vec3(1, -3, 1), true, Vec3(1, 0.5f, 1)},
        {"slanted onto the face", Vec3(0, 3.5f, 0), Vec3(2, -0.5f, 2), true, Vec3(1.5f, 0.5f, 1.5f)},
        {"from behind", Vec3(1, -3, 1), Vec3(1, 3, 1), false, Vec3()},
        {"stops short", Vec3(1, 3, 1), Vec3(1, 0.6f, 1), false, Vec3()},
        // Passes 0.3 outside the edge along the Z axis: the sphere touches
        // that edge where the centre is 0.5 from it.
        {"grazing an edge", Vec3(-0.3f, 3, 1), Vec3(-0.3f, -3, 1), true, Vec3(-0.3f, 0.4f, 1)},
        {"grazing the hypotenuse", Vec3(2.2f, 3, 2.2f), Vec3(2.2f, -3, 2.2f), true,
         Vec3(2.2f, std::sqrt(0.25f - 0.08f), 2.2f)},
        {"wide of an edge", Vec3(-0.7f, 3, 1), Vec3(-0.7f, -3, 1), false, Vec3()},
        // Beyond the corner at the origin, 0.283 from it: the centre is placed
        // at the lifted corner's depth.
        {"near a corner", Vec3(-0.2f, 3, -0.2f), Vec3(-0.2f, -3, -0.2f), true, Vec3(-0.2f, 0.5f, -0.2f)},
        {"wide of a corner", Vec3(-0.4f, 3, -0.4f), Vec3(-0.4f, -3, -0.4f), false, Vec3()},
        {"parallel above", Vec3(-1, 1, 1), Vec3(5, 1, 1), false, Vec3()},
        {"no movement", Vec3(1, 1, 1), Vec3(1, 1, 1), false, Vec3()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vec3 out(9, 9, 9);
        const bool hit = big.IntersectsLine(c.p0, c.p1, out, r);
        EXPECT_EQ(hit, c.hit);
        // The point is compared on a hit alone; the contents of out after a miss are left open
        // here.
        if (c.hit) ExpectVec3(out, c.at.x, c.at.y, c.at.z, 1e-4f);
    }
}

TEST(Triangle, ClipToPlaneKeepsWholeTriangles)
{
    // With this plane the signed distance of a point is simply its y, so the heights below can be
    // read as distances.
    const Plane ground(0, 1, 0, 0);
    Triangle a, b, c;
    const Triangle sentinel(Vec3(7), Vec3(8), Vec3(9, 7, 7));
    a = b = c = sentinel;

    const Triangle within(Vec3(0, 0.05f, 0), Vec3(1, -0.05f, 0), Vec3(0, 0, 1));
    // Heights of 0.05 and -0.05 both lie within the tolerance of 0.1, so no vertex counts as
    // behind and the result is 2, the same as for a triangle wholly in front.
    EXPECT_EQ(within.ClipToPlane(ground, a, b, c, 0.1f), 2);
    const Triangle above(Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 2, 1));
    EXPECT_EQ(above.ClipToPlane(ground, a, b, c, 0), 2);
    const Triangle below(Vec3(0, -1, 0), Vec3(1, -0.5f, 0), Vec3(0, -2, 1));
    EXPECT_EQ(below.ClipToPlane(ground, a, b, c, 0), -2);
    const Triangle touching(Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, -2, 1));
    EXPECT_EQ(touching.ClipToPlane(ground, a, b, c, 0.5f), -2);
    // A triangle that isn't split leaves all three outputs untouched, so a caller must use the
    // source itself after 2 or -2.
    for (Triangle* t : {&a, &b, &c}) ExpectVec3(t->vertex[0], 7, 7, 7, Tight);

    // Without a tolerance the vertex on the plane counts as in front.
    EXPECT_EQ(touching.ClipToPlane(ground, a, b, c, 0), -1);
}

TEST(Triangle, ClipToPlaneSplitsIntoPiecesOnTheirSides)
{
    struct Case
    {
        float y0, y1, y2;
        // The sign names the side holding two of the vertices; 0 means that one vertex lies on the
        // plane and the other two on opposite sides, which yields two pieces instead of three.
        int result;
    };
    // Each arrangement of the three-piece table, then the two-piece splits.
    const std::vector<Case> cases = {
        {-1, -1, 1, -1}, {1, 1, -1, 1},  {-1, 1, -1, -1}, {1, -1, 1, 1}, {1, -1, -1, -1},
        {-1, 1, 1, 1},   {1, -1, 0, 0},  {0, 2, -1, 0},   {-3, 0, 1, 0},
    };
    const Plane ground(0, 1, 0, 0);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.y0 << "," << k.y1 << "," << k.y2);
        const Triangle source(Vec3(0, k.y0, 0), Vec3(2, k.y1, 0.5f), Vec3(0.5f, k.y2, 3));
        Triangle a, b, c;
        c.vertex[0] = Vec3(42);
        ASSERT_EQ(source.ClipToPlane(ground, a, b, c, 1e-3f), k.result);

        std::vector<const Triangle*> pieces = {&a, &b};
        // A two-piece split must not write c, which the marker 42 confirms.
        if (k.result != 0) pieces.push_back(&c);
        else ExpectVec3(c.vertex[0], 42, 42, 42, Tight);

        float area = 0;
        for (const Triangle* piece : pieces)
        {
            area += Area(*piece);
            // Matching normals show that each piece keeps the winding of the source. A reversed
            // piece would still pass the area check, since areas carry no sign.
            EXPECT_GT(piece->GetNormal().Dot(source.GetNormal()), 0.99f);
        }
        EXPECT_NEAR(area, Area(source), 1e-4f);

        // Multiplying by side turns the test round for -1. Vertices on the cut have distance near
        // 0 and pass for either side, so a piece is judged by its remaining vertices.
        const auto onSide = [&ground](const Triangle& t, int side) {
            for (const Vec3& v : t.vertex)
                if (ground.DistanceToPoint(v) * side < -1e-5f) return false;
            return true;
        };
        if (k.result == 0)
        {
            // The pieces lie on opposite sides.
            EXPECT_TRUE(onSide(a, 1) != onSide(b, 1));
            EXPECT_TRUE(onSide(a, -1) != onSide(b, -1));
            continue;
        }
        // The lone vertex gets one triangle and the other side a quadrilateral cut in two. The
        // layout is fixed: a behind, c in front, and b on the side with two vertices. For (-1, -1,
        // 1) that puts a and b behind.
        EXPECT_TRUE(onSide(a, -1));
        EXPECT_TRUE(onSide(c, 1));
        EXPECT_TRUE(onSide(b, k.result));
    }
}

TEST(Triangle, ClipToPlaneTwoPieceLayout)
{
    // Distances (1, -1, 0): a = (v0, v2, I01), b = (v1, v2, I01), each turned
    // to the source winding.
    const Triangle source(Vec3(0, 1, 0), Vec3(2, -1, 0), Vec3(0, 0, 2));
    Triangle a, b, c;
    ASSERT_EQ(source.ClipToPlane(Plane(0, 1, 0, 0), a, b, c, 1e-3f), 0);
    // Looks for a vertex by position, whatever its index, so the check holds however the piece is
    // turned.
    const auto hasVertex = [](const Triangle& t, const Vec3& v) {
        for (const Vec3& w : t.vertex)
            if ((w - v).Length() < 1e-5f) return true;
        return false;
    };
    for (const Vec3& v : {Vec3(0, 1, 0), Vec3(0, 0, 2), Vec3(1, 0, 0)}) EXPECT_TRUE(hasVertex(a, v));
    for (const Vec3& v : {Vec3(2, -1, 0), Vec3(0, 0, 2), Vec3(1, 0, 0)}) EXPECT_TRUE(hasVertex(b, v));
}

TEST(Triangle, ClipToPlaneIntoItself)
{
    Triangle t(Vec3(0, 1, 0), Vec3(2, 1, 0.5f), Vec3(0.5f, -1, 3));
    // The call overwrites t with its first piece, so the source area has to come from this copy.
    // The sum matches only if the source vertices are no longer needed once the first output is
    // written.
    const Triangle copy = t;
    Triangle b, c;
    ASSERT_EQ(t.ClipToPlane(Plane(0, 1, 0, 0), t, b, c, 0), 1);
    EXPECT_NEAR(Area(t) + Area(b) + Area(c), Area(copy), 1e-4f);
}

TEST(Triangle, ClipToPlaneNearlyParallelEdgeStillSplits)
{
    // Distances so small that the plane's own segment test calls the edges
    // parallel: the crossing must still be placed on the edge.
    const Triangle source(Vec3(0, 2e-5f, 0), Vec3(1, -2e-5f, 0), Vec3(0, 2e-5f, 1));
    Triangle a, b, c;
    ASSERT_EQ(source.ClipToPlane(Plane(0, 1, 0, 0), a, b, c, 0), 1);
    for (const Triangle* t : {&a, &b, &c})
        for (const Vec3& v : t->vertex)
        {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            // The source itself stays within 2e-5 of the plane, so a crossing placed anywhere on
            // its edges passes, while one thrown far off or divided by zero does not.
            EXPECT_NEAR(v.y, 0, 3e-5f);
        }
    EXPECT_NEAR(Area(a) + Area(b) + Area(c), Area(source), 1e-5f);
}
