// Bodies of very different masses: a heavy body on a static floor of any
// finite mass, and a light body under one up to a thousand times heavier on
// every kind of floor. Bullet's solver took a body past about 1.4e7 for a
// static one and let it through the floor (at 1e30 it turned NaN), and at
// 1000:1 the light body was pressed into the floor or through it. And bodies
// of any inertia on a static floor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/joint.h"
#include "physicsfixture.h"

using namespace Orvane;

namespace
{
    class MassRatioTest : public PhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        Pivot* Body(Shape* shape, float x, float y, float z, float mass)
        {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            body->SetPosition(x, y, z);
            body->SetMass(mass);
            body->SetCollisionType(Collision::Prop);
            return body;
        }
    };
}

// A unit box of the mass given on a static box floor and a unit box of mass 1
// on it, two seconds on: both where they were set down, and finite.
TEST_F(MassRatioTest, HeavyBoxesRestOnAStaticFloor)
{
    for (float mass : {1e6f, 1e7f, 3e7f, 1e8f, 1e10f, 1e20f, 1e30f, 3e38f})
    {
        SCOPED_TRACE(testing::Message() << "mass " << mass);
        Fresh();
        MakeFloor(Floor::Box, 10);
        Pivot* heavy = Body(Shape::Box(), 0, 0.5f, 0, mass);
        Pivot* light = Body(Shape::Box(), 0, 1.5f, 0, 1);
        world->Update();
        Steps(120);
        const Vec3 low = heavy->GetPosition(true), high = light->GetPosition(true);
        ASSERT_TRUE(std::isfinite(low.y) && std::isfinite(high.y));
        EXPECT_NEAR(low.y, 0.5f, 0.02f);
        EXPECT_NEAR(high.y, 1.5f, 0.02f);
        EXPECT_FLOAT_EQ(heavy->GetMass(), mass);
    }
    // And such a body moves as its own mass has it move: a push gives it the
    // speed the push over its mass gives.
    Fresh();
    world->SetGravity(0, 0, 0);
    Pivot* heavy = Body(Shape::Box(), 0, 0, 0, 1e9f);
    world->Update();
    for (int i = 0; i < 60; ++i)
    {
        heavy->AddForce(2e9f, 0, 0);
        Steps(1);
    }
    EXPECT_NEAR(heavy->GetVelocity().x, 2.0f, 0.05f);
}

// A small light body with a 2-unit box of mass 100 set down on it, on four
// floors, for four shapes and mass ratios up to 1000:1: it stays between the
// heavy one and the floor, neither under the floor's top nor pressed into it.
TEST_F(MassRatioTest, ALightBodyUnderAHeavyOneStaysOnTheFloor)
{
    struct Ground
    {
        Floor floor;
        float cell;
    };
    const Ground grounds[] = {{Floor::Box, 0}, {Floor::Mesh, 2}, {Floor::Field, 0}, {Floor::Hull, 0}};
    enum Kind
    {
        BoxKind,
        SphereKind,
        CylinderKind,
        HullKind
    };
    std::vector<float> corners;
    for (int k = 0; k < 8; ++k)
        corners.insert(corners.end(),
                       {(k & 1) ? 0.25f : -0.25f, (k & 2) ? 0.25f : -0.25f, (k & 4) ? 0.25f : -0.25f});
    for (float ratio : {100.0f, 1000.0f})
        for (const Ground& ground : grounds)
            for (Kind kind : {BoxKind, SphereKind, CylinderKind, HullKind})
            {
                SCOPED_TRACE(testing::Message() << FloorName(ground.floor) << ", shape " << int(kind) << ", ratio "
                                                << ratio);
                Fresh();
                MakeFloor(ground.floor, 10, ground.cell);
                Shape* shape = kind == BoxKind        ? Shape::Box(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f)
                               : kind == SphereKind   ? Shape::Sphere(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f)
                               : kind == CylinderKind ? Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f)
                                                      : Shape::ConvexHull(corners);
                Pivot* light = Body(shape, 0.3f, 0.3f, 0.2f, 100.0f / ratio);
                Pivot* heavy = Body(Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2), 0.3f, 1.6f, 0.2f, 100);
                world->Update();
                float lowest = 1;
                for (int i = 0; i < 180; ++i)
                {
                    Steps(1);
                    lowest = std::min(lowest, light->GetPosition(true).y);
                }
                EXPECT_GT(lowest, 0.2f);
                EXPECT_NEAR(light->GetPosition(true).y, 0.25f, 0.02f);
                EXPECT_NEAR(heavy->GetPosition(true).y, 1.5f, 0.03f);
            }
}

// A plank of mass 30 on a hinge at its middle with a load at each end: it
// tips toward the heavier load, whatever lies on it or under what. Weighed
// more for the solve, a light box pressed the plank as hard: 0.1 on one end
// balanced 5 on the other, and a box of 0.1 under one of 20 outweighed 26.
TEST_F(MassRatioTest, ASeesawTipsTowardItsHeavierLoad)
{
    struct Load
    {
        float under, over;   // a box on the plank, and one on that (0: none)
    };
    struct Case
    {
        Load left, right;   // the left is the heavier
    };
    const Case cases[] = {{{5, 0}, {0.1f, 0}}, {{2, 0}, {0.1f, 0}}, {{40, 0}, {1, 0}}, {{26, 0}, {0.1f, 20}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "left " << c.left.under << " + " << c.left.over << ", right "
                                        << c.right.under << " + " << c.right.over);
        Fresh();
        MakeFloor(Floor::Box, 10);
        Pivot* plank = Body(Shape::Box(0, 0, 0, 0, 0, 0, 6, 0.2f, 1), 0, 3, 0, 30);
        Joint::Hinge(0, 3, 0, 0, 0, 1, plank);
        Pivot* ends[2] = {};
        for (int side = 0; side < 2; ++side)
        {
            const Load& load = side == 0 ? c.left : c.right;
            const float x = side == 0 ? -2.5f : 2.5f;
            ends[side] = Body(Shape::Box(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f), x, 3.35f, 0, load.under);
            if (load.over > 0) Body(Shape::Box(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f), x, 3.85f, 0, load.over);
        }
        world->Update();
        Steps(60);
        EXPECT_LT(ends[0]->GetPosition(true).y, ends[1]->GetPosition(true).y - 0.2f);
    }
}

// A unit box or ball of the mass given dropped 1.5 onto a unit box of mass 1
// resting on a static floor: the light box stays where it lies, pressed, and
// the heavy body comes to rest on it, never rising above where it was let
// go. The contacts' last impulses, taken while the light box was weighed as
// a share of the heavy one, were handed to it at its own weight once the
// heavy one bounced off it: at 3e5 it was thrown 14 units, at 1e6 off at 70
// units a second, and a ball of 3e4 threw it too. And as the heavy box
// bounced off it, the friction its landing left in the boxes' points stayed
// on them though they pushed no more: the light box was knocked aside at
// 0.53 units a second; and at Bullet's passes the landing's push, shared
// unevenly between the heavy box's corners, still set it sliding at 0.047.
TEST_F(MassRatioTest, AHeavyBodyLandingOnALightOneGivesItNoEnergy)
{
    for (bool ball : {false, true})
        for (Floor floor : {Floor::Box, Floor::Field})
            for (float mass : {3e4f, 3e5f, 1e6f, 1e8f, 3e38f})
            {
                SCOPED_TRACE(testing::Message() << (ball ? "ball" : "box") << " of " << mass << " on a "
                                                << FloorName(floor));
                Fresh();
                MakeFloor(floor, 10);
                Pivot* light = Body(Shape::Box(), 0, 0.5f, 0, 1);
                Pivot* heavy = Body(ball ? Shape::Sphere() : Shape::Box(), 0, 3, 0, mass);
                world->Update();
                float fastest = 0, highest = 0;
                for (int i = 0; i < 120; ++i)
                {
                    Steps(1);
                    fastest = std::max(fastest, light->GetVelocity().Length());
                    highest = std::max(highest, heavy->GetPosition(true).y);
                }
                const Vec3 lies = light->GetPosition(true);
                EXPECT_LT(fastest, 0.01f);
                EXPECT_LT(std::fabs(lies.x) + std::fabs(lies.z), 0.05f);
                EXPECT_NEAR(lies.y, 0.5f, 0.02f);
                EXPECT_NEAR(heavy->GetPosition(true).y, 1.5f, 0.02f);
                EXPECT_LE(highest, 3.0f);
            }
}

// A unit box of the mass given hanging from the world by a ball or a hinge
// joint at its centre, and a box of mass 1 jointed under it, pushed aside: the
// heavy box stays where it hangs and the light one swings under it. Bullet
// takes a joint row that weighs less than its epsilon for none: from about
// 8.4e6 the heavy box fell as if let go and the light one ended under the
// floor.
TEST_F(MassRatioTest, AHeavyBodyHangsByItsJoint)
{
    for (bool hinge : {false, true})
        for (float mass : {1e6f, 1e7f, 1e8f, 3e38f})
        {
            SCOPED_TRACE(testing::Message() << (hinge ? "hinge" : "ball") << ", mass " << mass);
            Fresh();
            MakeFloor(Floor::Box, 10);
            Pivot* heavy = Body(Shape::Box(), 0, 5, 0, mass);
            Pivot* light = Body(Shape::Box(), 0, 3.5f, 0, 1);
            if (hinge)
            {
                ASSERT_NE(Joint::Hinge(0, 5, 0, 0, 0, 1, heavy), nullptr);
                ASSERT_NE(Joint::Hinge(0, 4, 0, 0, 0, 1, light, heavy), nullptr);
            }
            else
            {
                ASSERT_NE(Joint::Ball(0, 5, 0, heavy), nullptr);
                ASSERT_NE(Joint::Ball(0, 4, 0, light, heavy), nullptr);
            }
            world->Update();
            light->AddForce(30, 0, 0);
            Steps(120);
            EXPECT_LT((heavy->GetPosition(true) - Vec3(0, 5, 0)).Length(), 0.01f);
            const Vec3 hangs = light->GetPosition(true);
            EXPECT_NEAR((hangs - Vec3(0, 4, 0)).Length(), 0.5f, 0.02f);
            EXPECT_GT(hangs.y, 3.4f);
        }
}

// Bodies of mass 1 with an inertia far below their shape's own, let go 0.5
// over a static floor turned a little: each comes to stand on it, and
// GetMass answers what was set. A unit box of inertia 1e-3 sank a tenth into
// the floor, one of 1e-4 fell through it, and a ball of 1e-38 too.
TEST_F(MassRatioTest, ABodyOfAnyInertiaStandsOnAStaticFloor)
{
    for (Floor floor : {Floor::Box, Floor::Mesh, Floor::Field})
        for (bool ball : {false, true})
            for (float inertia : {1e-3f, 1e-4f, 1e-38f, 0.0f})
            {
                SCOPED_TRACE(testing::Message() << (ball ? "ball" : "box") << " of inertia " << inertia << " on a "
                                                << FloorName(floor));
                Fresh();
                MakeFloor(floor, 10);
                Pivot* body = Body(ball ? Shape::Sphere() : Shape::Box(), 0.1f, 1, 0.2f, 1);
                body->SetRotation(10, 20, 30);
                body->SetMass(1, 0, 0, 0, inertia, inertia, inertia);
                world->Update();
                float lowest = 1;
                for (int i = 0; i < 120; ++i)
                {
                    Steps(1);
                    lowest = std::min(lowest, body->GetPosition(true).y);
                }
                EXPECT_GT(lowest, 0.4f);
                EXPECT_NEAR(body->GetPosition(true).y, 0.5f, 0.02f);
                EXPECT_EQ(body->GetMass(), 1.0f);
            }
}

// A unit box of the mass given, without gravity, driven by a kinematic joint
// to a target 3 units away: it gets there within a sixth of a second, as a
// box of mass 1 does. At 3e38 the drive's limit, taken from the body's own
// mass, was infinite, and the box never moved.
TEST_F(MassRatioTest, AHeavyBodyFollowsItsKinematicJoint)
{
    for (float mass : {1.0f, 1e8f, 3e38f})
    {
        SCOPED_TRACE(testing::Message() << "mass " << mass);
        Fresh();
        world->SetGravity(0, 0, 0);
        Pivot* box = Body(Shape::Box(), 0, 5, 0, mass);
        Joint* drive = Joint::Kinematic(0, 5, 0, box);
        ASSERT_NE(drive, nullptr);
        world->Update();
        Mat4 target;
        target[3] = Vec4(3, 5, 0, 1);
        drive->SetTargetMatrix(target, 1);
        Steps(10);
        EXPECT_LT((box->GetPosition(true) - Vec3(3, 5, 0)).Length(), 0.01f);
    }
}

// Unit boxes stacked on a static floor, their masses in turn light and heavy:
// a box of 1 at rest on one of the mass given and another such box let down
// onto it, and towers of eight from a light one up. The light box stays
// pressed between the heavy ones and every box comes to stand where it was
// set (a tower of 1000 sways by a few hundredths as it settles). At
// Bullet's passes the light box was squeezed out sideways from 1000 up (at
// 1e4 any count of passes did it) and a tower of 1 and 100 fell; at 948
// conjugate-gradient passes a tower of 1000 swayed 0.054 and stood 0.039
// off its place, and at 3000 towers of 5000 and 1e4 fell.
TEST_F(MassRatioTest, StacksOfLightAndHeavyBoxesStand)
{
    struct Case
    {
        float heavy;
        int boxes;   // 0: a light box let down between two heavy ones
    };
    for (const Case& c : {Case{1000, 0}, Case{1e4f, 0}, Case{100, 8}, Case{1000, 8}, Case{5000, 8}, Case{1e4f, 8}})
    {
        SCOPED_TRACE(testing::Message() << (c.boxes == 0 ? "pressed between boxes of " : "tower of ") << c.heavy);
        Fresh();
        MakeFloor(Floor::Box, 10);
        std::vector<Pivot*> boxes;
        const int count = c.boxes == 0 ? 2 : c.boxes;
        for (int k = 0; k < count; ++k)
            boxes.push_back(Body(Shape::Box(), 0, 0.5f + float(k), 0, (k % 2 == 0) == (c.boxes == 0) ? c.heavy : 1));
        world->Update();
        if (c.boxes == 0)
        {
            Steps(150);
            boxes.push_back(Body(Shape::Box(), 0, 2.6f, 0, c.heavy));
        }
        // Off its place: the most over four seconds, and at their end.
        float worst = 0, last = 0;
        for (int i = 0; i < 240; ++i)
        {
            Steps(1);
            last = 0;
            for (size_t k = 0; k < boxes.size(); ++k)
            {
                const Vec3 at = boxes[k]->GetPosition(true);
                last = std::max(last, std::fabs(at.x) + std::fabs(at.z) + std::fabs(at.y - 0.5f - float(k)));
            }
            if (i >= 30) worst = std::max(worst, last);
        }
        EXPECT_LT(worst, c.boxes == 0 ? 0.02f : 0.04f);
        EXPECT_LT(last, 0.02f);
        // At rest it sleeps: a stack solved with many passes costs every step it stays awake.
        Steps(360);
        for (Pivot* box : boxes) EXPECT_FALSE(box->Active());
    }
}
