#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "math/math.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physics/simulation.h"
#include "physicsfixture.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    struct Touch
    {
        Entity* entity;
        Entity* other;
        Vec3 position;
        Vec3 normal;
        float speed;
    };

    std::vector<Touch> touches;

    void RecordTouch(Entity* entity, Entity* other, Vec3* position, Vec3* normal, float speed)
    {
        touches.push_back(Touch{entity, other, *position, *normal, speed});
    }

    void Watch(Entity* entity)
    {
        entity->AddHook(Entity::CollisionHook, reinterpret_cast<Object::HookFunction>(reinterpret_cast<void (*)()>(&RecordTouch)));
    }

    class SimulationTest : public PhysicsTest
    {
    protected:
        void SetUp() override
        {
            PhysicsTest::SetUp();
            touches.clear();
        }

        Pivot* Floor()
        {
            Pivot* floor = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 20, 1, 20);
            floor->SetShape(shape);
            shape->Release();
            floor->SetPosition(0, -0.5f, 0);
            floor->SetCollisionType(Collision::Scene);
            return floor;
        }

        Pivot* Box(float x, float y, float z)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box();
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(x, y, z);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);   // pivots collide with nothing by default
            return box;
        }

        // The ramp with its friction.
        Ramp TiltedRamp(float angle, const Vec2& friction)
        {
            const Ramp ramp = PhysicsTest::TiltedRamp(angle);
            ramp.slab->SetFriction(friction.x, friction.y);
            return ramp;
        }
    };
}

TEST(SimulationSteps, CountsWholeStepsAndCarriesTheRest)
{
    struct Case
    {
        double elapsed;
        int steps;
        double remainder;
    };
    const Case cases[] = {{50, 3, 0}, {33, 1, 16.333333333333332}, {16, 0, 16}, {1000, 59, 16.66666666666663}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        double remainder = -1;
        EXPECT_EQ(Simulation::CountSteps(c.elapsed, remainder), c.steps) << c.elapsed;
        EXPECT_NEAR(remainder, c.remainder, 1e-9) << c.elapsed;
    }
}

TEST_F(SimulationTest, AFrameOfOneSecondRunsFiftyNineSteps)
{
    world->Update();   // starts the clock
    Frame(1000);
    EXPECT_EQ(world->simulation->stepcount, 58);   // counts from -1
    Frame(1);
    EXPECT_EQ(world->simulation->stepcount, 59);
    Frame(50);
    EXPECT_EQ(world->simulation->stepcount, 62);
}

// A world made after others, the game's clock further on, steps as the
// first did, frame by frame, and ends bit for bit where it did. Counted on the
// game clock in doubles, the rest carried from frame to frame, the 16 ms
// frame took no step or one by how far the clock had run (0 and 2 steps at
// 4.5 s, 1 and 1 at 36 s), so a push between frames came a step earlier or
// later and the same case ended elsewhere after other worlds had run.
TEST_F(SimulationTest, AWorldMadeAfterOthersStepsAsTheFirstDid)
{
    std::vector<float> first;
    std::vector<int> firststeps;
    for (int wait : {0, 4500, 31834, 36334, 250001})
    {
        SCOPED_TRACE(testing::Message() << "made " << wait << " ms on");
        // Another world runs meanwhile, and goes.
        world->Release();
        world = World::Create();
        Box(0, 3, 0);
        Frame(wait);
        world->Release();
        world = World::Create();
        Floor();
        Pivot* box = Box(0, 3, 0);
        world->Update();
        std::vector<int> steps;
        for (int frame = 0; frame < 60; ++frame)
        {
            // Knocked aside between two frames.
            if (frame == 5) box->SetVelocity(2, 0, 1);
            Frame(frame % 3 == 2 ? 16 : 17);
            steps.push_back(world->simulation->stepcount);
        }
        const Vec3 at = box->GetPosition(true), speed = box->GetVelocity(true);
        const std::vector<float> seen = {at.x, at.y, at.z, speed.x, speed.y, speed.z};
        if (firststeps.empty()) firststeps = steps;
        EXPECT_EQ(steps, firststeps);
        if (first.empty()) first = seen;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], first[i]) << "coordinate " << i;
    }
}

TEST_F(SimulationTest, ABoxFallsOntoTheFloorTouchesItAndSleeps)
{
    Pivot* floor = Floor();
    Pivot* box = Box(0, 3, 0);
    Watch(box);
    Watch(floor);
    world->Update();
    int frames = 0;
    while (box->Active() && frames < 1200)
    {
        Steps(1);
        ++frames;
    }
    EXPECT_FALSE(box->Active());
    EXPECT_NEAR(box->GetPosition(true).y, 0.5f, 0.05f);
    ASSERT_FALSE(touches.empty());
    const Touch& first = touches.front();
    EXPECT_TRUE((first.entity == box && first.other == floor) || (first.entity == floor && first.other == box));
    // The box's hooks see the normal pointing up, away from the floor.
    for (const Touch& t : touches)
    {
        if (t.entity == box)
        {
            EXPECT_GT(t.normal.y, 0.9f);
        }
    }
    bool fast = false;
    for (const Touch& t : touches) fast = fast || t.speed > 5.0f;
    EXPECT_TRUE(fast);
    EXPECT_GT(world->simulation->stepcount, 60);
}

// Bodies asleep on a static floor (a box, or a mesh that is costly to
// meet) are left alone until something wakes them: no contact is sought
// or reported for them, step after step.
TEST_F(SimulationTest, BodiesAsleepOnAStaticFloorCostNoContactsUntilWoken)
{
    for (const bool mesh : {false, true})
    {
        SCOPED_TRACE(mesh ? "mesh floor" : "box floor");
        world->Release();
        world = World::Create();
        touches.clear();
        Pivot* floor = Floor();
        if (mesh)
        {
            Shape* slab = GridSlab(10, 0.0f);
            floor->SetShape(slab);
            slab->Release();
            floor->SetPosition(0, 0, 0);
        }
        Pivot* box = Box(0.3f, 0.5f, 0.7f);
        Watch(box);
        world->Update();
        int frames = 0;
        while (box->Active() && frames < 600)
        {
            Steps(1);
            ++frames;
        }
        ASSERT_FALSE(box->Active());
        touches.clear();
        Steps(60);
        EXPECT_FALSE(box->Active());
        EXPECT_TRUE(touches.empty());
        box->AddForce(Vec3(0, 1, 0));
        Steps(1);
        EXPECT_FALSE(touches.empty());
    }
}

// A floor moved by a script wakes what sleeps on it; a walker moved by its
// controller on every step (a body without mass as well) wakes nothing, and
// a box asleep beside it stays asleep.
TEST_F(SimulationTest, AMovedFloorWakesWhatSleepsOnItAndAWalkerWakesNothing)
{
    Pivot* floor = Floor();
    Pivot* box = Box(0, 0.5f, 0);
    Pivot* beside = Box(4, 0.5f, 0);
    Pivot* walker = Pivot::Create();
    walker->SetPosition(4, 0, 1.6f);
    walker->SetMass(1);
    walker->SetPhysicsMode(Entity::CharacterPhysics);
    world->Update();
    int frames = 0;
    while ((box->Active() || beside->Active()) && frames < 600)
    {
        walker->SetInput(float(frames * 3), 0.5f);
        Steps(1);
        ++frames;
    }
    ASSERT_FALSE(box->Active());
    ASSERT_FALSE(beside->Active());
    for (int i = 0; i < 30; ++i)
    {
        walker->SetInput(float(i * 3), 0.5f);
        Steps(1);
    }
    EXPECT_FALSE(beside->Active());
    floor->SetPosition(0, -2.5f, 0);
    EXPECT_TRUE(box->Active());
    Steps(120);
    EXPECT_NEAR(box->GetPosition(true).y, -1.5f, 0.05f);
}

// A tower of ten boxes dropped onto the floor comes to rest where it stands
// and falls asleep, instead of rocking and walking sideways until it topples.
TEST_F(SimulationTest, ATowerOfBoxesSettlesInPlaceAndSleeps)
{
    Floor();
    std::vector<Pivot*> tower;
    for (int i = 0; i < 10; ++i) tower.push_back(Box(0, 0.6f + float(i) * 1.05f, 0));
    world->Update();
    const auto awake = [&] {
        for (Pivot* box : tower)
            if (box->Active()) return true;
        return false;
    };
    int frames = 0;
    while (awake() && frames < 600)
    {
        Steps(1);
        ++frames;
    }
    EXPECT_FALSE(awake());
    EXPECT_LT(frames, 360);
    for (size_t i = 0; i < tower.size(); ++i)
    {
        const Vec3 at = tower[i]->GetPosition(true);
        EXPECT_NEAR(at.x, 0.0f, 0.03f) << "box " << i;
        EXPECT_NEAR(at.z, 0.0f, 0.03f) << "box " << i;
        EXPECT_NEAR(at.y, 0.5f + float(i), 0.05f) << "box " << i;
    }
}

TEST_F(SimulationTest, TriggerPairsPassThroughAndAreReported)
{
    Pivot* floor = Floor();
    floor->SetCollisionType(Collision::Trigger);
    Pivot* box = Box(0, 2, 0);
    box->SetCollisionType(Collision::Character + 5);   // a type of its own
    PhysicsDriver::GetCurrent()->SetCollisionResponse(Collision::Trigger, Collision::Character + 5, Collision::Trigger);
    Watch(box);
    world->Update();
    Steps(90);
    EXPECT_LT(box->GetPosition(true).y, -3.0f);
    ASSERT_FALSE(touches.empty());
    EXPECT_EQ(touches.front().other, floor);
    EXPECT_EQ(touches.front().normal, Vec3(0, 0, 0));
    EXPECT_EQ(touches.front().speed, 0.0f);
    PhysicsDriver::GetCurrent()->SetCollisionResponse(Collision::Trigger, Collision::Character + 5, 0);
}

TEST_F(SimulationTest, PairsWithoutAResponsePassWithoutContacts)
{
    Pivot* floor = Floor();
    Pivot* box = Box(0, 2, 0);
    box->SetCollisionType(Collision::Debris);
    floor->SetCollisionType(Collision::Character + 6);
    Watch(box);
    world->Update();
    Steps(90);
    EXPECT_LT(box->GetPosition(true).y, -3.0f);
    EXPECT_TRUE(touches.empty());
}

TEST_F(SimulationTest, TwoFreshWorldsStepTheSameWay)
{
    // Compared step for step: frames of at most 17 ms run one step at most.
    auto run = [&]() {
        std::vector<Pivot*> boxes;
        Floor();
        for (int i = 0; i < 20; ++i) boxes.push_back(Box(float(i % 3) * 0.4f, 1.0f + float(i) * 1.1f, float(i % 2) * 0.3f));
        boxes[0]->SetRotation(10, 20, 30);
        world->Update();
        while (world->simulation->stepcount < 599) Frame(17);
        std::vector<float> state;
        for (Pivot* box : boxes)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) state.push_back(box->body->matrix[r][c]);
        return state;
    };
    const std::vector<float> first = run();
    world->Release();
    world = World::Create();
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << i;
}

// A pile steps the same to the last bit in a fresh world, in a world cleared
// of a pile that stepped before it (a level loaded after another), and in a
// fresh world whose bodies lie elsewhere in memory: nothing it computes
// hangs on what the world held before or on where its bodies and contacts
// are allocated.
TEST_F(SimulationTest, APileStepsAlikeInAFreshWorldAClearedOneAndWhereverItLies)
{
    auto run = [&]() {
        Floor();
        std::vector<Pivot*> pile;
        for (int i = 0; i < 40; ++i)
        {
            Shape* shape = nullptr;
            switch (i % 5)
            {
            case 0: shape = Shape::Box(); break;
            case 1: shape = Shape::Sphere(); break;
            case 2: shape = Shape::Capsule(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); break;
            case 3: shape = Shape::Cylinder(); break;
            default: shape = Shape::Cone(); break;
            }
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            body->SetPosition(float(i % 4) * 1.1f - 1.6f, 1.0f + float(i / 4) * 1.2f, float((i / 2) % 3) * 1.1f - 1.1f);
            body->SetRotation(float(i * 7 % 40), float(i * 13 % 90), float(i * 3 % 30));
            body->SetMass(i % 7 == 0 ? 20.0f : 1.0f + float(i % 3));
            body->SetCollisionType(Collision::Prop);
            pile.push_back(body);
        }
        // Frames of 17 ms run one step at most: the same steps however the
        // world's clock stood.
        const int start = world->simulation->stepcount;
        while (world->simulation->stepcount - start < 240) Frame(17);
        std::vector<float> state;
        for (Pivot* body : pile)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) state.push_back(body->body->matrix[r][c]);
        return state;
    };
    const std::vector<float> fresh = run();
    world->Clear();
    const std::vector<float> cleared = run();
    // Blocks of many sizes, every other one freed, last first: the next
    // world's bodies, shapes and contacts land elsewhere.
    std::vector<std::unique_ptr<char[]>> filler;
    for (int i = 0; i < 3000; ++i) filler.emplace_back(new char[size_t(16 + (i * 37) % 1500)]);
    for (size_t i = filler.size(); i-- > 0;)
        if (i % 2 == 0) filler[i].reset();
    world->Release();
    world = World::Create();
    const std::vector<float> elsewhere = run();
    ASSERT_EQ(fresh.size(), cleared.size());
    ASSERT_EQ(fresh.size(), elsewhere.size());
    int apart = 0, moved = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        apart += cleared[i] != fresh[i];
        moved += elsewhere[i] != fresh[i];
    }
    EXPECT_EQ(apart, 0) << "numbers that differ in the cleared world";
    EXPECT_EQ(moved, 0) << "numbers that differ with the bodies elsewhere";
}

// A contact grips with the smaller static friction of its two bodies while
// it sticks and the smaller kinetic one once it slides: a box rests on a
// ramp its static grip holds and slides down a steeper one at
// g (sin a - kinetic cos a).
TEST_F(SimulationTest, ARampHoldsWhatStaticFrictionGripsAndTheRestSlidesOnKineticFriction)
{
    struct Case
    {
        float angle;
        Vec2 ramp;   // static, kinetic
        Vec2 box;
        bool slides;
    };
    const Vec2 standard(0.9f, 0.5f);
    const Vec2 slippery(0.5f, 0.2f);
    const Case cases[] = {{30, standard, standard, false}, {45, standard, standard, true},
                          {25, standard, slippery, false}, {30, standard, slippery, true},
                          {30, slippery, standard, true}};
    for (const Case& c : cases)
    {
        const Ramp ramp = TiltedRamp(c.angle, c.ramp);
        const Vec3& up = ramp.up;
        const Vec3& down = ramp.down;
        // Resting on the ramp from the start, high up its slope.
        Pivot* box = Box(0, 0, 0);
        box->SetRotation(0, 0, c.angle);
        const Vec3 start = up - down * 15.0f;
        box->SetPosition(start.x, start.y, start.z);
        box->SetFriction(c.box.x, c.box.y);
        world->Update();
        Steps(30);
        const float early = box->GetVelocity(true).Dot(down);
        Steps(60);   // one second
        const float late = box->GetVelocity(true).Dot(down);
        const float slid = (box->GetPosition(true) - start).Dot(down);
        const float g = world->GetGravity().Length();
        const float a = Math::Radians(c.angle);
        if (!c.slides)
        {
            EXPECT_LT(std::fabs(slid), 0.01f) << c.angle << " " << c.box.x;
            continue;
        }
        const float rate = g * (std::sin(a) - std::min(c.ramp.y, c.box.y) * std::cos(a));
        EXPECT_NEAR(late - early, rate, rate * 0.02f) << c.angle << " " << c.box.x;
    }
}

// A box let go on a ramp, touching it or a little above, comes to rest where
// it lands wherever the smaller static friction grips (a slope up to atan 0.9
// for two default bodies, up to atan 0.5 for a box of static friction 0.5),
// whatever speed it lands with and though the landing lifts it for a step or
// two; beyond, it slides on the kinetic friction. Kicked down the slope once
// it rests, it slides on the kinetic friction as well.
TEST_F(SimulationTest, ABoxLetGoOnARampHoldsWhereStaticFrictionGripsWhateverSpeedItLandsWith)
{
    struct Case
    {
        float angle;
        Vec2 box;   // static, kinetic
        bool slides;
        float highest;   // the highest it is let go from
        float kick;      // its speed down the slope once it rests
    };
    const Vec2 standard(0.9f, 0.5f);
    const Vec2 slippery(0.5f, 0.2f);
    std::vector<Case> cases;
    for (int angle = 25; angle <= 41; ++angle) cases.push_back(Case{float(angle), standard, false, 0.05f, 0});
    for (int angle : {43, 46}) cases.push_back(Case{float(angle), standard, true, 0.05f, 0});
    for (int angle : {15, 20, 22, 24, 25}) cases.push_back(Case{float(angle), slippery, false, 0.05f, 0});
    // Half a degree under its static angle, the box's grip has a hundredth
    // of its weight to spare: a landing from higher may start it sliding.
    cases.push_back(Case{26, slippery, false, 0.01f, 0});
    for (int angle : {28, 32}) cases.push_back(Case{float(angle), slippery, true, 0.05f, 0});
    cases.push_back(Case{35, standard, true, 0.01f, 2});
    cases.push_back(Case{22, slippery, true, 0.01f, 2});
    for (const Case& c : cases)
        for (float gap : {0.0f, 0.001f, 0.01f, 0.05f})
        {
            if (gap > c.highest) continue;
            SCOPED_TRACE(testing::Message() << c.angle << " degrees, static " << c.box.x << ", let go " << gap
                                            << " above, kicked " << c.kick);
            const Ramp ramp = TiltedRamp(c.angle, standard);
            Pivot* box = Box(0, 0, 0);
            box->SetRotation(0, 0, c.angle);
            const Vec3 start = ramp.up * (1.0f + gap) - ramp.down * 15.0f;
            box->SetPosition(start.x, start.y, start.z);
            box->SetFriction(c.box.x, c.box.y);
            world->Update();
            Steps(30);
            if (c.kick > 0)
            {
                const Vec3 kick = ramp.down * c.kick;
                box->SetVelocity(kick.x, kick.y, kick.z);
            }
            // Half-second marks down the slope.
            float at[3];
            for (float& slid : at)
            {
                Steps(30);
                slid = (box->GetPosition(true) - start).Dot(ramp.down);
            }
            if (!c.slides)
            {
                // At rest, a little further down than it was let go: it falls
                // straight down, and bounces.
                EXPECT_LT(std::fabs(box->GetVelocity(true).Dot(ramp.down)), 0.02f);
                EXPECT_LT(at[2], 0.2f);
                continue;
            }
            // How much faster it went in the last half second than in the
            // one before, from where it was: the box hops on its edges as it
            // slides, which its speed at any one step shows more than its way.
            const float a = Math::Radians(c.angle);
            const float rate = world->GetGravity().Length() * (std::sin(a) - c.box.y * std::cos(a));
            EXPECT_NEAR((at[2] - 2.0f * at[1] + at[0]) / 0.25f, rate, rate * 0.03f);
        }
}

TEST_F(SimulationTest, PicksAndBoundsSeeTheShape)
{
    Pivot* floor = Floor();
    const AABB box = floor->GetAABB();
    EXPECT_NEAR(box.min.x, -10.0f, 0.1f);
    EXPECT_NEAR(box.max.y, 0.0f, 0.1f);
    EXPECT_TRUE(floor->GetShape() != nullptr);
    EXPECT_EQ(floor->GetPhysicsMatrix().GetTranslation(), Vec3(0, -0.5f, 0));
}

TEST_F(SimulationTest, ForcesAndVelocitiesReachTheBody)
{
    Pivot* box = Box(0, 10, 0);
    box->SetGravityMode(false);
    world->Update();
    box->SetVelocity(1, 0, 0);
    Steps(60);
    EXPECT_NEAR(box->GetPosition(true).x, 1.0f, 0.05f);
    EXPECT_NEAR(box->GetPosition(true).y, 10.0f, 0.01f);
    box->SetVelocity(0, 0, 0);
    box->AddForce(0, 60, 0);   // one step of 60 N on 1 kg: 1 unit/s
    Steps(1);
    EXPECT_NEAR(box->GetVelocity().y, 1.0f, 0.01f);
    box->SetFriction(0.1f, 0.2f);
    EXPECT_FLOAT_EQ(box->body->GetFriction().x, 0.1f);
    EXPECT_FLOAT_EQ(box->body->GetFriction().y, 0.2f);
    box->SetElasticity(0.8f);
    EXPECT_FLOAT_EQ(box->GetElasticity(), 0.8f);
}

// A value that is no number never reaches a body: a velocity, a spin, a
// force, a torque or a place of NaN or infinity is refused with its line, and
// the boxes leaning on the one it was meant for stand where they stood.
TEST_F(SimulationTest, NumbersThatAreNoneNeverReachABody)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* line;
        std::function<void(Pivot*)> hand;
    };
    const Case cases[] = {
        {"Error: Body velocity out of range.", [nan](Pivot* box) { box->SetVelocity(nan, nan, nan); }},
        {"Error: Body omega out of range.", [inf](Pivot* box) { box->SetOmega(0, inf, 0); }},
        {"Error: Body force out of range.", [nan](Pivot* box) { box->AddForce(nan, 0, 0); }},
        {"Error: Body torque out of range.", [inf](Pivot* box) { box->AddTorque(-inf, 0, 0); }},
        {"Error: Body force out of range.", [nan](Pivot* box) { box->AddPointForce(1, 0, 0, nan, 0, 0); }},
        {"Error: Body matrix out of range.", [nan](Pivot* box) { box->SetPosition(nan, nan, nan); }},
        {"Error: Body matrix out of range.", [nan](Pivot* box) { box->SetRotation(0, nan, 0); }},
    };
    Floor();
    std::vector<Pivot*> row;
    for (int i = 0; i < 3; ++i) row.push_back(Box(float(i), 0.5f, 0));
    Steps(30);
    std::vector<Vec3> rest;
    for (Pivot* box : row) rest.push_back(box->body->matrix.GetTranslation());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        PrintedLines().clear();
        c.hand(row[1]);
        EXPECT_NE(Printed().find(std::string(c.line) + "\n"), std::string::npos) << Printed();
        Steps(20);
        for (size_t i = 0; i < row.size(); ++i)
        {
            const Vec3 at = row[i]->body->matrix.GetTranslation();
            EXPECT_NEAR(at.x, rest[i].x, 0.05f) << "box " << i;
            EXPECT_NEAR(at.y, rest[i].y, 0.05f) << "box " << i;
        }
        // A place refused leaves the entity off its body: it goes back.
        row[1]->SetPosition(rest[1], true);
        row[1]->SetRotation(0, 0, 0, true);
    }
}

// Leaving the body modes keeps the body's mass: a falling body set to mode 0
// falls on, and a mass set in mode 0 reaches the body. A character's body is
// the exception: its controller carries the entity, so the body stays
// massless until the mode changes again.
TEST_F(SimulationTest, ModeZeroKeepsTheBodysMassAndACharactersBodyHasNone)
{
    Pivot* box = Box(0, 50, 0);
    world->Update();
    Steps(30);
    box->SetPhysicsMode(0);
    ASSERT_NE(box->body, nullptr);
    EXPECT_FLOAT_EQ(box->body->mass, 1.0f);
    const float before = box->GetPhysicsMatrix().GetTranslation().y;
    const float speed = box->body->GetVelocity().y;
    Steps(30);
    // Falling on as it fell: half a second more of g, and of the way that
    // gives (within a step's travel).
    const float way = speed * 0.5f - 0.5f * 25.0f * 0.25f;
    EXPECT_NEAR(box->GetPhysicsMatrix().GetTranslation().y - before, way, (12.5f - speed) / 60.0f);
    EXPECT_NEAR(box->body->GetVelocity().y, speed - 12.5f, 0.01f);
    struct Case
    {
        int mode;
        float asked;
        float body;
    };
    for (const Case& c : {Case{0, 3.0f, 3.0f}, Case{Entity::CharacterPhysics, 2.0f, 0.0f},
                          Case{Entity::KinematicPhysics, 4.0f, 4.0f}, Case{0, 5.0f, 5.0f},
                          Case{Entity::RigidBodyPhysics, 6.0f, 6.0f}})
    {
        SCOPED_TRACE(c.mode);
        box->SetPhysicsMode(c.mode);
        box->SetMass(c.asked);
        EXPECT_FLOAT_EQ(box->GetMass(), c.asked);
        EXPECT_FLOAT_EQ(box->body->mass, c.body);
    }
    // Out of character mode, the body takes the entity's mass back.
    box->SetPhysicsMode(Entity::CharacterPhysics);
    box->SetMass(7);
    box->SetPhysicsMode(0);
    EXPECT_FLOAT_EQ(box->body->mass, 7.0f);
}
