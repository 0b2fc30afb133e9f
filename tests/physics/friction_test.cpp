#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "math/mat4.h"
#include "math/math.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/entity.h"
#include "scene/pivot.h"

using namespace Orvane;

// Friction between bodies that move together: stacks on a ramp and a crate
// on a pushed cart grip on their static friction as the textbook has it, and
// shapes let go just above a ramp stop where static friction grips. Default
// bodies meet with static friction 0.9 and kinetic 0.5 under a gravity of 25.
namespace
{
    // The push a hook gives the pushed entity every physics step.
    Vec3 push;

    void Push(Object* object) { static_cast<Entity*>(object)->AddForce(push); }

    // Each entity of the table is pushed along x by its force every step.
    std::vector<std::pair<Entity*, float>> pulls;

    void PullEach(Object* object)
    {
        for (const auto& pull : pulls)
            if (pull.first == object) pull.first->AddForce(Vec3(pull.second, 0, 0));
    }

    class FrictionTest : public PhysicsTest
    {
    protected:
        // A body of the shape (released here) at the place, turned about z.
        Pivot* Body(Shape* shape, const Vec3& at, float angle, float mass = 1)
        {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            body->SetRotation(0, 0, angle);
            body->SetPosition(at.x, at.y, at.z);
            body->SetMass(mass);
            body->SetCollisionType(Collision::Prop);
            return body;
        }

        float Gravity() { return world->GetGravity().Length(); }

        // A fresh world with a kinematic slab of the size at the origin and a
        // unit box of mass 1 resting on it at the place (x, z), settled a second.
        Pivot* BoxOnAKinematicSlab(float size, float x, float z, Pivot*& box)
        {
            world->Release();
            world = World::Create();
            Pivot* slab = Body(Shape::Box(0, 0, 0, 0, 0, 0, size, 0.2f, size), Vec3(0, 0, 0), 0);
            slab->SetPhysicsMode(Entity::KinematicPhysics);
            slab->SetCollisionType(Collision::Scene);
            box = Body(Shape::Box(), Vec3(x, 0.6f, z), 0, 1);
            world->Update();
            Steps(60);
            return slab;
        }

        // How fast the body speeds up down the slope: the change of its way
        // over two half seconds, from where it is.
        float SlideRate(Pivot* body, const Vec3& down)
        {
            float at[3];
            for (float& way : at)
            {
                Steps(30);
                way = body->GetPosition(true).Dot(down);
            }
            return (at[2] - 2.0f * at[1] + at[0]) / 0.25f;
        }

        // A stack of boxes of the size set down touching on a ramp: each
        // holds where it stands below the static angle (and below the angle
        // the stack would tip over at); above it the stack slides as one on
        // the kinetic friction.
        // Whether CheckStack's ramps are triangle meshes.
        bool onmesh = false;

        void CheckStack(float width, float height, int count, float angle, bool slides)
        {
            SCOPED_TRACE(onmesh ? "on a mesh ramp" : "on a box ramp");
            SCOPED_TRACE(testing::Message() << count << " boxes of " << width << " by " << height << " at " << angle
                                            << " degrees");
            const Ramp ramp = TiltedRamp(angle, onmesh);
            std::vector<Pivot*> boxes;
            std::vector<Vec3> starts;
            for (int i = 0; i < count; ++i)
            {
                const Vec3 at = ramp.up * (0.5f + height * (0.5f + float(i))) - ramp.down * 10.0f;
                boxes.push_back(Body(Shape::Box(0, 0, 0, 0, 0, 0, width, height, width), at, angle));
                starts.push_back(at);
            }
            world->Update();
            if (!slides)
            {
                Steps(150);
                for (int i = 0; i < count; ++i)
                    EXPECT_LT((boxes[size_t(i)]->GetPosition(true) - starts[size_t(i)]).Length(), 0.05f) << "box " << i;
                return;
            }
            Steps(30);
            const float a = Math::Radians(angle);
            const float rate = Gravity() * (std::sin(a) - 0.5f * std::cos(a));
            EXPECT_NEAR(SlideRate(boxes.back(), ramp.down), rate, rate * 0.03f);
            // Still one stack: each box where it stood on the one below.
            const float bottom = (boxes[0]->GetPosition(true) - starts[0]).Dot(ramp.down);
            for (int i = 1; i < count; ++i)
                EXPECT_NEAR((boxes[size_t(i)]->GetPosition(true) - starts[size_t(i)]).Dot(ramp.down), bottom, 0.1f)
                    << "box " << i;
        }
    };
}

// Wide slabs stack low and never tip: they hold up to the static angle,
// atan 0.9 (42 degrees), and slide together beyond it.
TEST_F(FrictionTest, AStackOfSlabsOnARampHoldsUpToTheStaticAngleAndSlidesAsOneAboveIt)
{
    for (int count : {2, 3})
    {
        for (int angle = 5; angle <= 40; angle += 5) CheckStack(3, 0.5f, count, float(angle), false);
        for (int angle : {41, 45}) CheckStack(3, 0.5f, count, float(angle), angle > 42);
    }
}

// Stacked cubes tip over the lowest cube's edge before they would slide: two
// at atan 1/2 (26.6 degrees), three at atan 1/3 (18.4). Below that they hold.
TEST_F(FrictionTest, AStackOfCubesOnARampHoldsBelowTheAngleItWouldTipAt)
{
    for (int angle : {5, 10, 15, 20, 25}) CheckStack(1, 1, 2, float(angle), false);
    for (int angle : {5, 10, 15}) CheckStack(1, 1, 3, float(angle), false);
}

// A level's ramp is as often a mesh as a box: the same stacks hold and slide
// alike on one.
TEST_F(FrictionTest, StacksOnAMeshRampHoldAndSlideAsOnABoxRamp)
{
    onmesh = true;
    for (int count : {2, 3})
        for (int angle : {5, 20, 35, 41, 45}) CheckStack(3, 0.5f, count, float(angle), angle > 42);
    for (int angle : {10, 25}) CheckStack(1, 1, 2, float(angle), false);
    CheckStack(1, 1, 3, 15, false);
}

// A crate on a cart pushed along a frictionless floor rides along while the
// cart speeds up by less than static friction times gravity (22.5 units/s²);
// pushed harder it slips back and speeds up by kinetic friction times
// gravity (12.5).
TEST_F(FrictionTest, ACrateOnAPushedCartRidesAlongUpToStaticFrictionTimesGravity)
{
    for (float rate : {5.0f, 12.0f, 16.0f, 20.0f, 25.0f, 30.0f})
    {
        SCOPED_TRACE(testing::Message() << "the cart pushed to speed up by " << rate);
        world->Release();
        world = World::Create();
        Pivot* floor = Pivot::Create();
        Shape* slab = Shape::Box(0, 0, 0, 0, 0, 0, 400, 1, 40);
        floor->SetShape(slab);
        slab->Release();
        floor->SetPosition(0, -0.5f, 0);
        floor->SetCollisionType(Collision::Scene);
        floor->SetFriction(0, 0);
        // Long enough that a slipping crate stays on it for the second.
        Pivot* cart = Body(Shape::Box(0, 0, 0, 0, 0, 0, 30, 0.5f, 4), Vec3(-180, 0.25f, 0), 0, 4);
        Pivot* crate = Body(Shape::Box(), Vec3(-180, 1.0f, 0), 0, 1);
        world->Update();
        Steps(30);
        const float start = crate->GetPosition(true).x - cart->GetPosition(true).x;
        push = Vec3(5 * rate, 0, 0);
        cart->AddHook(Entity::UpdatePhysicsHook, &Push);
        Steps(30);
        const float speed = crate->GetVelocity(true).x;
        Steps(30);
        const float gained = (crate->GetVelocity(true).x - speed) / 0.5f;
        const float slipped = crate->GetPosition(true).x - cart->GetPosition(true).x - start;
        if (rate < 0.9f * Gravity())
        {
            EXPECT_LT(std::fabs(slipped), 0.1f);
            EXPECT_NEAR(gained, rate, rate * 0.05f);
        }
        else
        {
            EXPECT_LT(slipped, -1.0f);
            EXPECT_NEAR(gained, 0.5f * Gravity(), 0.5f * Gravity() * 0.05f);
        }
    }
}

// A crate at rest on a kinematic slab that the game speeds up step by step
// (its velocity set before each step) rides along while the slab speeds up
// by less than static friction times gravity, and slips back on the kinetic
// friction beyond it, as on the pushed cart above. The slab's gain of speed
// in a step reached the crate's contact as a slip of its own, and a slab
// sped up at 0.98 of the grip left the crate sliding on the kinetic
// friction, 8 units a second behind after a second.
TEST_F(FrictionTest, ACrateOnAKinematicSlabRidesAlongUpToStaticFrictionTimesGravity)
{
    for (float rate : {5.0f, 12.0f, 17.0f, 20.0f, 22.0f, 25.0f, 30.0f})
    {
        SCOPED_TRACE(testing::Message() << "the slab sped up by " << rate);
        Pivot* crate = nullptr;
        Pivot* slab = BoxOnAKinematicSlab(40, 0, 0, crate);
        const float start = crate->GetPosition(true).x - slab->GetPosition(true).x;
        float speed = 0;
        for (int step = 1; step <= 60; ++step)
        {
            slab->SetVelocity(rate * float(step) / 60.0f, 0, 0);
            Steps(1);
            if (step == 30) speed = crate->GetVelocity(true).x;
        }
        const float gained = (crate->GetVelocity(true).x - speed) / 0.5f;
        const float slipped = crate->GetPosition(true).x - slab->GetPosition(true).x - start;
        if (rate < 0.9f * Gravity())
        {
            EXPECT_LT(std::fabs(slipped), 0.1f);
            EXPECT_NEAR(crate->GetVelocity(true).x, rate, rate * 0.02f);
        }
        else
        {
            EXPECT_LT(slipped, -1.0f);
            EXPECT_NEAR(gained, 0.5f * Gravity(), 0.5f * Gravity() * 0.05f);
        }
    }
}

// A box at radius 3 on a kinematic turntable that the game speeds up over a
// second and then turns steadily, so that the box needs 0.3 to 0.8 of its
// static grip to go round: it turns with the table where it stands. The
// solver met it with the table's speed at the start of each step and it
// left the turn along the chord: it crept out 0.36 in four seconds at half
// its grip and was thrown off at 0.8.
TEST_F(FrictionTest, ABoxOnAKinematicTurntableTurnsWithItWithinItsGrip)
{
    for (float share : {0.3f, 0.53f, 0.8f})
    {
        SCOPED_TRACE(testing::Message() << "turning at " << share << " of its grip");
        Pivot* box = nullptr;
        Pivot* table = BoxOnAKinematicSlab(20, 3, 0, box);
        const Vec3 start = table->GetMatrix(true).Inverse() * box->GetPosition(true);
        const float spin = std::sqrt(share * 0.9f * Gravity() / 3);
        for (int step = 1; step <= 600; ++step)
        {
            table->SetOmega(0, spin * float(std::min(step, 60)) / 60.0f, 0);
            Steps(1);
        }
        EXPECT_GT(std::fabs(table->GetRotation(true).y), 1.0f);
        // Where it stood on the table.
        const Vec3 at = table->GetMatrix(true).Inverse() * box->GetPosition(true);
        EXPECT_NEAR(std::sqrt(at.x * at.x + at.z * at.z), 3.0f, 0.02f);
        EXPECT_LT((at - start).Length(), 0.05f);
    }
}

// Shapes let go touching a ramp or a little above stop where they land on a
// slope static friction holds, whatever speed they land with, and slide on
// the kinetic friction beyond it: a squat cylinder standing on its end and a
// small box (neither tips before 45 degrees). A sphere rolls down any ramp
// without slipping, at 5/7 g sin a, and so do a cylinder and a capsule lying
// across the slope, at g sin a / (1 + I / m r^2): a cylinder's I is m r^2 / 2,
// a capsule's (a cylinder as long as it is wide and a ball split over its
// ends) 0.46 m r^2, whether its shape lies or the body is turned to lay it
// down. At 41 degrees the grip spares 3% of the
// weight, and a landing from 5 cm rocks these two on their contact points
// (the library finds a cylinder's one point a step; a small box bounces off
// its points) until they slip: that height is left to 39 degrees.
TEST_F(FrictionTest, ShapesLetGoOnARampStopWhereStaticFrictionGrips)
{
    enum Kind
    {
        SquatCylinder,
        SmallBox,
        Ball,
        LyingCylinder,
        LyingCapsule,
        TurnedCapsule
    };
    // I / m r^2 of each that rolls.
    const auto share = [](Kind kind) {
        return kind == Ball ? 0.4f : kind == LyingCylinder ? 0.5f : 0.46f;
    };
    for (Kind kind : {SquatCylinder, SmallBox, Ball, LyingCylinder, LyingCapsule, TurnedCapsule})
        for (float gap : {0.0f, 0.001f, 0.01f, 0.05f})
            for (int angle : {10, 27, 30, 33, 36, 39, 41, 43, 46})
            {
                const bool rolls = kind >= Ball;
                if (rolls && angle != 10 && angle != 30 && angle != 46) continue;
                if (gap > 0.01f && angle == 41) continue;
                SCOPED_TRACE(testing::Message() << "shape " << kind << " let go " << gap << " above a ramp of "
                                                << angle << " degrees");
                const Ramp ramp = TiltedRamp(float(angle));
                Shape* shape = kind == SquatCylinder   ? Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 0.5f, 1)
                               : kind == SmallBox      ? Shape::Box(0, 0, 0, 0, 0, 0, 0.3f, 0.3f, 0.3f)
                               : kind == LyingCylinder ? Shape::Cylinder(0, 0, 0, 90, 0, 0, 1, 2, 1)
                               : kind == LyingCapsule  ? Shape::Capsule(0, 0, 0, 90, 0, 0, 1, 2, 1)
                               : kind == TurnedCapsule ? Shape::Capsule(0, 0, 0, 0, 0, 0, 1, 2, 1)
                                                       : Shape::Sphere();
                const float half = kind == SquatCylinder ? 0.25f : kind == SmallBox ? 0.15f : 0.5f;
                const Vec3 start = ramp.up * (0.5f + half + gap) - ramp.down * 15.0f;
                Pivot* body = Body(shape, start, float(angle));
                // Its axis turned from the body's y to its z: across the slope.
                if (kind == TurnedCapsule) body->Turn(90, 0, 0);
                world->Update();
                Steps(30);
                const float a = Math::Radians(float(angle));
                if (rolls)
                {
                    const float rate = Gravity() * std::sin(a) / (1.0f + share(kind));
                    EXPECT_NEAR(SlideRate(body, ramp.down), rate, rate * 0.03f);
                    continue;
                }
                if (angle > 42)
                {
                    const float rate = Gravity() * (std::sin(a) - 0.5f * std::cos(a));
                    EXPECT_NEAR(SlideRate(body, ramp.down), rate, rate * 0.03f);
                    continue;
                }
                Steps(90);
                // At rest a little further down than it was let go: it falls
                // straight down, and bounces.
                EXPECT_LT(std::fabs(body->GetVelocity(true).Dot(ramp.down)), 0.02f);
                EXPECT_LT((body->GetPosition(true) - start).Dot(ramp.down), 0.1f);
            }
}

// A box or a hull of a box's corners at rest on a ramp, set sliding down it,
// slides on the kinetic friction (0.5) from the speed it was given: on 30
// degrees (under the static angle) it speeds up at g (sin a - 0.5 cos a),
// 1.675 units/s²; on 10 and 20, where that is negative, it slows at 7.97 and
// 3.20 and stops after v² / (2 |a|) (a step's half travel short of it at
// fixed steps). Held on the static grip through a slip of a step's pull, one
// set going under 0.26 at 30 degrees stopped dead; a box sliding at 1 on 20
// degrees lost its points, fell into the ramp and stopped on the landing,
// 0.067 down it. A mesh ramp's cells (two units, split along a diagonal) are
// crossed as a box ramp's face is: a box sliding over them stood on points
// where the cells' edges cut its face, not on a corner, tipped onto the
// corner and was met there as a landing on the static grip: half a second
// after it was set at 0.1 on 30 degrees it went at 0.63 (0.94), and a hull
// set at 2 on 20 degrees at 0.20 (0.40).
TEST_F(FrictionTest, ABodySetSlidingOnARampSlidesOnTheKineticFriction)
{
    struct Case
    {
        bool mesh;
        bool hull;
        int angle;
        float speed;
    };
    const Case cases[] = {{false, false, 30, 0.05f}, {false, false, 30, 0.1f}, {false, false, 30, 0.2f},
                          {false, false, 30, 1.0f},  {false, true, 30, 0.05f}, {false, true, 30, 0.2f},
                          {false, false, 10, 1.0f},  {false, true, 10, 0.5f},  {false, false, 20, 1.0f},
                          {true, false, 30, 0.05f},  {true, false, 30, 0.1f},  {true, true, 30, 0.05f},
                          {true, false, 20, 1.0f},   {true, true, 20, 2.0f}};
    const std::vector<float> corners = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f,
                                        -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.hull ? "a hull" : "a box") << " set sliding at " << c.speed
                                        << " down a " << (c.mesh ? "mesh" : "box") << " ramp of " << c.angle
                                        << " degrees");
        const Ramp ramp = TiltedRamp(float(c.angle), c.mesh);
        Pivot* body = Body(c.hull ? Shape::ConvexHull(corners) : Shape::Box(), ramp.up * 1.0f - ramp.down * 15.0f,
                           float(c.angle));
        world->Update();
        Steps(30);
        const Vec3 from = body->GetPosition(true);
        const Vec3 set = ramp.down * c.speed;
        body->SetVelocity(set.x, set.y, set.z);
        Steps(30);
        const float a = Math::Radians(float(c.angle));
        const float rate = Gravity() * (std::sin(a) - 0.5f * std::cos(a));
        const float speed = body->GetVelocity(true).Dot(ramp.down);
        // Still sliding half a second on, sped up or slowed.
        const float textbook = c.speed + rate * 0.5f;
        if (textbook > 0)
        {
            EXPECT_NEAR(speed, textbook, textbook * 0.03f);
            continue;
        }
        const float slide = c.speed * c.speed / (-2.0f * rate) - 0.5f * c.speed / 60.0f;
        EXPECT_LT(std::fabs(speed), 0.001f);
        EXPECT_NEAR((body->GetPosition(true) - from).Dot(ramp.down), slide, 0.005f);
    }
}

// Unit boxes set down in a row touching a ramp its static friction holds,
// each touching the next, stand where they were set from the first step,
// wherever on the ramp the row stands: the library met no corner of some of
// them in that step, and they fell free for it, sank 0.0068 and slid 0.0012
// down, opening gaps in the row.
TEST_F(FrictionTest, ARowSetDownTouchingARampStandsWhereItWasSet)
{
    for (int angle : {10, 30})
        for (float along : {-15.0f, -11.3f, -4.7f, 2.9f})
        {
            SCOPED_TRACE(testing::Message() << "a row at " << along << " down a ramp of " << angle << " degrees");
            const Ramp ramp = TiltedRamp(float(angle));
            std::vector<Pivot*> boxes;
            std::vector<Vec3> starts;
            for (int i = 0; i < 5; ++i)
            {
                const Vec3 at = ramp.up * 1.0f + ramp.down * (along + float(i)) + Vec3(0, 0, float(i) * 0.37f);
                boxes.push_back(Body(Shape::Box(), at, float(angle)));
                starts.push_back(at);
            }
            world->Update();
            Steps(1);
            for (size_t i = 0; i < boxes.size(); ++i)
                EXPECT_LT((boxes[i]->GetPosition(true) - starts[i]).Length(), 0.001f) << "box " << i << " at first";
            Steps(59);
            for (size_t i = 0; i < boxes.size(); ++i)
                EXPECT_LT((boxes[i]->GetPosition(true) - starts[i]).Length(), 0.001f) << "box " << i;
        }
}

// A default box let go 5 cm above a ramp just under the static angle stops
// where it lands wherever it lands: its landing bounces it and it slides a
// little before static friction stops it.
TEST_F(FrictionTest, ABoxLandingJustUnderTheStaticAngleStopsAllOverTheRamp)
{
    for (int angle : {40, 41})
        for (int place = 0; place < 10; ++place)
        {
            SCOPED_TRACE(testing::Message() << angle << " degrees, place " << place);
            const Ramp ramp = TiltedRamp(float(angle));
            const Vec3 start = ramp.up * 1.05f - ramp.down * (15.0f - float(place % 5) * 1.37f) +
                               Vec3(0, 0, float(place / 5) * 5.8f - 6.0f);
            Pivot* box = Body(Shape::Box(), start, float(angle));
            world->Update();
            Steps(120);
            EXPECT_LT(std::fabs(box->GetVelocity(true).Dot(ramp.down)), 0.02f);
            EXPECT_LT((box->GetPosition(true) - start).Dot(ramp.down), 0.1f);
        }
}

// Friction coefficients below 0 have no meaning and NaN none either: both
// hold at 0 where they reach the body, and a box nudged along the floor
// keeps the speed it was given instead of speeding up without bound. A box
// set sliding slides on the kinetic friction until it stops, v² / (2 μk g)
// further on (a step's half travel short of it at fixed steps), however much
// static friction it has: with none it slides on at its speed.
TEST_F(FrictionTest, NegativeOrNaNFrictionIsNoFrictionAndAddsNoEnergy)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vec2 given;
        Vec2 held;
        float speed;
    };
    const Case cases[] = {{Vec2(-1, -1), Vec2(0, 0), 0.1f},
                          {Vec2(-100, -infinity), Vec2(0, 0), 0.1f},
                          {Vec2(0.9f, -5), Vec2(0.9f, 0), 0.1f},
                          {Vec2(nan, nan), Vec2(0, 0), 0.1f},
                          {Vec2(-0.5f, 0.3f), Vec2(0, 0.3f), 0.1f},
                          {Vec2(0.9f, 0), Vec2(0.9f, 0), 0.2f},
                          {Vec2(0.9f, 0), Vec2(0.9f, 0), 0.3f},
                          {Vec2(0.9f, 0.3f), Vec2(0.9f, 0.3f), 0.2f},
                          {Vec2(0.9f, 0.3f), Vec2(0.9f, 0.3f), 0.3f},
                          {Vec2(0.9f, 0.3f), Vec2(0.9f, 0.3f), 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "friction " << c.given.x << ", " << c.given.y << " at " << c.speed);
        world->Release();
        world = World::Create();
        Pivot* floor = Pivot::Create();
        Shape* slab = Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
        floor->SetShape(slab);
        slab->Release();
        floor->SetPosition(0, -0.5f, 0);
        floor->SetCollisionType(Collision::Scene);
        floor->SetFriction(c.given.x, c.given.y);
        Pivot* box = Body(Shape::Box(), Vec3(0, 0.5f, 0), 0);
        box->SetFriction(c.given.x, c.given.y);
        ASSERT_NE(box->body, nullptr);
        const Vec2 held = box->body->GetFriction();
        EXPECT_EQ(held.x, c.held.x);
        EXPECT_EQ(held.y, c.held.y);
        world->Update();
        Steps(30);
        box->SetVelocity(c.speed, 0, 0);
        Steps(120);
        EXPECT_LE(box->GetVelocity(true).Length(), c.speed + 0.0001f);
        EXPECT_LT(std::fabs(box->GetPosition(true).x), 2.1f * c.speed);
        // With no kinetic friction it slides on, 2 × its speed in two
        // seconds; kinetic friction stops it after v² / (2 μk g).
        if (c.held.y == 0)
        {
            EXPECT_NEAR(box->GetVelocity(true).x, c.speed, 0.001f);
            EXPECT_NEAR(box->GetPosition(true).x, 2.0f * c.speed, 0.01f);
            continue;
        }
        const float slide = c.speed * c.speed / (2.0f * c.held.y * Gravity());
        EXPECT_LT(box->GetVelocity(true).Length(), 0.001f);
        EXPECT_LT(box->GetPosition(true).x, slide + 0.0005f);
        EXPECT_GT(box->GetPosition(true).x, slide - 0.5f * c.speed / 60.0f - 0.0005f);
    }
}



// Unit boxes (static friction 0.3, kinetic 0.2: a grip of 7.5) pulled along
// the floor from rest: a pull beyond the grip starts the slide within a step,
// and the box then speeds up by the pull less the kinetic friction; a pull
// within it holds the box.
TEST_F(FrictionTest, APullBeyondStaticFrictionStartsTheSlideAtOnce)
{
    Pivot* floor = Pivot::Create();
    Shape* slab = Shape::Box(0, 0, 0, 0, 0, 0, 100, 1, 40);
    floor->SetShape(slab);
    slab->Release();
    floor->SetPosition(0, -0.5f, 0);
    floor->SetCollisionType(Collision::Scene);
    const float forces[] = {7.4f, 7.6f, 10.0f};
    pulls.clear();
    std::vector<Pivot*> boxes;
    for (size_t i = 0; i < sizeof(forces) / sizeof(forces[0]); ++i)
    {
        Pivot* box = Body(Shape::Box(), Vec3(0, 0.5f, 6.0f * float(i)), 0);
        box->SetFriction(0.3f, 0.2f);
        boxes.push_back(box);
    }
    world->Update();
    Steps(30);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        pulls.emplace_back(boxes[i], forces[i]);
        boxes[i]->AddHook(Entity::UpdatePhysicsHook, &PullEach);
    }
    const float grip = 0.3f * Gravity();
    const float slide = 0.2f * Gravity();
    float seconds = 0.0f;
    for (int quarter = 1; quarter <= 4; ++quarter)
    {
        Steps(15);
        seconds += 0.25f;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "a pull of " << forces[i] << " after " << seconds << " s");
            const float speed = boxes[i]->GetVelocity(true).x;
            if (forces[i] < grip)
            {
                EXPECT_LT(std::fabs(speed), 0.01f);
                continue;
            }
            // At most a step late.
            const float rate = forces[i] - slide;
            EXPECT_LE(speed, rate * seconds + 0.01f);
            EXPECT_GE(speed, rate * (seconds - 1.0f / 60.0f) - 0.01f);
        }
    }
    pulls.clear();
}
