#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/math.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/joint.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class JointTest : public PhysicsTest
    {
    protected:
        Pivot* Box(float x, float y, float z, float mass = 1.0f) { return MakeUnitBox(x, y, z, mass); }
    };
}

TEST_F(JointTest, HingeStartsFreeWithTheDefaultsAndNormalisedPin)
{
    Pivot* door = Box(0, 2, 2);
    Joint* hinge = Joint::Hinge(0, 2, 0, 0, 0, 2, door);
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->GetClassName(), "Joint");
    EXPECT_FLOAT_EQ(hinge->pin.z, 1.0f);
    EXPECT_FLOAT_EQ(hinge->GetLimits().x, -180.0f);
    EXPECT_FLOAT_EQ(hinge->GetLimits().y, 180.0f);
    EXPECT_FLOAT_EQ(hinge->GetMotorSpeed(), 10.0f);
    EXPECT_FALSE(hinge->LimitsEnabled());
    EXPECT_FALSE(hinge->MotorEnabled());
    EXPECT_EQ(hinge->Copy(), nullptr);
    EXPECT_EQ(hinge->Instance(), nullptr);
    EXPECT_EQ(world->joints.size(), 1u);
    hinge->Release();
    EXPECT_TRUE(world->joints.empty());
    EXPECT_TRUE(door->extras->joints.empty());
}

TEST_F(JointTest, LimitedHingeSettlesAtItsLimitWhenAskedBeyondIt)
{
    // A door on an upright pin: gravity does not turn it.
    Pivot* door = Box(0, 2, 2);
    door->SetGravityMode(false);
    Joint* hinge = Joint::Hinge(0, 2, 0, 0, 1, 0, door);
    ASSERT_NE(hinge, nullptr);
    hinge->SetLimits(-45, 45);
    hinge->EnableLimits();
    hinge->SetMotorSpeed(90);
    hinge->EnableMotor();
    hinge->SetAngle(90);
    Steps(180);
    EXPECT_NEAR(hinge->GetAngle(), 45.0f, 1.5f);
    // The sign of the reported angle follows the target's.
    hinge->SetAngle(-30);
    Steps(180);
    EXPECT_NEAR(hinge->GetAngle(), -30.0f, 1.5f);
    hinge->DisableMotor();
    EXPECT_FALSE(hinge->MotorEnabled());
    EXPECT_TRUE(hinge->LimitsEnabled());
    hinge->Release();
}

TEST_F(JointTest, SliderStopsAtItsLimitsAndItsMotorDrivesToTheTarget)
{
    Pivot* parent = Box(0, 5, 0, 0);
    Pivot* block = Box(0, 3, 0);
    Joint* slider = Joint::Slider(0, 3, 0, 0, 1, 0, block, parent);
    ASSERT_NE(slider, nullptr);
    slider->SetLimits(-1, 1);
    slider->EnableLimits();
    Steps(120);
    EXPECT_NEAR(slider->GetAngle(), -1.0f, 0.05f);
    EXPECT_NEAR(block->GetPosition(true).y, 2.0f, 0.05f);
    EXPECT_NEAR(block->GetPosition(true).x, 0.0f, 0.01f);
    slider->SetMotorSpeed(2);
    slider->EnableMotor();
    slider->SetAngle(0.5f);
    Steps(120);
    EXPECT_NEAR(slider->GetAngle(), 0.5f, 0.05f);
    EXPECT_NEAR(block->GetPosition(true).y, 3.5f, 0.05f);
    slider->Release();
}

TEST_F(JointTest, BallJointKeepsItsChildInsideTheCone)
{
    Pivot* bob = Box(0, 3, 0);
    Joint* ball = Joint::Ball(0, 5, 0, bob);
    ASSERT_NE(ball, nullptr);
    ball->SetLimits(30, 0);
    bob->SetVelocity(Vec3(8, 0, 0));
    float widest = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        Steps(1);
        const Vec3 arm = (bob->GetPosition(true) - Vec3(0, 5, 0)).Normalize();
        widest = std::max(widest, Math::ACos(-arm.y));
    }
    // Let go free it would swing out to acos(1 - 8² / (2 g 2)), 69°: the
    // cone's 30° stops it, as the hinge's limit stops a door.
    EXPECT_NEAR(widest, 30.0f, 1.5f);
    ball->Release();
}

TEST_F(JointTest, BallJointWithAParentHasLimitsOf180And0)
{
    Pivot* a = Box(0, 5, 0, 0);
    Pivot* b = Box(0, 3, 0);
    Joint* ball = Joint::Ball(0, 4, 0, b, a);
    ASSERT_NE(ball, nullptr);
    EXPECT_FLOAT_EQ(ball->GetLimits().x, 180.0f);
    EXPECT_FLOAT_EQ(ball->GetLimits().y, 0.0f);
    EXPECT_NEAR(ball->pin.y, -1.0f, 1e-5f);
    ball->Release();
}

TEST_F(JointTest, FixedJointCarriesTheChildWithTheParent)
{
    Pivot* a = Box(0, 5, 0);
    Pivot* b = Box(2, 5, 0);
    Joint* fixed = Joint::Fixed(1, 5, 0, b, a);
    ASSERT_NE(fixed, nullptr);
    Steps(30);
    const Vec3 pa = a->GetPosition(true);
    const Vec3 pb = b->GetPosition(true);
    EXPECT_LT(pa.y, 4.0f);   // falling together
    EXPECT_NEAR((pb - pa).Length(), 2.0f, 0.05f);
    EXPECT_NEAR(pb.y, pa.y, 0.05f);
    fixed->Release();
}

TEST_F(JointTest, KinematicJointFollowsItsTargetHalfwayAtBlendOneHalf)
{
    Pivot* box = Box(0, 2, 0);
    box->SetGravityMode(false);
    Joint* joint = Joint::Kinematic(0, 2, 0, box);
    ASSERT_NE(joint, nullptr);
    Mat4 target;
    target[3] = Vec4(4, 2, 0, 1);
    joint->SetTargetMatrix(target, 0.5f);
    Steps(60);
    EXPECT_NEAR(box->GetPosition(true).x, 2.0f, 0.1f);
    joint->SetTargetMatrix(target, 1.0f);
    Steps(60);
    EXPECT_NEAR(box->GetPosition(true).x, 4.0f, 0.1f);
    joint->Release();
}

TEST_F(JointTest, MissingEntitiesGiveNoJointAndAnError)
{
    Pivot* box = Box(0, 2, 0);
    EXPECT_EQ(Joint::Hinge(0, 0, 0, 0, 1, 0, nullptr), nullptr);
    EXPECT_EQ(Joint::Ball(0, 0, 0, nullptr, box), nullptr);
    EXPECT_EQ(Joint::Kinematic(0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(Joint::Fixed(0, 0, 0, box, nullptr), nullptr);
    EXPECT_NE(Printed().find("Error: Joint child is null."), std::string::npos);
    EXPECT_NE(Printed().find("Error: Fixed joint parent is null."), std::string::npos);
    EXPECT_TRUE(world->joints.empty());
}

TEST_F(JointTest, DestroyingAJoinedEntityClearsTheJointsLinks)
{
    Pivot* a = Box(0, 5, 0, 0);
    Pivot* b = Box(0, 3, 0);
    Joint* hinge = Joint::Hinge(0, 4, 0, 0, 0, 1, b, a);
    ASSERT_NE(hinge, nullptr);
    b->Release();
    EXPECT_EQ(hinge->child, nullptr);
    EXPECT_EQ(hinge->parent, a);
    hinge->SetAngle(10);
    hinge->EnableMotor();
    EXPECT_FLOAT_EQ(hinge->GetAngle(), 0.0f);
    Steps(5);
    a->Release();
    EXPECT_EQ(hinge->parent, nullptr);
    hinge->Release();
}

TEST_F(JointTest, AJointWithoutMassOrShapeStillJoins)
{
    Pivot* bare = Pivot::Create();
    Pivot* box = Box(0, 3, 0);
    Joint* ball = Joint::Ball(0, 4, 0, box, bare);
    ASSERT_NE(ball, nullptr);
    Steps(30);
    EXPECT_NEAR((box->GetPosition(true) - Vec3(0, 4, 0)).Length(), 1.0f, 0.05f);
    ball->Release();
}

TEST_F(JointTest, AKinematicJointCarriesABodyUpToAWallAndNoFurther)
{
    MakeStaticBox(1, 6, 6, 3, 2, 0);
    Pivot* box = Box(0, 2, 0);
    box->SetGravityMode(false);
    Joint* joint = Joint::Kinematic(0, 2, 0, box);
    ASSERT_NE(joint, nullptr);
    // The hand walks on through the wall to x = 8.
    Mat4 target;
    for (int i = 1; i <= 80; ++i)
    {
        target[3] = Vec4(0.1f * float(i), 2, 0, 1);
        joint->SetTargetMatrix(target, 1.0f);
        Steps(1);
    }
    Steps(30);
    // Pressed against the wall's near face (x = 2.5), the box's centre at 2
    // (where the physics has it: the entity is drawn a step behind).
    EXPECT_NEAR(box->GetPhysicsMatrix().GetTranslation().x, 2.0f, 0.05f);
    // Back on this side, it follows again.
    target[3] = Vec4(-1, 2, 0, 1);
    joint->SetTargetMatrix(target, 1.0f);
    Steps(60);
    EXPECT_NEAR(box->GetPhysicsMatrix().GetTranslation().x, -1.0f, 0.01f);
    joint->Release();
}

TEST_F(JointTest, AKinematicJointPullsWithAForceOfItsBodysMassAtTheBuild)
{
    // Built for a mass of 1 each; one body then weighs a hundred times more
    // than its joint's limit was set for.
    Pivot* light = Box(0, 2, 0);
    Pivot* heavy = Box(0, 2, 10);
    Joint* lightjoint = Joint::Kinematic(0, 2, 0, light);
    Joint* heavyjoint = Joint::Kinematic(0, 2, 10, heavy);
    ASSERT_NE(lightjoint, nullptr);
    ASSERT_NE(heavyjoint, nullptr);
    heavy->SetMass(100);
    Mat4 target;
    target[3] = Vec4(4, 2, 0, 1);
    lightjoint->SetTargetMatrix(target, 1.0f);
    target[3] = Vec4(4, 2, 10, 1);
    heavyjoint->SetTargetMatrix(target, 1.0f);
    Steps(20);
    // The light one holds its place at the target against gravity; the
    // heavy one (10 units/s² at most) has come about half a unit and sags.
    const Vec3 held = light->GetPhysicsMatrix().GetTranslation();
    const Vec3 lagging = heavy->GetPhysicsMatrix().GetTranslation();
    EXPECT_NEAR(held.x, 4.0f, 0.01f);
    EXPECT_NEAR(held.y, 2.0f, 0.01f);
    EXPECT_LT(lagging.x, 1.0f);
    EXPECT_LT(lagging.y, 1.9f);
    lightjoint->Release();
    heavyjoint->Release();
}

// A box driven two units by a kinematic joint, then held there by a ball:
// whatever the frame length, the entity at rest stands where its body stands
// (its last move may lie inside a frame of several steps, or in an earlier
// frame), and its box takes in its shape's.
TEST_F(JointTest, AnEntityAtRestStandsWhereItsBodyStandsWhateverTheFrameLength)
{
    for (int frame : {50, 33, 16})
    {
        Pivot* box = Box(0, 2, 0);
        box->SetGravityMode(false);
        Joint* drive = Joint::Kinematic(0, 2, 0, box);
        ASSERT_NE(drive, nullptr);
        Mat4 target;
        target[3] = Vec4(2, 2, 0, 1);
        drive->SetTargetMatrix(target, 1.0f);
        for (int i = 0; i < 2000 / frame; ++i) Frame(frame);
        drive->Release();
        Joint* hold = Joint::Ball(2, 2, 0, box);
        ASSERT_NE(hold, nullptr);
        for (int i = 0; i < 1000 / frame; ++i) Frame(frame);
        const Vec3 body = box->GetPhysicsMatrix().GetTranslation();
        const Vec3 shown = box->GetPosition(true);
        EXPECT_NEAR(body.x, 2.0f, 0.01f) << frame << " ms";
        EXPECT_NEAR(shown.x, body.x, 1e-4f) << frame << " ms";
        EXPECT_NEAR(shown.y, body.y, 1e-4f) << frame << " ms";
        const AABB bounds = box->GetAABB(Entity::GlobalAABB);
        EXPECT_NEAR(bounds.min.x, shown.x - 0.5f, 0.01f) << frame << " ms";
        EXPECT_NEAR(bounds.max.y, shown.y + 0.5f, 0.01f) << frame << " ms";
        hold->Release();
        box->Release();
    }
}

// A slider's motor comes to rest on its target, upright under gravity or
// lying level, and its bodies fall asleep there.
TEST_F(JointTest, ASliderMotorSettlesOnItsTargetAndSleeps)
{
    struct Case
    {
        float speed, target;
        bool upright;
    };
    const Case cases[] = {{2, 1.5f, true}, {1, 0.25f, true}, {2, 1.5f, false}, {1, -0.25f, false}};
    std::vector<Pivot*> blocks;
    std::vector<Joint*> sliders;
    for (const Case& c : cases)
    {
        const float z = 4.0f * float(sliders.size());
        Pivot* parent = Box(0, 5, z, 0);
        Pivot* block = Box(0, 3, z);
        block->SetGravityMode(c.upright);
        Joint* slider = c.upright ? Joint::Slider(0, 3, z, 0, 1, 0, block, parent)
                                  : Joint::Slider(0, 3, z, 1, 0, 0, block, parent);
        ASSERT_NE(slider, nullptr);
        slider->SetMotorSpeed(c.speed);
        slider->EnableMotor();
        slider->SetAngle(c.target);
        blocks.push_back(block);
        sliders.push_back(slider);
    }
    Steps(300);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "speed " << cases[i].speed << ", target " << cases[i].target
                                        << (cases[i].upright ? ", upright" : ", level"));
        EXPECT_NEAR(sliders[i]->GetAngle(), cases[i].target, 0.002f);
        EXPECT_FALSE(blocks[i]->body->Active());
        sliders[i]->Release();
    }
}

// A heavy box hanging by a ball joint from a box of mass 1 that hangs from
// the world by another: the pair hangs where it was joined. The heavy box
// sagged 0.10 at 100, 1.30 at 1000 and fell away at 1e4: Bullet's passes
// carry a heavy body's weight through a light one a sliver at a time. Its
// conjugate-gradient passes, as many as the ratio asks, hold it to a
// hundredth up to 1e4 and at 1e6, given joint frames exactly along the arms
// (a frame off by 2e-9 let 1e6 fall away, and held 1e4 only to 0.06).
TEST_F(JointTest, AHeavyBoxHangsByABallJointFromALightOne)
{
    struct Case
    {
        float mass, within;
    };
    for (const Case& c : {Case{100, 0.01f}, Case{1000, 0.01f}, Case{1e4f, 0.01f}, Case{1e6f, 0.02f}})
    {
        SCOPED_TRACE(testing::Message() << "mass " << c.mass);
        world->Release();
        world = World::Create();
        Pivot* light = Box(0, 5, 0, 1);
        Pivot* heavy = Box(0, 3.5f, 0, c.mass);
        ASSERT_NE(Joint::Ball(0, 5.5f, 0, light), nullptr);
        ASSERT_NE(Joint::Ball(0, 4, 0, heavy, light), nullptr);
        Steps(120);
        EXPECT_LT((light->GetPosition(true) - Vec3(0, 5, 0)).Length(), c.within);
        EXPECT_LT((heavy->GetPosition(true) - Vec3(0, 3.5f, 0)).Length(), c.within);
    }
}

// A small ball (diameter 0.2) on a ball joint anchored to the world, let go
// at 60° and at 5° from lengths of 4 and 9: it keeps its length and swings
// back up to where it was let go, no higher and no lower. It stretched 1.38 at 4 and 11.3 at 9, and its
// swing grew from 5° to 6.6°; the same bob on a hinge held.
TEST_F(JointTest, ASmallBobOnABallJointKeepsItsLength)
{
    for (bool hinge : {false, true})
        for (float length : {4.0f, 9.0f})
            for (float angle : {60.0f, 5.0f})
            {
                SCOPED_TRACE(testing::Message() << (hinge ? "hinge" : "ball") << ", length " << length << ", let go at "
                                                << angle);
                world->Release();
                world = World::Create();
                const Vec3 anchor(0, 12, 0);
                const float a = Math::Radians(angle);
                const Vec3 start = anchor + Vec3(std::sin(a), -std::cos(a), 0) * length;
                Pivot* bob = Pivot::Create();
                Shape* ball = Shape::Sphere(0, 0, 0, 0, 0, 0, 0.2f, 0.2f, 0.2f);
                bob->SetShape(ball);
                ball->Release();
                bob->SetPosition(start.x, start.y, start.z);
                bob->SetMass(1);
                Joint* joint = hinge ? Joint::Hinge(anchor.x, anchor.y, anchor.z, 0, 0, 1, bob)
                                     : Joint::Ball(anchor.x, anchor.y, anchor.z, bob);
                ASSERT_NE(joint, nullptr);
                float longest = 0, shortest = 1e9f, highest = -1e9f;
                for (int i = 0; i < 600; ++i)
                {
                    Steps(1);
                    const Vec3 at = bob->GetPosition(true);
                    const float reach = (at - anchor).Length();
                    longest = std::max(longest, reach);
                    shortest = std::min(shortest, reach);
                    if (i > 30) highest = std::max(highest, at.y);
                }
                EXPECT_LT(longest - length, 0.03f);
                EXPECT_LT(length - shortest, 0.03f);
                EXPECT_NEAR(highest, start.y, 0.01f * length);
            }
}
