#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "math/transform.h"
#include "physics/charactercontroller.h"
#include "physics/collision.h"
#include "physics/joint.h"
#include "physics/vehicle.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/actor.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class CharacterTest : public PhysicsTest
    {
    protected:
        void SetUp() override
        {
            PhysicsTest::SetUp();
            Block(0, -0.5f, 0, 40, 1, 40);
        }

        // A scene box: centre, size and a pitch.
        Pivot* Block(float x, float y, float z, float w, float h, float d, float pitch = 0.0f)
        {
            Pivot* block = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, w, h, d);
            block->SetShape(shape);
            shape->Release();
            block->SetPosition(x, y, z);
            block->SetRotation(pitch, 0, 0);
            block->SetCollisionType(Collision::Scene);
            return block;
        }

        Pivot* Character(float x, float z)
        {
            Pivot* character = Pivot::Create();
            character->SetPosition(x, 0, z);
            character->SetMass(1);
            character->SetPhysicsMode(Entity::CharacterPhysics);
            return character;
        }

        // Frames of input (heading 0 walks along +z); the highest point reached.
        float Walk(Entity* character, int steps, float move, bool crouch = false)
        {
            float top = character->GetPosition(true).y;
            for (int i = 0; i < steps; ++i)
            {
                character->SetInput(0, move, 0, 0, crouch);
                Steps(1);
                top = std::max(top, character->GetPosition(true).y);
            }
            return top;
        }
    };
}

TEST_F(CharacterTest, CharacterModeMakesAndReleasesTheController)
{
    Pivot* character = Character(0, 0);
    CharacterController* controller = character->charactercontroller;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetClassName(), "CharacterController");
    EXPECT_EQ(character->GetCollisionType(), Collision::Character);
    EXPECT_EQ(world->charactercontrollers.size(), 1u);
    EXPECT_FLOAT_EQ(controller->GetCurrentHeight(), 1.8f);
    character->SetPhysicsMode(Entity::RigidBodyPhysics);
    EXPECT_EQ(character->charactercontroller, nullptr);
    EXPECT_TRUE(world->charactercontrollers.empty());
    EXPECT_FALSE(character->GetAirborne());
    character->SetPhysicsMode(Entity::CharacterPhysics);
    ASSERT_NE(character->charactercontroller, nullptr);
    character->Release();
    EXPECT_TRUE(world->charactercontrollers.empty());
}

// The controller gives the entity its cylinder; back in rigid-body mode the
// entity has the shape it had, and its body collides with that shape.
TEST_F(CharacterTest, LeavingCharacterModeGivesBackTheEntitysShape)
{
    Pivot* crate = Block(0, 2, 0, 4, 1, 4);
    Shape* own = crate->GetShape();
    crate->SetMass(1);
    crate->SetCollisionType(Collision::Prop);
    crate->SetPhysicsMode(Entity::CharacterPhysics);
    EXPECT_NE(crate->GetShape(), own);
    Steps(2);
    crate->SetPhysicsMode(Entity::RigidBodyPhysics);
    EXPECT_EQ(crate->GetShape(), own);
    Steps(90);
    // Flat on the floor, not tipped over as a thin cylinder.
    EXPECT_NEAR(crate->GetPosition(true).y, 0.5f, 0.02f);
    EXPECT_NEAR(crate->GetRotation(true).x, 0.0f, 1.0f);
    EXPECT_NEAR(crate->GetRotation(true).z, 0.0f, 1.0f);
    // A shape a script gave the character is the one it keeps.
    Shape* ball = Shape::Sphere();
    crate->SetPhysicsMode(Entity::CharacterPhysics);
    crate->SetShape(ball);
    crate->SetPhysicsMode(Entity::RigidBodyPhysics);
    EXPECT_EQ(crate->GetShape(), ball);
    ball->Release();
}

TEST_F(CharacterTest, StandingStillOnTheFloorFallsAsleep)
{
    Pivot* character = Character(0, 0);
    Steps(3);
    CharacterController* controller = character->charactercontroller;
    EXPECT_TRUE(controller->asleep);
    EXPECT_FALSE(character->GetAirborne());
    EXPECT_NEAR(character->GetPosition(true).y, 0.0f, 0.01f);
    // A small input wakes nothing; a real one does.
    character->SetInput(0, 0.005f);
    EXPECT_TRUE(controller->asleep);
    character->SetInput(0, 2);
    EXPECT_FALSE(controller->asleep);
}

namespace
{
    // Gives up its own character as it wakes.
    class WakingQuitter : public Actor
    {
    public:
        void Wake() override { entity->SetPhysicsMode(Entity::RigidBodyPhysics); }
    };
}

// A character whose waking ends its own character is gone when the wake
// returns, whichever call woke it.
TEST_F(CharacterTest, ACharacterMayEndItselfAsItWakes)
{
    const std::vector<std::pair<const char*, std::function<void(Pivot*)>>> wakers = {
        {"AddForce", [](Pivot* c) { c->AddForce(Vec3(0, 10, 0)); }},
        {"SetInput", [](Pivot* c) { c->SetInput(0, 2); }},
        {"GoToPoint", [](Pivot* c) { c->GoToPoint(Vec3(0, 0, 5), 3.0f, 8.0f); }},
    };
    float x = 0;
    for (const auto& waker : wakers)
    {
        SCOPED_TRACE(waker.first);
        Pivot* character = Character(x, 0);
        x += 4;
        Steps(3);
        ASSERT_TRUE(character->charactercontroller->asleep);
        character->SetActor(new WakingQuitter());
        waker.second(character);
        EXPECT_EQ(character->charactercontroller, nullptr);
        EXPECT_EQ(character->physicsmode, Entity::RigidBodyPhysics);
        character->SetActor(nullptr);
    }
}

TEST_F(CharacterTest, WalksWhereItFacesAndStaysOnTheFloor)
{
    Pivot* character = Character(0, 0);
    Walk(character, 60, 3);
    const Vec3 p = character->GetPosition(true);
    EXPECT_GT(p.z, 1.5f);
    EXPECT_NEAR(p.x, 0.0f, 0.01f);
    EXPECT_NEAR(p.y, 0.0f, 0.02f);
    EXPECT_GT(character->GetVelocity().z, 2.5f);
    // Turned a quarter, it walks along x.
    for (int i = 0; i < 60; ++i)
    {
        character->SetInput(90, 3);
        Steps(1);
    }
    EXPECT_GT(character->GetPosition(true).x, 1.5f);
}

TEST_F(CharacterTest, ClimbsALedgeOfHalfAUnit)
{
    Block(0, 0.25f, 5, 4, 0.5f, 4);
    Pivot* character = Character(0, 0);
    Walk(character, 100, 3);
    const Vec3 p = character->GetPosition(true);
    EXPECT_GT(p.z, 3.5f);
    EXPECT_NEAR(p.y, 0.5f, 0.02f);
    EXPECT_FALSE(character->GetAirborne());
}

// Dropped onto a platform, a character lands on its top while its foot's
// flat bottom is over the top's flat (even with its centre past the edge),
// and on the floor beside it once only the rounded rim of its foot or
// nothing at all is over the edge; a turned platform holds it too.
TEST_F(CharacterTest, LandsOnAPlatformWhileItsFootIsOverTheTop)
{
    Block(0, 0.2f, 0, 4, 0.4f, 4);
    Block(0, 0.2f, 10, 4, 0.4f, 4, 5.0f);
    struct Case
    {
        float x, z;
        float ground;
        float within;
    };
    const Case cases[] = {
        {1.0f, -1.2f, 0.4f, 0.01f},  // well inside
        {2.2f, 0.0f, 0.4f, 0.01f},   // centre past the edge, the foot's flat still over the top
        {2.6f, 1.2f, 0.0f, 0.01f},   // clear of the edge: down to the floor
        {-2.355f, 0.0f, 0.0f, 0.01f}, // only the rounded rim of the foot over the edge: off it
        {0.0f, 10.0f, 0.4f, 0.05f},  // a turned top, met by the library's sweep
    };
    std::vector<Pivot*> characters;
    for (const Case& c : cases)
    {
        Pivot* character = Pivot::Create();
        character->SetPosition(c.x, 1.5f, c.z);
        character->SetMass(1);
        character->SetPhysicsMode(Entity::CharacterPhysics);
        characters.push_back(character);
    }
    Steps(120);
    for (size_t i = 0; i < characters.size(); ++i)
    {
        const Vec3 p = characters[i]->GetPosition(true);
        EXPECT_NEAR(p.y, cases[i].ground, cases[i].within) << "case " << i;
        EXPECT_NEAR(p.x, cases[i].x, 0.01f) << "case " << i;
        EXPECT_FALSE(characters[i]->GetAirborne()) << "case " << i;
    }
}

TEST_F(CharacterTest, RefusesASlopeOf50Degrees)
{
    // A ramp rising along +z at 50 degrees.
    Block(0, 0, 4, 4, 0.2f, 8, -50);
    Pivot* character = Character(0, -2);
    EXPECT_LT(Walk(character, 240, 3), 0.6f);
    EXPECT_LT(character->GetPosition(true).z, 4.5f);
    // The same walk climbs a gentle one.
    Pivot* second = Character(10, -2);
    Block(10, 0, 4, 4, 0.2f, 8, -20);
    EXPECT_GT(Walk(second, 240, 3), 1.2f);
}

TEST_F(CharacterTest, JumpsOnceAndLands)
{
    Pivot* character = Character(0, 0);
    Steps(3);
    character->SetInput(0, 0, 0, 8);
    float top = 0.0f;
    bool airborne = false;
    for (int i = 0; i < 90; ++i)
    {
        Steps(1);
        top = std::max(top, character->GetPosition(true).y);
        airborne = airborne || character->GetAirborne();
    }
    EXPECT_TRUE(airborne);
    EXPECT_GT(top, 0.8f);
    EXPECT_NEAR(character->GetPosition(true).y, 0.0f, 0.02f);
    EXPECT_FALSE(character->GetAirborne());
}

TEST_F(CharacterTest, CrouchesUnderALowCeilingWhereStandingIsStopped)
{
    // A beam whose underside is 1.5 above the floor.
    Block(0, 2.0f, 4, 6, 1, 2);
    Block(10, 2.0f, 4, 6, 1, 2);
    Pivot* standing = Character(0, 0);
    Walk(standing, 150, 3);
    EXPECT_LT(standing->GetPosition(true).z, 3.0f);
    Pivot* crouching = Character(10, 0);
    Walk(crouching, 150, 3, true);
    EXPECT_TRUE(crouching->GetCrouched());
    EXPECT_GT(crouching->GetPosition(true).z, 5.5f);
    EXPECT_NEAR(crouching->GetPosition(true).y, 0.0f, 0.02f);
    EXPECT_FLOAT_EQ(crouching->charactercontroller->GetCurrentHeight(), 1.2f);
}

TEST_F(CharacterTest, WithoutMassItNeverMoves)
{
    Pivot* character = Character(0, 0);
    character->SetMass(0);
    Walk(character, 30, 3);
    EXPECT_NEAR(character->GetPosition(true).z, 0.0f, 1e-5f);
}

TEST_F(CharacterTest, NavigationRequestsAnswerFalseWithoutANavigationLayer)
{
    Pivot* character = Character(0, 0);
    Pivot* other = Pivot::Create();
    EXPECT_FALSE(character->GoToPoint(5, 0, 5));
    EXPECT_FALSE(character->Follow(other));
    EXPECT_FALSE(character->Follow(nullptr));
    character->Stop();
    other->SetMass(1);
    EXPECT_FALSE(other->GoToPoint(Vec3(1, 0, 1)));
}

TEST_F(CharacterTest, TwoCharactersPushEachOtherApart)
{
    Pivot* a = Character(0, 0);
    Pivot* b = Character(0.3f, 0);
    Steps(30);
    const float gap = (a->GetPosition(true) - b->GetPosition(true)).Length();
    EXPECT_GT(gap, 0.75f);
}

TEST_F(CharacterTest, APlacedCharacterStaysWhereItWasPut)
{
    Pivot* character = Character(0, 0);
    Steps(3);
    character->SetPosition(5, 0, 5);
    Steps(3);
    const Vec3 p = character->GetPosition(true);
    EXPECT_NEAR(p.x, 5.0f, 0.01f);
    EXPECT_NEAR(p.z, 5.0f, 0.01f);
    character->SetRotation(0, 90, 0);
    EXPECT_FLOAT_EQ(character->charactercontroller->angle, 90.0f);
    character->SetCharacterControllerAngle(30);
    EXPECT_FLOAT_EQ(character->GetCharacterControllerAngle(), 30.0f);
}

TEST_F(CharacterTest, ForcesAndVelocitiesGoToTheController)
{
    Pivot* character = Character(0, 0);
    Steps(3);
    character->AddForce(Vec3(0, 10, 0));
    EXPECT_FALSE(character->charactercontroller->asleep);
    Steps(1);
    EXPECT_GT(character->charactercontroller->matrix.GetTranslation().y, 0.05f);
    character->SetVelocity(Vec3(1, 2, 3), false);
    EXPECT_FLOAT_EQ(character->GetVelocity().z, 3.0f);
}

TEST_F(CharacterTest, TheWorldGoesWithItsCharactersJointsAndVehicles)
{
    // The world releases every entity whatever holds it; the links between
    // them must come apart in any order.
    Character(0, 0);
    Pivot* box = Pivot::Create();
    Shape* shape = Shape::Box();
    box->SetShape(shape);
    shape->Release();
    box->SetMass(1);
    box->SetPosition(0, 2, 0);
    ASSERT_NE(Joint::Ball(0, 3, 0, box), nullptr);
    Pivot* chassis = Pivot::Create();
    Shape* body = Shape::Box(0, 0, 0, 0, 0, 0, 2, 1, 4);
    chassis->SetShape(body);
    body->Release();
    chassis->SetMass(100);
    chassis->SetPosition(5, 1.2f, 5);
    Vehicle* car = Vehicle::Create(chassis);
    ASSERT_NE(car, nullptr);
    car->AddTire(1, -0.3f, 1, 10, 0.5f, 0.3f, true, 200, 2000, 0.5f);
    car->AddTire(-1, -0.3f, 1, 10, 0.5f, 0.3f, true, 200, 2000, 0.5f);
    car->AddAxle(0, 1);
    ASSERT_TRUE(car->Build());
    Steps(5);
    world->Release();
    world = nullptr;
    World::SetCurrent(nullptr);
}

// A character (max slope 45) left on a 55 degree ramp slides off it, a box
// or a mesh of grid cells alike, mid cell or on the edges between cells: the
// ground it tests is the slope the mesh has, not the rounding of the edges
// inside it. A gentle mesh ramp is still walked up.
TEST_F(CharacterTest, SeesTheSlopeAMeshHasOnItsInnerEdges)
{
    for (int mesh = 0; mesh < 2; ++mesh)
        for (float at : {1.0f, 2.0f})
        {
            SCOPED_TRACE(testing::Message() << (mesh ? "mesh" : "box") << " ramp, " << at << " down its top");
            const Ramp ramp = TiltedRamp(55, mesh == 1);
            const Vec3 start = ramp.up * 0.5f - ramp.down * at;
            Pivot* character = Pivot::Create();
            character->SetPosition(start.x, start.y, start.z + 0.3f);
            character->SetMass(1);
            character->SetPhysicsMode(Entity::CharacterPhysics);
            character->charactercontroller->SetMaxSlope(45);
            Steps(90);
            EXPECT_LT(character->GetPosition(true).y, start.y - 1.0f);
        }
    const Ramp gentle = TiltedRamp(20, true);
    const Vec3 start = gentle.up * 0.5f + gentle.down * 4.0f;
    Pivot* walker = Pivot::Create();
    walker->SetPosition(start.x, start.y + 0.05f, start.z);
    walker->SetMass(1);
    walker->SetPhysicsMode(Entity::CharacterPhysics);
    // Heading a walks along (sin a, cos a): up the ramp.
    const float heading = std::atan2(-gentle.down.x, -gentle.down.z) * 180.0f / 3.14159265f;
    for (int i = 0; i < 120; ++i)
    {
        walker->SetInput(heading, 3);
        Steps(1);
    }
    EXPECT_GT(walker->GetPosition(true).y, start.y + 1.0f);
}

// A walker climbs a ledge up to its step height (0.51) and is stopped by
// any higher one: it never passes into or through the ledge or the floor.
TEST_F(CharacterTest, ClimbsLedgesUpToItsStepHeightAndNoHigher)
{
    struct Case
    {
        float height;
        bool climbed;
    };
    const Case cases[] = {{0.49f, true}, {0.51f, true}, {0.52f, false}, {0.55f, false}, {0.56f, false}, {0.8f, false}};
    std::vector<Pivot*> characters;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const float x = -15.0f + 6.0f * float(i);
        Block(x, cases[i].height / 2.0f, 4, 4, cases[i].height, 4);
        characters.push_back(Character(x, 0));
    }
    std::vector<float> lowest(characters.size(), 0.0f);
    for (int step = 0; step < 90; ++step)
    {
        for (Pivot* character : characters) character->SetInput(0, 3);
        Steps(1);
        for (size_t i = 0; i < characters.size(); ++i)
            lowest[i] = std::min(lowest[i], characters[i]->GetPosition(true).y);
    }
    for (size_t i = 0; i < characters.size(); ++i)
    {
        const Vec3 p = characters[i]->GetPosition(true);
        EXPECT_GT(lowest[i], -0.05f) << "case " << i;
        if (cases[i].climbed)
        {
            EXPECT_NEAR(p.y, cases[i].height, 0.02f) << "case " << i;
            EXPECT_GT(p.z, 2.5f) << "case " << i;
        }
        else
        {
            EXPECT_NEAR(p.y, 0.0f, 0.02f) << "case " << i;
            // Stopped at the ledge's face (2), its radius (0.4) away.
            EXPECT_NEAR(p.z, 1.6f, 0.1f) << "case " << i;
        }
    }
}

// A walker shoves what it walks into no faster than it walks (3 units/s):
// a body much lighter than the walker is pushed along ahead of it, a far
// heavier one holds it back, and none is thrown, whatever either weighs.
TEST_F(CharacterTest, PushesABodyNoFasterThanItWalks)
{
    const float walkers[] = {1, 10, 80, 1000, 1e5f, 1e6f};
    const float boxes[] = {0.1f, 1, 10, 100, 1000};
    for (float walkermass : walkers)
        for (float boxmass : boxes)
        {
            world->Release();
            world = World::Create();
            Block(0, -0.5f, 0, 40, 1, 40);
            Pivot* walker = Character(0, 0);
            walker->SetMass(walkermass);
            // Its near face 1.1 ahead of the walker; twice as wide as high,
            // it slides before it tips.
            Pivot* box = MakeUnitBox(0, 0.5f, 2.5f, boxmass);
            box->SetScale(2, 1, 2);
            float fastest = 0.0f;
            float level = 0.0f;
            float highest = 0.0f;
            for (int step = 0; step < 150; ++step)
            {
                walker->SetInput(0, 3);
                Steps(1);
                const Vec3 v = box->GetVelocity(true);
                fastest = std::max(fastest, v.Length());
                level = std::max(level, std::sqrt(v.x * v.x + v.z * v.z));
                highest = std::max(highest, box->GetPosition(true).y);
            }
            const Vec3 at = box->GetPosition(true);
            const Vec3 self = walker->GetPosition(true);
            const std::string name = "walker " + std::to_string(walkermass) + ", box " + std::to_string(boxmass);
            EXPECT_LE(level, 3.0f * 1.02f) << name;
            EXPECT_LE(fastest, 3.0f * 1.05f) << name;
            EXPECT_LT(highest, 0.6f) << name;
            if (boxmass * 5.0f <= walkermass)
            {
                EXPECT_GT(at.z, 6.0f) << name;
            }
            if (boxmass >= 100.0f * walkermass)
            {
                // Held where it stands: rocked by a push high on its face,
                // it once crept back toward the walker instead.
                EXPECT_LT(at.z, 2.51f) << name;
                EXPECT_LT(self.z, at.z - 0.8f) << name;
            }
        }
}

// A jump past the fastest a body moves is refused at the door, as such a
// velocity is; one at the bound is taken. Jumps given step after step, a
// push too strong for the walker's mass and gravity beyond any floor are
// bounded like a body's speed: the walker stays a number and no faster
// than a body moves.
TEST_F(CharacterTest, JumpsAndPushesPastTheFastestABodyMovesAreBounded)
{
    struct Case
    {
        const char* name;
        float jump;            // given once
        float everystep;       // a jump given before every step
        float force;           // an upward force given once
        bool refused;
    };
    const Case cases[] = {
        {"jump 1e5", 1e5f, 0, 0, false},
        {"jump 1e6", 1e6f, 0, 0, true},
        {"jump 1e30", 1e30f, 0, 0, true},
        {"jump 3e38", 3e38f, 0, 0, true},
        {"jump 1e5 every step", 0, 1e5f, 0, false},
        {"force 3e38", 0, 0, 3e38f, false},
    };
    const float most = 1e5f * 1.0001f;
    for (const Case& c : cases)
    {
        world->Release();
        world = World::Create();
        Block(0, -0.5f, 0, 40, 1, 40);
        Pivot* walker = Character(0, 0);
        Steps(3);
        PrintedLines().clear();
        if (c.jump != 0) walker->SetInput(0, 0, 0, c.jump);
        if (c.force != 0) walker->AddForce(Vec3(0, c.force, 0));
        EXPECT_EQ(Printed().find("Error: Character input out of range.") != std::string::npos, c.refused) << c.name;
        float highest = 0.0f;
        float fastest = 0.0f;
        bool finite = true;
        for (int step = 0; step < 150; ++step)
        {
            if (c.everystep != 0) walker->SetInput(0, 0, 0, c.everystep);
            Steps(1);
            const Vec3 p = walker->GetPosition(true);
            const Vec3 v = walker->GetVelocity();
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(v.x) &&
                     std::isfinite(v.y) && std::isfinite(v.z);
            highest = std::max(highest, p.y);
            fastest = std::max(fastest, v.Length());
        }
        EXPECT_TRUE(finite) << c.name;
        EXPECT_LE(fastest, most) << c.name;
        if (c.refused)
            EXPECT_LT(highest, 0.05f) << c.name;
        else
            EXPECT_GT(highest, 1000.0f) << c.name;
    }
}

namespace
{
    // A walker starts afresh in a world of its own: the 40 × 40 floor (its top
    // at 0) and the level given.
    class WalkerBoundsTest : public CharacterTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
            Block(0, -0.5f, 0, 40, 1, 40);
        }

        Pivot* Walker(float x, float y, float z, float mass = 1.0f)
        {
            Pivot* walker = Pivot::Create();
            walker->SetPosition(x, y, z);
            walker->SetMass(mass);
            walker->SetPhysicsMode(Entity::CharacterPhysics);
            return walker;
        }

        static bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    };
}

// A walker is stopped by the wall it walks, is pushed or jumps into, however
// fast: the face of a wall 4 thick or 0.2 thin, a ceiling 1 thick; walking at
// 24 units/s (the radius a step) and up took it through any of them.
TEST_F(WalkerBoundsTest, IsStoppedByWallsAndCeilingsAtEverySpeed)
{
    struct Case
    {
        const char* how;
        float speed;
        float thickness;
    };
    const Case cases[] = {
        {"walk", 8, 4},    {"walk", 24, 4},   {"walk", 60, 4},    {"walk", 1000, 4},  {"walk", 1e5f, 4},
        {"walk", 30, 0.2f}, {"walk", 1e5f, 0.2f}, {"push", 100, 4}, {"push", 1e4f, 0.2f}, {"push", 1e7f, 4},
        {"jump", 20, 1},   {"jump", 200, 1},  {"jump", 1e5f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.how << " " << c.speed << ", wall " << c.thickness);
        Fresh();
        const bool jump = std::string(c.how) == "jump";
        // The wall's near face at z = 10; the ceiling's underside at 3.
        if (jump)
            Block(0, 3.0f + c.thickness / 2.0f, 0, 8, c.thickness, 8);
        else
            Block(0, 5, 10.0f + c.thickness / 2.0f, 8, 10, c.thickness);
        Pivot* walker = Walker(0, 0, jump ? 0.0f : 8.0f);
        Steps(3);
        if (std::string(c.how) == "push") walker->AddForce(Vec3(0, 0, c.speed));
        float farthest = 0.0f, highest = 0.0f, lowest = 0.0f;
        bool finite = true;
        for (int step = 0; step < 300; ++step)
        {
            if (std::string(c.how) == "walk") walker->SetInput(0, c.speed, 0, 0, false, 1e5f, 1e5f);
            if (jump && step == 0) walker->SetInput(0, 0, 0, c.speed);
            Steps(1);
            const Vec3 p = walker->GetPosition(true);
            finite = finite && Finite(p);
            farthest = std::max(farthest, p.z);
            highest = std::max(highest, p.y);
            lowest = std::min(lowest, p.y);
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(lowest, -0.05f);
        if (jump)
        {
            EXPECT_LT(highest, 3.0f - 1.8f + 0.05f);
            EXPECT_NEAR(walker->GetPosition(true).y, 0.0f, 0.02f);
        }
        else
        {
            // Within a step's reach of the face at worst, at rest against it,
            // and not carried along it when met head on.
            EXPECT_LT(farthest, 10.0f - 0.4f + 0.25f);
            EXPECT_NEAR(walker->GetPosition(true).z, 9.6f, 0.06f);
            EXPECT_NEAR(walker->GetPosition(true).x, 0.0f, 0.05f);
        }
    }
}

// A walker lands on what it falls onto from any height, dropped or thrown
// down: a box floor 1 or 10 thick, a mesh, the terrain (from 60 up it fell
// through every one of them).
TEST_F(WalkerBoundsTest, LandsOnEveryFloorFromAnyHeight)
{
    struct Ground
    {
        const char* name;
        std::function<void()> make;
    };
    const Ground grounds[] = {
        {"box 1 thick", [this] { Block(0, -0.5f, 0, 20, 1, 20); }},
        {"box 10 thick", [this] { Block(0, -5, 0, 20, 10, 20); }},
        {"mesh", [] { MakeFloor(Floor::Mesh, 10); }},
        {"terrain", [] { MakeFloor(Floor::Field, 10); }},
    };
    const float heights[] = {2, 30, 60, 100, 200, 1000};
    for (const Ground& ground : grounds)
        for (float height : heights)
            for (float thrown : {0.0f, 1e5f})
            {
                if (thrown > 0 && height != 2.0f) continue;
                SCOPED_TRACE(testing::Message() << ground.name << ", from " << height << ", thrown down at " << thrown);
                world->Release();
                world = World::Create();
                ground.make();
                Pivot* walker = Walker(1.3f, height, -0.7f);
                if (thrown > 0) walker->SetVelocity(Vec3(0, -thrown, 0));
                float lowest = height;
                const int steps = int(std::sqrt(2.0f * height / 25.0f) * 60.0f) + 60;
                for (int step = 0; step < steps; ++step)
                {
                    Steps(1);
                    lowest = std::min(lowest, walker->GetPosition(true).y);
                }
                EXPECT_GT(lowest, -0.3f);
                EXPECT_NEAR(walker->GetPosition(true).y, 0.0f, 0.02f);
                EXPECT_FALSE(walker->GetAirborne());
            }
}

// A push on a walking walker moves it the way it pushes, as far as one on a
// standing walker, never into the floor and never to a place without a
// number (the walk's speed shaping turned it along the walk: a push against
// the walk took it further on).
TEST_F(WalkerBoundsTest, APushMovesAWalkingWalkerTheWayItPushes)
{
    for (float force : {10.0f, 100.0f, 1e5f, 1e30f})
    {
        SCOPED_TRACE(testing::Message() << "push " << force);
        // A floor wide enough for the fastest a walker goes.
        world->Release();
        world = World::Create();
        Block(0, -0.5f, 0, 1e6f, 1, 1e6f);
        Pivot* pushed = Walker(-5, 0, 0);
        Pivot* unpushed = Walker(5, 0, 0);
        Pivot* standing = Walker(0, 0, 10);
        for (int step = 0; step < 30; ++step)
        {
            pushed->SetInput(-90, 3);
            unpushed->SetInput(-90, 3);
            Steps(1);
        }
        const float from = pushed->GetPosition(true).x;
        const float other = unpushed->GetPosition(true).x;
        pushed->AddForce(Vec3(force, 0, 0));
        standing->AddForce(Vec3(force, 0, 0));
        pushed->SetInput(-90, 3);
        unpushed->SetInput(-90, 3);
        Steps(1);
        const float moved = pushed->GetPosition(true).x - from;
        const float walked = unpushed->GetPosition(true).x - other;
        const float shoved = standing->GetPosition(true).x;
        EXPECT_GT(moved, walked);
        EXPECT_LE(moved, shoved + 1e-3f);
        bool finite = true;
        float lowest = 0.0f;
        for (int step = 0; step < 60; ++step)
        {
            pushed->SetInput(-90, 3);
            Steps(1);
            const Vec3 p = pushed->GetPosition(true);
            finite = finite && Finite(p) && Finite(pushed->GetVelocity());
            lowest = std::min(lowest, p.y);
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(lowest, -0.05f);
        EXPECT_LE(pushed->GetVelocity().Length(), 1e5f * 1.0001f);
    }
}

// A walker that fell asleep on a kinematic lift wakes when it moves and rides
// it down, up and sideways, as a crate does (it hung where it slept, the lift
// went through it or slid out from under it).
TEST_F(WalkerBoundsTest, ASleepingWalkerRidesTheLiftItStandsOn)
{
    const Vec3 moves[] = {{0, -2, 0}, {0, 2, 0}, {0, 8, 0}, {2, 0, 0}, {0, 0, -3}};
    for (const Vec3& move : moves)
    {
        SCOPED_TRACE(testing::Message() << "lift moving " << move.x << ", " << move.y << ", " << move.z);
        Fresh();
        Pivot* lift = Block(0, 5, 0, 4, 0.2f, 4);
        lift->SetMass(1);
        lift->SetPhysicsMode(Entity::KinematicPhysics);
        Pivot* walker = Walker(0.5f, 5.1f, 0.5f);
        Steps(30);
        ASSERT_TRUE(walker->charactercontroller->asleep);
        lift->SetVelocity(move);
        Steps(60);
        const Vec3 top = lift->GetPosition(true) + Vec3(0, 0.1f, 0);
        const Vec3 p = walker->GetPosition(true);
        EXPECT_NEAR(p.y, top.y, 0.05f);
        // Carried along, two steps behind a lift that sets off sideways.
        EXPECT_NEAR(p.x - top.x, 0.5f, 0.1f);
        EXPECT_NEAR(p.z - top.z, 0.5f, 0.1f);
    }
}

// A walker pushes what it walks into at no more than its own speed, or is
// stopped by it, and never passes through it nor pulls it back: a box of
// its own mass, a stack of two, a row of three. Walked into square and dead
// centre, a box goes ahead of it square: one of the walker's mass walked
// into at 8 turned about 80 degrees and let the walker by.
TEST_F(WalkerBoundsTest, PushesBoxesNoFasterThanItWalksAndNeverPassesThem)
{
    struct Case
    {
        const char* layout;
        float walkermass, speed, boxmass;
    };
    const Case cases[] = {
        {"one", 10, 8, 10}, {"one", 1, 8, 1}, {"one", 1000, 8, 1000}, {"one", 1, 3, 1},
        {"stack", 80, 1, 1}, {"stack", 80, 3, 10}, {"row", 1, 3, 1}, {"row", 80, 3, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.layout << ": walker " << c.walkermass << " at " << c.speed << ", boxes "
                                        << c.boxmass);
        Fresh();
        std::vector<Pivot*> boxes;
        boxes.push_back(MakeUnitBox(0, 0.5f, 2, c.boxmass));
        if (std::string(c.layout) == "stack") boxes.push_back(MakeUnitBox(0, 1.5f, 2, c.boxmass));
        if (std::string(c.layout) == "row")
            for (float z : {3.0f, 4.0f}) boxes.push_back(MakeUnitBox(0, 0.5f, z, c.boxmass));
        Pivot* walker = Walker(0, 0, 0, c.walkermass);
        std::vector<float> starts;
        for (Pivot* box : boxes) starts.push_back(box->GetPosition(true).z);
        float fastest = 0.0f, drawn = 0.0f, deepest = -1.0f, turned = 0.0f, behind = 1e9f;
        for (int step = 0; step < 180; ++step)
        {
            walker->SetInput(0, c.speed);
            Steps(1);
            const Vec3 at = walker->GetPosition(true);
            for (size_t i = 0; i < boxes.size(); ++i)
            {
                const Vec3 v = boxes[i]->GetVelocity(true);
                fastest = std::max(fastest, std::sqrt(v.x * v.x + v.z * v.z));
                drawn = std::max(drawn, starts[i] - boxes[i]->GetPosition(true).z);
                const Quat q = boxes[i]->GetQuaternion(true);
                turned = std::max(turned, 2.0f * std::acos(std::min(std::fabs(q.w), 1.0f)) * 57.29578f);
                // The walker's front (0.4 ahead of its axis) to the box's
                // back face (0.5 behind its middle) along the walk.
                behind = std::min(behind, boxes[i]->GetPosition(true).z - 0.5f - (at.z + 0.4f));
                // How far the walker's side is inside the box, at points up
                // its axis, in the box's own frame (it may turn or tip).
                for (float up = 0.05f; up < 1.8f; up += 0.25f)
                {
                    const Vec3 p = Transform::Point(at + Vec3(0, up, 0), nullptr, boxes[i]);
                    const float ox = std::max(std::fabs(p.x) - 0.5f, 0.0f);
                    const float oy = std::max(std::fabs(p.y) - 0.5f, 0.0f);
                    const float oz = std::max(std::fabs(p.z) - 0.5f, 0.0f);
                    const float out = std::sqrt(ox * ox + oy * oy + oz * oz);
                    const float in = 0.5f - std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
                    deepest = std::max(deepest, out > 0.0f ? 0.4f - out : 0.4f + in);
                }
            }
        }
        EXPECT_LE(fastest, c.speed * 1.05f);
        EXPECT_LT(drawn, 0.02f);
        EXPECT_LT(deepest, 0.1f);
        EXPECT_LT(turned, 10.0f);
        EXPECT_GT(behind, -0.1f);
    }
}

// A floor of two 8 × 1 × 8 hulls flush edge to edge walks alike as two
// bodies (a server's brushes) and as one body of both hulls (a client's
// merged model): a walker crossing the seam 10 degrees off square steps
// the same to the bit (it rose 0.0100 on the one and 0.0138 on the other).
TEST_F(WalkerBoundsTest, CrossesASeamAlikeOnTwoHullsAndOnOneBodyOfBoth)
{
    std::vector<float> corners;
    for (float x : {-4.0f, 4.0f})
        for (float y : {-0.5f, 0.5f})
            for (float z : {-4.0f, 4.0f}) corners.insert(corners.end(), {x, y, z});
    const Vec3 places[] = {{-4, -0.5f, 0}, {4, -0.5f, 0}};
    std::vector<Vec3> walks[2];
    float hops[2] = {0, 0};
    for (int merged = 0; merged < 2; ++merged)
    {
        world->Release();
        world = World::Create();
        if (merged)
        {
            PhysicsDriver* driver = PhysicsDriver::GetCurrent();
            Shape* compound = driver->CreateCompound();
            for (const Vec3& at : places)
            {
                Mat4 placement;
                placement[3] = Vec4(at.x, at.y, at.z, 1.0f);
                driver->AddCompoundHull(compound, corners, placement);
            }
            driver->FinishCompound(compound);
            Pivot* floor = Pivot::Create();
            floor->SetShape(compound);
            compound->Release();
            floor->SetCollisionType(Collision::Scene);
        }
        else
            for (const Vec3& at : places)
            {
                Pivot* brush = Pivot::Create();
                Shape* hull = Shape::ConvexHull(corners);
                brush->SetShape(hull);
                hull->Release();
                brush->SetPosition(at.x, at.y, at.z);
                brush->SetCollisionType(Collision::Scene);
            }
        Pivot* walker = Walker(-3, 0, -1);
        for (int step = 0; step < 150; ++step)
        {
            walker->SetInput(80, 4);
            Steps(1);
            const Vec3 p = walker->GetPosition(true);
            walks[merged].push_back(p);
            hops[merged] = std::max(hops[merged], p.y);
        }
        EXPECT_GT(walker->GetPosition(true).x, 3.0f);
    }
    bool alike = true;
    for (size_t i = 0; i < walks[0].size() && alike; ++i)
    {
        const Vec3 a = walks[0][i], b = walks[1][i];
        alike = a.x == b.x && a.y == b.y && a.z == b.z;
        EXPECT_TRUE(alike) << "parted at step " << i << ": " << a.x << ", " << a.y << ", " << a.z << " against " << b.x
                           << ", " << b.y << ", " << b.z;
    }
    EXPECT_EQ(hops[0], hops[1]);
}
