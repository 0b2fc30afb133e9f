#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/transform.h"
#include "scene/entity.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    Entity* const WorldSpace = nullptr;

    bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

    void ExpectSameBits(const Vec3& actual, const Vec3& expected, const char* what)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(SameBits(actual[c], expected[c])) << what << "[" << c << "]: " << actual[c] << " vs "
                                                          << expected[c];
    }
}

// Every posed bone and moved entity bounds its local box in world by the
// short way; it must leave the box the eight corners give, to the bit: the
// zero bounds' signs, boxes flat on an axis, turned, mirrored and scaled
// matrices, and terms near a float's range.
TEST(MovedBox, EqualsTheEightCornerBoundsToTheBit)
{
    World* world = World::Create();
    const float big = 1e37f, huge = 3e38f, inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float lo[3], hi[3];
        Vec3 position, rotation, scale;
    };
    const std::vector<Case> cases = {
        {{-1, -2, -3}, {1, 2, 3}, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1)},
        {{-0.5f, 0, 0}, {0.5f, 0, 0}, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1)},        // flat on y and z
        {{0, 0, 0}, {0.2f, 0, 0}, Vec3(0, 3, 0), Vec3(0, 0, 7), Vec3(1, 1, 1)},            // a bone's box
        {{-0.0f, -1, 0}, {0, 1, -0.0f}, Vec3(-0.0f, 0, 0), Vec3(0, 0, 0), Vec3(1, -1, 1)},  // signed zeros
        {{0, 0, 0}, {0, 0, 0}, Vec3(0, 0, 0), Vec3(90, 0, 0), Vec3(1, 1, 1)},
        {{-1, -1, -1}, {1, 1, 1}, Vec3(5, -7, 9), Vec3(30, 45, 60), Vec3(2, 0.5f, -3)},
        {{1, 2, 3}, {4, 5, 6}, Vec3(-4, 5, -6), Vec3(180, -90, 0), Vec3(-1, -1, -1)},
        {{-big, 0, -1}, {big, 1, 1}, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1)},
        {{-huge, 0, -1}, {huge, 1, 1}, Vec3(0, 0, 0), Vec3(45, 0, 0), Vec3(1, 1, 1)},     // sums past the range
        {{-1, -1, -1}, {1, 1, inf}, Vec3(0, 0, 0), Vec3(0, 10, 0), Vec3(1, 1, 1)},
        {{-0.0f, -1, -1}, {0, 2, 0}, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1)},   // its matrix set below
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        Pivot* pivot = Pivot::Create();
        pivot->SetPickBox(c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]);
        pivot->SetPickMode(Entity::BoxPick);
        pivot->SetScale(c.scale);
        pivot->SetRotation(c.rotation);
        pivot->SetPosition(c.position);
        pivot->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
        if (i == cases.size() - 1)
        {
            // A matrix no transform setter makes, whose zero bound on x is the
            // corner walk's negative zero.
            const float rows[4][3] = {{0, -1, -1}, {0, 0, -2}, {0, -0.0f, 0}, {-0.0f, 0, 0}};
            for (int r = 0; r < 4; ++r) pivot->mat.m[r] = Vec4(rows[r][0], rows[r][1], rows[r][2], r == 3 ? 1.0f : 0.0f);
            pivot->UpdateAABB(Entity::GlobalAABB);
        }
        const AABB expected = Transform::AABB(pivot->localaabb, pivot, WorldSpace);
        ExpectSameBits(pivot->aabb.min, expected.min, "min");
        ExpectSameBits(pivot->aabb.max, expected.max, "max");
        pivot->Release();
    }
    world->Release();
}
