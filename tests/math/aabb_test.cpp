/*
 * Checks AABB against hand-worked boxes: construction, point, box, plane and line queries, growth,
 * comparison, text and streaming. The corners min and max are the primary data, while center, size
 * and radius are derived from them and can go stale when a corner is written directly. Most
 * queries run against the shared constant box unit. The query tests with many inputs keep them in
 * a table and name the failing row through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/aabb.h"
#include "math/memorystream.h"
#include "math/plane.h"
#include "math/vec3.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // The box from 0 to 1 on each axis, so expected distances can be read straight from a point's
    // coordinates. It is const because several tests share it.
    const AABB unit(Vec3(0, 0, 0), Vec3(1, 1, 1));
}

TEST(AABB, ConstructorsAndDerivedMembers)
{
    // A default box is the single point at the origin, with radius 0, and not an inside-out
    // "nothing yet" box. The AddAABB test below depends on this.
    const AABB empty;
    ExpectVec3(empty.min, 0, 0, 0, 1e-5f);
    ExpectVec3(empty.center, 0, 0, 0, 1e-5f);
    EXPECT_EQ(empty.radius, 0.0f);

    // The six-number constructor orders the corners per axis: 1,1,1 and 0,0,0 come out as min 0
    // and max 1. The constructor from two vectors does not, as the inverted box below shows.
    const AABB sorted(1, 1, 1, 0, 0, 0);
    ExpectVec3(sorted.min, 0, 0, 0, 1e-5f);
    ExpectVec3(sorted.max, 1, 1, 1, 1e-5f);

    const AABB box(Vec3(-1, 2, 0), Vec3(3, 4, 2));
    ExpectVec3(box.size, 4, 2, 2, 1e-5f);
    ExpectVec3(box.center, 1, 3, 1, 1e-5f);
    // The radius is half the diagonal: size 4,2,2 gives sqrt(16 + 4 + 4) / 2, about 2.449.
    EXPECT_NEAR(box.radius, std::sqrt(24.0f) / 2, 1e-5f);

    // The corner pair is taken as given: an inverted box contains nothing.
    const AABB inverted(Vec3(1, 1, 1), Vec3(0, 0, 0));
    ExpectVec3(inverted.min, 1, 1, 1, 1e-5f);
    ExpectVec3(inverted.size, -1, -1, -1, 1e-5f);
    // Squaring drops the signs of the size, so the radius stays positive: sqrt(3) / 2.
    EXPECT_NEAR(inverted.radius, 0.866025f, 1e-5f);
    for (const Vec3& p : {Vec3(0.5f), Vec3(0), Vec3(1), Vec3(2)}) EXPECT_FALSE(inverted.IntersectsPoint(p));
}

TEST(AABB, UpdateAfterWritingCorners)
{
    AABB box;
    box.max = Vec3(2, 4, 6);
    // Writing a corner leaves the derived members as they were, so size still reads 0 here. Code
    // that sets min or max by hand must call Update before it uses size, center or radius.
    ExpectVec3(box.size, 0, 0, 0, 1e-5f);
    box.Update();
    ExpectVec3(box.size, 2, 4, 6, 1e-5f);
    ExpectVec3(box.center, 1, 2, 3, 1e-5f);
}

TEST(AABB, IntersectsPointAndDistance)
{
    // The faces belong to the box, so a corner counts as inside.
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1, 1, 1)));
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(0, 0.5f, 1)));
    EXPECT_FALSE(unit.IntersectsPoint(Vec3(1.01f, 0.5f, 0.5f)));
    // The radius widens the box to -0.5..1.5, and this point lies exactly on that limit in X and
    // Z.
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1.5f, 0.5f, -0.5f), 0.5f));

    struct Case
    {
        Vec3 p;
        float radius;
        float distance;
    };
    // The radius comes off the distance, and the result stops at 0. The point (4, 5, 1) is 3 and 4
    // past the box in X and Y, so 5 away, and radius 1 leaves 4. For (10, 0, 0), 9 - 20 would be
    // negative and gives 0.
    const std::vector<Case> cases = {
        {Vec3(3, 0.5f, 0.5f), 0, 2},
        {Vec3(3, 0.5f, 0.5f), 0.5f, 1.5f},
        {Vec3(0.5f, 0.5f, 0.5f), 0, 0},
        {Vec3(-3, -4, 0.5f), 0, 5},
        {Vec3(4, 5, 1), 1, 4},
        // Inside the box grown by the radius on every side: 0, although the
        // Euclidean distance (0.566) exceeds the radius.
        {Vec3(1.4f, 1.4f, 0.5f), 0.5f, 0},
        {Vec3(10, 0, 0), 20, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z << " r=" << c.radius);
        EXPECT_NEAR(unit.DistanceToPoint(c.p, c.radius), c.distance, 1e-5f);
    }
}

TEST(AABB, IntersectsAndContainsBoxes)
{
    const AABB touching(Vec3(1, 0, 0), Vec3(2, 1, 1));
    const AABB apart(Vec3(1.5f, 0, 0), Vec3(2, 1, 1));
    const AABB inside(Vec3(0.25f), Vec3(0.75f));
    // Sharing the face x = 1 is enough to intersect.
    EXPECT_TRUE(unit.IntersectsAABB(touching));
    EXPECT_FALSE(unit.IntersectsAABB(apart));
    // The gap in X is 0.5, so a margin of 0.5 just closes it, while 0.4 leaves 0.1 open.
    EXPECT_TRUE(unit.IntersectsAABB(apart, 0.5f));
    EXPECT_FALSE(apart.IntersectsAABB(unit, 0.4f));
    EXPECT_TRUE(unit.IntersectsAABB(inside));
    EXPECT_TRUE(inside.IntersectsAABB(unit));

    EXPECT_TRUE(unit.ContainsAABB(inside));
    // Containment includes the boundary, so a box contains itself. The touching box meets unit but
    // reaches out to x = 2, so it is not contained.
    EXPECT_TRUE(unit.ContainsAABB(unit));
    EXPECT_FALSE(inside.ContainsAABB(unit));
    EXPECT_FALSE(unit.ContainsAABB(touching));
}

TEST(AABB, AddAABBTreatsTheZeroBoxAsABoxAtTheOrigin)
{
    AABB box;
    box.AddAABB(AABB(Vec3(1, 1, 1), Vec3(2, 2, 2)));
    // The default box counts as the point 0,0,0, so min stays at the origin instead of moving to
    // 1,1,1. To bound a set of boxes without the origin, start from the first box rather than from
    // an empty one.
    ExpectVec3(box.min, 0, 0, 0, 1e-5f);
    ExpectVec3(box.max, 2, 2, 2, 1e-5f);
    ExpectVec3(box.center, 1, 1, 1, 1e-5f);

    box.AddAABB(AABB(Vec3(-3, 0.5f, 0.5f), Vec3(-2, 5, 1)));
    ExpectVec3(box.min, -3, 0, 0, 1e-5f);
    ExpectVec3(box.max, 2, 5, 2, 1e-5f);
    // Each axis grows on its own: X runs from -3 to 2 and Y from 0 to 5. Size is current without a
    // call to Update.
    ExpectVec3(box.size, 5, 5, 2, 1e-5f);
}

TEST(AABB, Equality)
{
    EXPECT_TRUE(unit == AABB(0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(unit == AABB(Vec3(0), Vec3(1, 1, 2)));
    EXPECT_TRUE(unit != AABB(Vec3(0), Vec3(1, 1, 2)));
    EXPECT_FALSE(unit == AABB(Vec3(0, 0, -1), Vec3(1)));
}

TEST(AABB, IntersectsPlane)
{
    // The result is 1 in front of the plane, -1 behind it and 0 across it.
    struct Case
    {
        const char* name;
        AABB box;
        Plane plane;
        int result;
    };
    // With the first four planes a point's signed distance is y + d, and y runs from 0 to 1. For d
    // = -1 the distances span -1..0, which counts as behind although the top face touches. The
    // flat box has distance 0 throughout and counts as crossing.
    const std::vector<Case> cases = {
        {"through the centre", unit, Plane(0, 1, 0, -0.5f), 0},
        {"wholly in front", unit, Plane(0, 1, 0, 1), 1},
        {"wholly behind", unit, Plane(0, 1, 0, -2), -1},
        {"touching from behind", unit, Plane(0, 1, 0, -1), -1},
        {"slanted through a corner region", unit, Plane(Vec3(0.9f, 0.9f, 0.9f), Vec3(1, 1, 1)), 0},
        {"flat box in the plane", AABB(Vec3(0, 0, 0), Vec3(1, 0, 1)), Plane(0, 1, 0, 0), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.box.IntersectsPlane(c.plane), c.result);
    }
}

TEST(AABB, IntersectsLine)
{
    struct Case
    {
        const char* name;
        Vec3 p0, p1;
        float margin;
        bool hit;
    };
    // The line is a segment, so a box beyond its end is not hit. A margin of 1 raises the top to y
    // = 2, where the segment just touches. The one passing a corner has reached y = 1.83 by x = 0,
    // so it is above the box before it gets there. Segments of zero length act as point tests.
    const std::vector<Case> cases = {
        {"ends before the box", Vec3(-2, 0.5f, 0.5f), Vec3(-1, 0.5f, 0.5f), 0, false},
        {"ends before the box, reversed", Vec3(-1, 0.5f, 0.5f), Vec3(-2, 0.5f, 0.5f), 0, false},
        {"crosses along X", Vec3(-1, 0.5f, 0.5f), Vec3(2, 0.5f, 0.5f), 0, true},
        {"crosses along Z only", Vec3(0.5f, 0.5f, -1), Vec3(0.5f, 0.5f, 2), 0, true},
        {"within the margin", Vec3(-0.5f, 2, 0.5f), Vec3(1.5f, 2, 0.5f), 1, true},
        {"outside without margin", Vec3(-0.5f, 2, 0.5f), Vec3(1.5f, 2, 0.5f), 0, false},
        {"diagonal through", Vec3(-1, -1, -1), Vec3(2, 2, 2), 0, true},
        {"diagonal passing by a corner", Vec3(-1, 0.5f, 0.5f), Vec3(0.5f, 2.5f, 0.5f), 0, false},
        {"starts inside", Vec3(0.5f, 0.5f, 0.5f), Vec3(5, 7, 9), 0, true},
        {"lies in a face", Vec3(0, 0.5f, -1), Vec3(0, 0.5f, 2), 0, true},
        {"a point inside", Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), 0, true},
        {"a point outside", Vec3(1.5f, 0.5f, 0.5f), Vec3(1.5f, 0.5f, 0.5f), 0, false},
        {"skew outside in Z", Vec3(-1, 0.5f, 1.5f), Vec3(2, 0.5f, 1.2f), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unit.IntersectsLine(c.p0, c.p1, c.margin), c.hit);
    }
}

TEST(AABB, TextForms)
{
    AABB box(Vec3(-1, 2, 0.5f), Vec3(3, 4, 1));
    EXPECT_EQ(box.ToString(), "-1.000000, 2.000000, 0.500000; 3.000000, 4.000000, 1.000000");
    AABB small(Vec3(0), Vec3(1, 1, 0));
    // Debug includes the derived members and prints short numbers, where ToString prints the
    // corners with six decimals.
    EXPECT_EQ(small.Debug(), "{min=_{0,0,0},max=_{1,1,0},center=_{0.5,0.5,0},size=_{1,1,0},radius=0.707107}");
    EXPECT_EQ(box.GetClassName(), "AABB");

    // Six huge "%f" fields run past any small fixed buffer; none may be cut off.
    AABB huge(Vec3(-3e38f), Vec3(3e38f));
    const std::string text = huge.ToString();
    // Three fields of 47 characters, three of 46 and five two-character separators.
    EXPECT_EQ(text.size(), 3u * 47u + 3u * 46u + 5u * 2u);
    // The last field still has its six decimals, so the end of the text was not cut.
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

TEST(AABB, StreamFormKeepsOnlyTheCorners)
{
    AABB box(Vec3(-1, 2, 0.5f), Vec3(3, 4, 1));
    OrvaneTest::MemoryStream stream;
    box.Serialize(&stream);
    // Six floats of 4 bytes, beginning with min.x. The derived members are not stored, so reading
    // has to work them out again, as the checks on center, size and radius confirm.
    ASSERT_EQ(stream.bytes.size(), 24u);
    float first;
    std::memcpy(&first, stream.bytes.data(), 4);
    EXPECT_EQ(first, -1.0f);

    stream.Seek(0);
    AABB back;
    back.Deserialize(&stream);
    EXPECT_TRUE(back == box);
    ExpectVec3(back.center, 1, 3, 0.75f, 1e-5f);
    ExpectVec3(back.size, 4, 2, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(back.radius, box.radius);
}

TEST(AABB, TruncatedStreamLeavesTheBoxAlone)
{
    OrvaneTest::MemoryStream stream;
    AABB(Vec3(-1, 2, 0.5f), Vec3(3, 4, 1)).Serialize(&stream);
    // 20 of the 24 bytes leave five whole floats, so the read fails on max.z.
    OrvaneTest::MemoryStream cut(std::vector<unsigned char>(stream.bytes.begin(), stream.bytes.begin() + 20));
    AABB box(Vec3(5), Vec3(6));
    testing::internal::CaptureStdout();
    box.Deserialize(&cut);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The message must start the output, not just appear somewhere in it.
    EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
    // A failed read may not leave a half-filled box: the five floats that were available must not
    // reach the corners, and the derived members must still match them.
    EXPECT_TRUE(box == AABB(Vec3(5), Vec3(6)));
    ExpectVec3(box.center, 5.5f, 5.5f, 5.5f, 1e-5f);
}
