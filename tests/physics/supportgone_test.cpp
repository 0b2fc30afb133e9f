// Bodies asleep on or hanging from something wake when it goes, moves or
// changes: released, moved by any of the entity's moves, reshaped, given a
// collision type that meets nothing, hidden; a joint that held them let go,
// or its parent moved or released. Asleep, a body sees nothing of its pairs:
// left asleep, it hung in the air for good. And a body at rest on a still
// kinematic platform sleeps, and wakes when the platform moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "physics/collision.h"
#include "physics/joint.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    constexpr int TwoSeconds = 120;

    class SupportGoneTest : public PhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        Pivot* Box(const Vec3& at, float mass, float size = 1.0f)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, size, size, size);
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(at.x, at.y, at.z);
            if (mass > 0) box->SetMass(mass);
            box->SetCollisionType(mass > 0 ? Collision::Prop : Collision::Scene);
            return box;
        }

        // A kinematic slab 0.2 thick and `width` square, its middle at `at`.
        Pivot* Platform(const Vec3& at, float width)
        {
            Pivot* platform = Box(at, 1);
            Shape* slab = Shape::Box(0, 0, 0, 0, 0, 0, width, 0.2f, width);
            platform->SetShape(slab);
            slab->Release();
            platform->SetPhysicsMode(Entity::KinematicPhysics);
            platform->SetCollisionType(Collision::Scene);
            return platform;
        }

        // A static 10 × 10 floor, its top at y = 0.
        Pivot* Floor() { return MakeFloor(Orvane::Floor::Box, 5.0f); }

        // Steps until every body listed sleeps (at most five seconds).
        bool Sleep(const std::vector<Pivot*>& bodies)
        {
            for (int i = 0; i < 300; ++i)
            {
                bool asleep = true;
                for (Pivot* body : bodies) asleep = asleep && !body->Active();
                if (asleep) return true;
                Steps(1);
            }
            return false;
        }

        static float Y(Entity* entity) { return entity->GetPosition(true).y; }
    };

    typedef std::function<void(Entity*)> Deed;

    Mat4 Shifted(Entity* entity, const Vec3& by)
    {
        Mat4 m = entity->GetMatrix(true);
        m[3] = Vec4(m[3].x + by.x, m[3].y + by.y, m[3].z + by.z, 1.0f);
        return m;
    }

    // What takes away, moves or changes a support.
    struct Taking
    {
        const char* name;
        Deed deed;
    };

    const std::vector<Taking>& Takings()
    {
        static const std::vector<Taking> takings = {
            {"released", [](Entity* e) { e->Release(); }},
            {"SetPosition 12 aside", [](Entity* e) {
                 const Vec3 p = e->GetPosition(true);
                 e->SetPosition(p.x + 12, p.y, p.z, true);
             }},
            {"Move(3, 0, 0)", [](Entity* e) { e->Move(3, 0, 0); }},
            {"Move(12, 0, 0)", [](Entity* e) { e->Move(12, 0, 0); }},
            {"SetMatrix 12 aside", [](Entity* e) { e->SetMatrix(Shifted(e, Vec3(12, 0, 0)), true); }},
            {"shape removed", [](Entity* e) { e->SetShape(nullptr); }},
            {"reshaped to a 0.2 box", [](Entity* e) {
                 Shape* small = Shape::Box(0, 0, 0, 0, 0, 0, 0.2f, 0.2f, 0.2f);
                 e->SetShape(small);
                 small->Release();
             }},
            {"collision type 0", [](Entity* e) { e->SetCollisionType(0); }},
            {"hidden", [](Entity* e) { e->Hide(); }},
            {"its parent hidden", [](Entity* e) {
                 Pivot* holder = Pivot::Create();
                 e->SetParent(holder);
                 holder->Hide();
             }},
        };
        return takings;
    }
}

// A stack of three unit boxes asleep on a floor, the support taken from
// under the top box: the lowest box or the middle one. The top box falls:
// at least 0.75, as where the lowest box, reshaped to a 0.2 box, drops to
// the floor and the two above come to rest square on it, 0.8 lower.
TEST_F(SupportGoneTest, WhatRestsOnATakenBodyFalls)
{
    for (const Taking& taking : Takings())
        for (int support = 0; support < 2; ++support)
        {
            SCOPED_TRACE(testing::Message() << (support == 0 ? "lowest box " : "middle box ") << taking.name);
            Fresh();
            Floor();
            std::vector<Pivot*> stack;
            for (int i = 0; i < 3; ++i) stack.push_back(Box(Vec3(2, 0.5f + float(i), 0), 1));
            ASSERT_TRUE(Sleep(stack));
            Pivot* top = stack[2];
            const float before = Y(top);
            taking.deed(stack[support]);
            Steps(TwoSeconds);
            EXPECT_LT(Y(top), before - 0.75f);
        }
}

// Three boxes asleep side by side on a static floor, three units off its
// centre (where the floor moved three units, or reshaped small, no longer
// reaches), the floor taken away: they fall past it. Moving a static floor
// woke them already; every other way left them where they slept.
TEST_F(SupportGoneTest, WhatRestsOnATakenStaticFloorFalls)
{
    for (const Taking& taking : Takings())
    {
        SCOPED_TRACE(taking.name);
        Fresh();
        Pivot* floor = Floor();
        std::vector<Pivot*> boxes;
        for (int i = 0; i < 3; ++i) boxes.push_back(Box(Vec3(-3, 0.5f, -2.0f + 2.0f * float(i)), 1));
        ASSERT_TRUE(Sleep(boxes));
        taking.deed(floor);
        Steps(TwoSeconds);
        for (Pivot* box : boxes) EXPECT_LT(Y(box), -1.0f);
    }
}

// A body that fell asleep weightless wakes and falls when its gravity comes
// on.
TEST_F(SupportGoneTest, ABodyAsleepWithoutGravityFallsWhenItComesOn)
{
    Pivot* box = Box(Vec3(0, 5, 0), 1);
    box->SetGravityMode(false);
    ASSERT_TRUE(Sleep({box}));
    box->SetGravityMode(true);
    Steps(TwoSeconds);
    EXPECT_LT(Y(box), 0.0f);
}

// A box hanging at rest from each kind of joint, to the world or to a
// static or moving parent, asleep; then the joint released, its parent
// released or its parent moved three units up: the box falls, or follows.
TEST_F(SupportGoneTest, WhatHangsFromAJointFallsOrFollowsWhenItsHoldGoes)
{
    enum Parent
    {
        World,
        Static,
        Hanging   // a dynamic box that itself hangs from a ball joint
    };
    enum What
    {
        JointReleased,
        ParentReleased,
        ParentMoved
    };
    struct Case
    {
        int type;
        Parent parent;
        What what;
    };
    std::vector<Case> cases;
    for (int type : {Joint::HingeType, Joint::BallType, Joint::SliderType, Joint::FixedType, Joint::KinematicType})
        for (Parent parent : {World, Static, Hanging})
            for (What what : {JointReleased, ParentReleased, ParentMoved})
            {
                if ((parent == World) != (what == JointReleased)) continue;
                if (parent == World && type == Joint::FixedType) continue;
                if (parent != World && type == Joint::KinematicType) continue;
                cases.push_back(Case{type, parent, what});
            }
    const char* types[] = {"", "hinge", "ball", "slider", "fixed", "", "", "", "", "kinematic"};
    const char* parents[] = {"to the world", "to a static parent", "to a hanging parent"};
    const char* whats[] = {"joint released", "parent released", "parent moved up"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << types[c.type] << " " << parents[c.parent] << ", " << whats[c.what]);
        Fresh();
        std::vector<Pivot*> bodies;
        Entity* holder = nullptr;
        if (c.parent == Static)
            holder = Box(Vec3(0, 12, 0), 0);
        else if (c.parent == Hanging)
        {
            Pivot* upper = Box(Vec3(0, 12, 0), 1);
            Joint::Ball(0, 13, 0, upper);
            holder = upper;
            bodies.push_back(upper);
        }
        Pivot* child = Box(Vec3(0, 10, 0), 1);
        bodies.push_back(child);
        Joint* joint = nullptr;
        switch (c.type)
        {
        case Joint::HingeType: joint = Joint::Hinge(0, 11, 0, 0, 0, 1, child, holder); break;
        case Joint::BallType: joint = Joint::Ball(0, 11, 0, child, holder); break;
        case Joint::SliderType: joint = Joint::Slider(0, 11, 0, 1, 0, 0, child, holder); break;
        case Joint::FixedType: joint = Joint::Fixed(0, 11, 0, child, holder); break;
        case Joint::KinematicType: joint = Joint::Kinematic(0, 10, 0, child); break;
        }
        ASSERT_NE(joint, nullptr);
        ASSERT_TRUE(Sleep(bodies));
        const float before = Y(child);
        switch (c.what)
        {
        case JointReleased: joint->Release(); break;
        case ParentReleased: holder->Release(); break;
        case ParentMoved: holder->SetPosition(0, 15, 0, true); break;
        }
        if (c.what == ParentMoved && c.parent == Hanging)
        {
            // Its own joint pulls the parent back at once: the child only
            // has to take part.
            Steps(1);
            EXPECT_TRUE(child->Active());
            continue;
        }
        Steps(TwoSeconds);
        if (c.what == ParentMoved)
            EXPECT_GT(Y(child), before + 1.0f);
        else
            EXPECT_LT(Y(child), before - 5.0f);
    }
}

// A box set down on a kinematic platform that never moves sleeps as on a
// static floor; moved, the platform wakes it: by a velocity it carries the
// box up with it, by a jump aside it leaves it to fall.
TEST_F(SupportGoneTest, ABoxOnAStillKinematicPlatformSleepsAndWakesWhenItMoves)
{
    for (int move = 0; move < 3; ++move)
    {
        SCOPED_TRACE(move == 0 ? "lifted by a velocity" : move == 1 ? "set aside" : "turned by a spin");
        Fresh();
        Pivot* platform = Platform(Vec3(0, 1, 0), 4);
        Pivot* box = Box(Vec3(0, 1.6f, 0), 1);
        ASSERT_TRUE(Sleep({box}));
        const Vec3 before = box->GetPosition(true);
        if (move == 0)
            platform->SetVelocity(0, 1, 0);
        else if (move == 1)
            platform->SetPosition(10, 1, 0, true);
        else
            platform->SetOmega(0, 0, 0.5f);
        Steps(TwoSeconds);
        const Vec3 after = box->GetPosition(true);
        if (move == 0)
            EXPECT_GT(after.y, before.y + 1.5f);
        else
            EXPECT_GT((after - before).Length(), 0.5f);
    }
}

// A body asleep on a still kinematic platform rides it down, whatever the
// speed and whichever way the platform goes down: by a velocity, straight or
// sideways, or led by PhysicsSetPosition. The platform's contact breaks
// within a step once it goes down faster than about a unit a second: the
// rider was left asleep in the air.
TEST_F(SupportGoneTest, ASleepingRiderFollowsItsPlatformDownAtAnySpeed)
{
    typedef Shape* (*Builder)(float, float, float, float, float, float, float, float, float);
    struct Rider
    {
        const char* name;
        Builder build;
    };
    const Rider riders[] = {{"box", Shape::Box}, {"ball", Shape::Sphere}, {"cylinder", Shape::Cylinder}};
    struct Move
    {
        Vec3 velocity;
        bool led;   // by PhysicsSetPosition, step by step
    };
    const Move moves[] = {{Vec3(0, -0.5f, 0), false}, {Vec3(0, -1.1f, 0), false}, {Vec3(0, -2, 0), false},
                          {Vec3(0, -3, 0), false},    {Vec3(0, -5, 0), false},    {Vec3(2, -1, 0), false},
                          {Vec3(3, -0.5f, 0), false}, {Vec3(0, -3, 0), true},     {Vec3(1, -4, 0), true}};
    for (const Rider& rider : riders)
        for (const Move& move : moves)
        {
            SCOPED_TRACE(testing::Message() << rider.name << " on a platform going " << move.velocity.x << ", "
                                            << move.velocity.y << (move.led ? " led" : ""));
            Fresh();
            Pivot* platform = Platform(Vec3(0, 5, 0), 10);
            Pivot* body = Box(Vec3(0, 5.6f, 0), 1);
            Shape* shape = rider.build(0, 0, 0, 0, 0, 0, 1, 1, 1);
            body->SetShape(shape);
            shape->Release();
            ASSERT_TRUE(Sleep({body}));
            float most = 0;
            for (int step = 0; step < 60; ++step)
            {
                if (move.led)
                    platform->PhysicsSetPosition(
                        platform->GetPhysicsMatrix().GetTranslation() + move.velocity / 60.0f, 1.0f);
                else if (step == 0)
                    platform->SetVelocity(move.velocity);
                Steps(1);
                // Falling free from rest, the rider catches up with the
                // platform within two thirds of a second.
                const float gap = Y(body) - 0.5f - (Y(platform) + 0.1f);
                if (step >= 40) most = std::max(most, std::fabs(gap));
            }
            // The rider stands where the platform was a step ago.
            const float step = std::fabs(move.velocity.y) / 60.0f;
            EXPECT_LT(most, step + 0.02f);
            EXPECT_LT(std::fabs(Y(platform) - (5 + move.velocity.y)), step + 0.01f);
        }
}
