// A tower of boxes each turned about the vertical against the one below
// comes to rest standing and falls asleep. Two faces turned against each
// other meet in a polygon of up to eight corners, of which the manifold
// keeps four: kept by depth, a different four each step as the tower rocked
// by a hair, and it swayed at tenths of a unit a second for good.
#include <gtest/gtest.h>

#include <vector>

#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class TwistedTowerTest : public PhysicsTest
    {
    protected:
        std::vector<Pivot*> boxes;

        // Ten unit boxes set down touching, one on another, at x on the
        // floor; box i turned by turn × ((5i mod 7) − 3) / 3 degrees, so
        // that neighbours differ by 2/3 or 5/3 of the turn.
        void Tower(float x, float turn)
        {
            for (int i = 0; i < 10; ++i)
            {
                Pivot* box = Pivot::Create();
                Shape* shape = Shape::Box();
                box->SetShape(shape);
                shape->Release();
                box->SetPosition(x, 0.5f + float(i), 0);
                box->SetRotation(0, turn * float((i * 5) % 7 - 3) / 3, 0);
                box->SetMass(1);
                box->SetCollisionType(Collision::Prop);
                boxes.push_back(box);
            }
        }

        bool Awake() const
        {
            for (Pivot* box : boxes)
                if (box->Active()) return true;
            return false;
        }
    };
}

TEST_F(TwistedTowerTest, ATowerOfTurnedBoxesStandsAndSleepsWithinTenSeconds)
{
    const float x = 5;   // off the floor's centre
    for (Floor floor : {Floor::Box, Floor::Mesh, Floor::Hull})
        for (float turn : {10.0f, 30.0f})
        {
            SCOPED_TRACE(testing::Message() << "turned by " << turn << " on a " << FloorName(floor) << " floor");
            world->Release();
            world = World::Create();
            boxes.clear();
            MakeFloor(floor, 20);
            Tower(x, turn);
            world->Update();
            int steps = 0;
            while (Awake() && steps < 600)
            {
                Steps(60);
                steps += 60;
            }
            EXPECT_FALSE(Awake());
            const Vec3 top = boxes.back()->GetPosition(true);
            EXPECT_NEAR(top.x, x, 0.05f);
            EXPECT_NEAR(top.z, 0.0f, 0.05f);
            EXPECT_NEAR(top.y, 9.5f, 0.05f);
        }
}
