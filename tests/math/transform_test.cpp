/*
 * Checks the functions that carry points, vectors, normals, planes, rotations and boxes from one
 * space to another. They take a source and a destination matrix: the value goes out to world
 * through the source, then into the destination through its inverse. Expected values are mostly
 * worked out by hand, and round trips or identical spaces cover matrices too awkward for that.
 * Small helpers build the matrices, and a shared identity matrix stands for world space.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/aabb.h"
#include "math/dmat4.h"
#include "math/dvec3.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/quat.h"
#include "math/transform.h"
#include "math/vec3.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    Mat4 Translation(float x, float y, float z)
    {
        Mat4 m;
        m.MakeTranslation(x, y, z);
        return m;
    }

    Mat4 Scale(float x, float y, float z)
    {
        Mat4 m;
        m.MakeScale(Vec3(x, y, z));
        return m;
    }

    Mat4 Yaw(float angle)
    {
        Mat4 m;
        m.SetRotation(0, angle, 0);
        return m;
    }

    // A space with rotation, non-uniform scale and translation.
    Mat4 Skewed()
    {
        // The scale differs on each axis, so a step that is skipped or applied in the wrong order
        // changes the result.
        Mat4 m;
        m.SetTransform(Vec3(3, -2, 5), Quat(Vec3(20, 40, 60)), Vec3(2, 3, 0.5f));
        return m;
    }

    // A default Mat4 is the identity, so passing it as source or destination makes that half of
    // the conversion a no-op.
    const Mat4 world;
}

TEST(Transform, Point)
{
    ExpectVec3(Transform::Point(Vec3(1, 0, 0), Translation(5, 0, 0), world), 6, 0, 0);
    ExpectVec3(Transform::Point(Vec3(6, 0, 0), world, Translation(5, 0, 0)), 1, 0, 0);
    // The source doubles the point to (2, 4, 6) and the destination's offset of (1, 1, 1) is then
    // subtracted, giving (1, 3, 5).
    ExpectVec3(Transform::Point(1, 2, 3, Scale(2, 2, 2), Translation(1, 1, 1)), 1, 3, 5);
    // Rotation then translation: +X turns to +Z under a yaw of 90.
    ExpectVec3(Transform::Point(Vec3(1, 0, 0), Translation(0, 1, 0) * Yaw(90), world), 0, 1, 1);

    const Vec3 p(1.5f, -2, 7);
    const Mat4 m = Skewed();
    ExpectVec3(Transform::Point(p, m, m), p.x, p.y, p.z);
    const Vec3 there = Transform::Point(p, m, Translation(1, 2, 3));
    const Vec3 back = Transform::Point(there, Translation(1, 2, 3), m);
    ExpectVec3(back, p.x, p.y, p.z);

    // Null matrices stand for world.
    const Mat4 shift = Translation(5, 0, 0);
    ExpectVec3(Transform::Point(Vec3(1, 0, 0), &shift, nullptr), 6, 0, 0);
    ExpectVec3(Transform::Point(Vec3(1, 0, 0), nullptr, &shift), -4, 0, 0);
    // The cast gives the argument a matrix type, which a bare nullptr lacks.
    ExpectVec3(Transform::Point(Vec3(1, 2, 3), static_cast<const Mat4*>(nullptr), nullptr), 1, 2, 3);
}

TEST(Transform, PointInDoublePrecision)
{
    dMat4 src;
    src.MakeTranslation(1, 0, 0);
    const dMat4 identity;
    // Floats near 1e9 are 64 apart, so any step through single precision would lose the fraction.
    // Doubles hold these values exactly, which is why plain equality works.
    const dVec3 moved = Transform::Point(dVec3(1e9 + 0.5, 0.25, 0), src, identity);
    EXPECT_EQ(moved.x, 1e9 + 1.5);
    EXPECT_EQ(moved.y, 0.25);
    const dVec3 back = Transform::Point(moved, identity, src);
    EXPECT_EQ(back.x, 1e9 + 0.5);
}

TEST(Transform, VectorIgnoresTranslationButNotScale)
{
    ExpectVec3(Transform::Vector(Vec3(1, 0, 0), Translation(5, 0, 0), world), 1, 0, 0);
    ExpectVec3(Transform::Vector(Vec3(1, 0, 0), Scale(2, 2, 2), world), 2, 0, 0);
    // The destination's offset of 9 is dropped but its scale is undone, so 1 becomes 0.5.
    ExpectVec3(Transform::Vector(1, 0, 0, world, Scale(2, 2, 2) * Translation(9, 9, 9)), 0.5f, 0, 0);
    ExpectVec3(Transform::Vector(Vec3(1, 0, 0), Yaw(90), world), 0, 0, 1);
    const Vec3 v(0.3f, -4, 2);
    ExpectVec3(Transform::Vector(v, Skewed(), Skewed()), v.x, v.y, v.z);
}

TEST(Transform, NormalIsCarriedLikeADirection)
{
    // The scale turns (1, 1, 0) into (2, 1, 0), which is divided by its length, the square root of
    // 5. An inverse-transpose transform would give the direction (1, 2, 0) instead.
    const Vec3 n = Transform::Normal(Vec3(1, 1, 0), Scale(2, 1, 1), world);
    ExpectVec3(n, 2 / std::sqrt(5.0f), 1 / std::sqrt(5.0f), 0);
    ExpectVec3(Transform::Normal(0, 0, 3, Yaw(90) * Translation(4, 4, 4), world), -1, 0, 0);
    EXPECT_NEAR(Transform::Normal(Vec3(1, 2, 3), Skewed(), world).Length(), 1, 1e-5f);

    // A zero normal has no length to divide by, and the result is left non-finite.
    const Vec3 zero = Transform::Normal(Vec3(0, 0, 0), world, world);
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Transform, Plane)
{
    struct Case
    {
        const char* name;
        Plane plane;
        Mat4 src, dst;
        Plane expected;
    };
    Mat4 roll;
    roll.SetRotation(0, 0, 90);
    // The plane y = 2 raised by 3 becomes y = 5, so d = -5; seen from a space that is itself
    // raised by 3 it is y = -1, so d = 1. For normals that are not unit, d has to be divided by
    // the same length: (0, 0, -3, 6) is z = 2, moved to z = 3. The huge normal's square overflows
    // a float.
    const std::vector<Case> cases = {
        {"moved up", Plane(0, 1, 0, -2), Translation(0, 3, 0), world, Plane(0, 1, 0, -5)},
        {"into a raised space", Plane(0, 1, 0, -2), world, Translation(0, 3, 0), Plane(0, 1, 0, 1)},
        {"rolled", Plane(0, 1, 0, -2), roll, world, Plane(-1, 0, 0, -2)},
        {"scaled", Plane(0, 1, 0, -2), Scale(1, 2, 1), world, Plane(0, 1, 0, -4)},
        // Normals that are not unit: the same planes, moved.
        {"long normal", Plane(Vec3(0, 2, 0), Vec3(0, 2, 0)), world, world, Plane(0, 1, 0, -2)},
        {"short normal", Plane(0, 0.5f, 0, -1), world, world, Plane(0, 1, 0, -2)},
        {"long normal moved", Plane(0, 0, -3, 6), Translation(0, 0, 1), world, Plane(0, 0, -1, 3)},
        {"huge normal", Plane(0, 1e30f, 0, -2e30f), world, world, Plane(0, 1, 0, -2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Plane p = Transform::Plane(c.plane, c.src, c.dst);
        EXPECT_NEAR(p.a, c.expected.a, 1e-5f);
        EXPECT_NEAR(p.b, c.expected.b, 1e-5f);
        EXPECT_NEAR(p.c, c.expected.c, 1e-5f);
        EXPECT_NEAR(p.d, c.expected.d, 1e-5f);
    }

    // A point on the plane stays on it through spaces of uniform scale (a
    // non-uniform scale tilts the normal, which is carried like a direction).
    Mat4 uniform;
    uniform.SetTransform(Vec3(3, -2, 5), Quat(Vec3(20, 40, 60)), Vec3(2.5f));
    const Plane slanted(Vec3(1, 2, 3), Vec3(1, 1, 1).Normalize());
    const Plane carried = Transform::Plane(slanted.a, slanted.b, slanted.c, slanted.d, uniform, Translation(1, 0, 0));
    // The point takes the same route as the plane, so its distance to the carried plane has to
    // stay zero within rounding.
    const Vec3 onIt = Transform::Point(Vec3(1, 2, 3), uniform, Translation(1, 0, 0));
    EXPECT_NEAR(carried.GetNormal().Length(), 1, 1e-5f);
    EXPECT_NEAR(carried.DistanceToPoint(onIt), 0, 1e-4f);
}

TEST(Transform, RotationWithQuaternions)
{
    const Quat q(Vec3(20, 40, 60));
    Mat4 entity;
    entity.SetTransform(Vec3(7, 8, 9), q, Vec3(2, 3, 4));
    // No rotation inside the entity's space is the entity's own rotation in world space, with its
    // scale left out.
    const Quat own = Transform::Rotation(Quat(), entity, world);
    // The absolute value accepts either sign, as q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(own.Dot(q)), 1, 1e-5f);

    const Quat same = Transform::Rotation(q, world, world);
    EXPECT_NEAR(std::fabs(same.Dot(q)), 1, 1e-5f);

    // There and back again (a uniform scale keeps the axes square).
    Mat4 uniform;
    uniform.SetTransform(Vec3(7, 8, 9), q, Vec3(3));
    const Quat turned(Vec3(-30, 10, 5));
    const Quat local = Transform::Rotation(turned, world, uniform);
    const Quat back = Transform::Rotation(local, uniform, world);
    EXPECT_NEAR(std::fabs(back.Dot(turned)), 1, 1e-5f);
}

TEST(Transform, RotationWithEulerAngles)
{
    Mat4 space;
    space.MakeRotation(Quat(Vec3(20, 40, 60)));
    ExpectVec3(Transform::Rotation(Vec3(0, 0, 0), space, world), 20, 40, 60, 1e-3f);
    ExpectVec3(Transform::Rotation(20, 40, 60, world, space), 0, 0, 0, 1e-3f);
    ExpectVec3(Transform::Rotation(Vec3(10, 20, 30), world, world), 10, 20, 30, 1e-3f);
    // Scale of the space is divided out.
    ExpectVec3(Transform::Rotation(Vec3(0, 0, 0), space * Scale(2, 5, 3), world), 20, 40, 60, 1e-3f);
}

TEST(Transform, AccurateBoxBoundsTheCarriedCorners)
{
    const AABB box(Vec3(-1), Vec3(1));
    // A corner at (1, 1) in x and z swings onto an axis at 45 degrees, so those extents grow to
    // the square root of 2 while y keeps 1.
    const AABB turned = Transform::AABB(box, Yaw(45), world, true);
    ExpectVec3(turned.min, -1.41421f, -1, -1.41421f);
    ExpectVec3(turned.max, 1.41421f, 1, 1.41421f);
    ExpectVec3(turned.center, 0, 0, 0);

    // The destination's inverse subtracts 1 and halves, so (0, 0, 0) becomes -0.5 on each axis and
    // (1, 2, 3) becomes (0, 0.5, 1).
    const AABB moved = Transform::AABB(AABB(Vec3(0), Vec3(1, 2, 3)), world, Translation(1, 1, 1) * Scale(2, 2, 2), true);
    ExpectVec3(moved.min, -0.5f, -0.5f, -0.5f);
    ExpectVec3(moved.max, 0, 0.5f, 1);
    ExpectVec3(moved.size, 0.5f, 1, 1.5f);
}

TEST(Transform, FastBoxIsACubeAroundTheCarriedCentre)
{
    const AABB box(Vec3(-1), Vec3(1));
    // Leaving out the last argument selects the fast path. The cube's half edge is the length of
    // the half diagonal (1, 1, 1), the square root of 3, so the yaw has no effect on its size.
    const AABB cube = Transform::AABB(box, Translation(2, 0, 0) * Yaw(45), world);
    ExpectVec3(cube.center, 2, 0, 0);
    ExpectVec3(cube.min, 2 - 1.73205f, -1.73205f, -1.73205f);
    ExpectVec3(cube.max, 2 + 1.73205f, 1.73205f, 1.73205f);

    // With identity spaces the box becomes the cube around its centre.
    const AABB flat(Vec3(0, 0, 0), Vec3(4, 0, 0));
    const AABB same = Transform::AABB(flat, world, world, false);
    ExpectVec3(same.min, 0, -2, -2);
    ExpectVec3(same.max, 4, 2, 2);

    // Source scale widens the cube; destination scale narrows it.
    const AABB scaled = Transform::AABB(box, Scale(2, 1, 1), Scale(2, 2, 2));
    // The half diagonal becomes (2, 1, 1) under the source scale, of length sqrt(6), and the
    // destination's scale of 2 halves it.
    const float half = std::sqrt(6.0f) / 2;
    ExpectVec3(scaled.min, -half, -half, -half);
    ExpectVec3(scaled.max, half, half, half);
}

TEST(Transform, FastBoxEnclosesTheAccurateOne)
{
    Mat4 tilted;
    tilted.SetTransform(Vec3(-4, 1, 2), Quat(Vec3(-35, 120, 10)), Vec3(0.5f, 1, 3));
    const std::vector<std::pair<Mat4, Mat4>> spaces = {
        {Skewed(), world},
        {world, Skewed()},
        {Skewed(), tilted},
        {tilted, Skewed()},
        {Yaw(30) * Scale(5, 1, 1), Scale(0.1f, 1, 4) * Yaw(-70)},
    };
    // Off centre and with unequal sides, so errors in the centre or in one axis are not hidden by
    // symmetry.
    const AABB box(Vec3(-1, 0, 2), Vec3(3, 0.5f, 2.25f));
    for (size_t i = 0; i < spaces.size(); ++i)
    {
        SCOPED_TRACE(i);
        const AABB exact = Transform::AABB(box, spaces[i].first, spaces[i].second, true);
        const AABB fast = Transform::AABB(box, spaces[i].first, spaces[i].second, false);
        // The small margin absorbs float rounding where the exact box touches a face of the cube.
        const AABB grown(fast.min - 1e-4f, fast.max + 1e-4f);
        EXPECT_TRUE(grown.ContainsAABB(exact));
    }
}

TEST(Transform, SingularDestinationGivesNonFiniteResults)
{
    // A zero Y scale has no inverse. Only one non-finite component is required, so callers have to
    // test the whole result and not just one axis.
    const Mat4 flat = Scale(1, 0, 1);
    const Vec3 p = Transform::Point(Vec3(1, 2, 3), world, flat);
    EXPECT_FALSE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    const AABB box = Transform::AABB(AABB(Vec3(0), Vec3(1)), world, flat, true);
    EXPECT_FALSE(std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z));
}
