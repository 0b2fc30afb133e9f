// Stacks and piles at rest fall asleep: on a box or hull floor anywhere on
// it, on a triangle mesh over its faces, edges and corners, and on a floor
// of hull tiles laid edge to edge (a server's brushes). Solved in the same
// order pass after pass, a tower of ten swayed by tenths of a unit a second
// for good and a pile over the tiles kept nine in ten awake.
#include <gtest/gtest.h>

#include <vector>

#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Ten seconds of steps.
    constexpr int TenSeconds = 600;

    class SleepTest : public PhysicsTest
    {
    protected:
        enum class Ground
        {
            Box,     // one 40 × 40 box
            Hull,    // one 40 × 40 hull
            Mesh,    // a slab of 2-unit mesh cells
            Tiles,   // 6 × 6 hull tiles of 10 × 1 × 10, edge to edge
        };

        // The ground's top at y = 0, centred on the origin.
        void Lay(Ground ground)
        {
            if (ground == Ground::Tiles)
            {
                std::vector<float> corners;
                for (int k = 0; k < 8; ++k)
                    corners.insert(corners.end(),
                                   {(k & 1) ? 5.0f : -5.0f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 5.0f : -5.0f});
                Shape* tile = Shape::ConvexHull(corners);
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j)
                        Static(tile, Vec3(-25.0f + 10.0f * float(i), -0.5f, -25.0f + 10.0f * float(j)));
                tile->Release();
                return;
            }
            if (ground == Ground::Hull)
            {
                MakeFloor(Floor::Hull, 20);
                return;
            }
            const bool mesh = ground == Ground::Mesh;
            Shape* slab = mesh ? GridSlab(20, 0.0f) : Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
            Static(slab, Vec3(0, mesh ? 0.0f : -0.5f, 0));
            slab->Release();
        }

        void Static(Shape* shape, const Vec3& at)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(at.x, at.y, at.z);
            pivot->SetCollisionType(Collision::Scene);
        }

        void Box(const Vec3& at, float yaw)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box();
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(at.x, at.y, at.z);
            box->SetRotation(0, yaw, 0);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);
            bodies.push_back(box);
        }

        // Ten unit boxes one on another, the lowest its lift above the
        // ground, each a gap above the one below, shifted and turned a
        // little by up to the jitter (units) and the yaw (degrees).
        void Stack(float x, float z, float gap, float lift, float jitter, float yaw)
        {
            for (int i = 0; i < 10; ++i)
                Box(Vec3(x + jitter * float((i * 7) % 5 - 2) / 2, 0.5f + lift + float(i) * (1 + gap),
                         z + jitter * float((i * 3) % 5 - 2) / 2),
                    yaw * float((i * 5) % 7 - 3) / 3);
        }

        // A world of its own for each case.
        void Fresh()
        {
            world->Release();
            world = World::Create();
            bodies.clear();
        }

        int Awake() const
        {
            int n = 0;
            for (Pivot* body : bodies) n += body->Active() ? 1 : 0;
            return n;
        }

        std::vector<Pivot*> bodies;
    };
}

// Stacks of ten that swayed on for good: on the mesh at a cell's corner,
// over a cell and across an edge inside the flat top, and set down
// touching five units off the centre of a box floor and on a hull floor.
TEST_F(SleepTest, StacksOfTenSleepWithinTenSecondsWhereverTheyStand)
{
    struct Case
    {
        const char* where;
        Ground ground;
        float x, z, gap, lift, jitter, yaw;
    };
    const Case cases[] = {
        {"mesh, on the corner of four cells", Ground::Mesh, 0, 0, 0, 0, 0, 0},
        {"mesh, over a cell", Ground::Mesh, 1, 1, 0.2f, 1, 0.1f, 10},
        {"mesh, across an edge", Ground::Mesh, 1, 0, 0.2f, 1, 0.1f, 10},
        {"box floor, five off the centre", Ground::Box, 5, 0, 0, 0, 0, 0},
        {"hull floor, at the centre", Ground::Hull, 0, 0, 0, 0, 0, 0},
        {"hull floor, off the centre", Ground::Hull, 5, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        Fresh();
        Lay(c.ground);
        Stack(c.x, c.z, c.gap, c.lift, c.jitter, c.yaw);
        world->Update();
        Steps(TenSeconds);
        EXPECT_EQ(Awake(), 0);
    }
}

// A hundred boxes dropped from five units up over the corner where four
// tiles meet, turned every way about the vertical, twice (the second drop
// shifted and turned a little): at most ten of them awake ten seconds on.
// Solved in the same order every pass, the second pile kept nine in ten
// awake however its contacts pushed out.
TEST_F(SleepTest, AHundredBoxesDroppedOverTheJunctionOfHullTilesSleep)
{
    for (int drop = 0; drop < 2; ++drop)
    {
        SCOPED_TRACE(testing::Message() << "drop " << drop);
        Fresh();
        Lay(Ground::Tiles);
        for (int i = 0; i < 100; ++i)
        {
            const int layer = i / 25, cell = i % 25;
            const float x = float(cell % 5) * 1.1f - 2.2f + 0.3f * float(layer % 2) + 0.13f * float(drop);
            const float z = float(cell / 5) * 1.1f - 2.2f + 0.1f * float(layer % 3) - 0.07f * float(drop);
            Box(Vec3(x, 5.0f + float(layer) * 1.5f, z), float((i * 37 + drop * 11) % 90));
        }
        world->Update();
        Steps(TenSeconds);
        EXPECT_LE(Awake(), 10);
    }
}
