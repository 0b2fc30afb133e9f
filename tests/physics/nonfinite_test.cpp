/*
 * Hands NaN, infinite, negative and huge numbers to bodies, joints, gravity, walkers and a car in
 * a small Bullet world, then steps it and checks where things end up and what was printed. The
 * stack, walker and car tests run a table whose calls reach a scene already in motion, and they
 * check the neighbour as well as the target. Table rows start from a new world and an emptied line
 * buffer, since a row could otherwise pass or fail on what the one before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "math/mat4.h"
#include "physics/collision.h"
#include "physics/joint.h"
#include "physics/shape.h"
#include "physics/vehicle.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

// Numbers no body can take, handed to a body, a joint, the world, a character
// or a vehicle, or finite ones that run away in the step: whatever happens to
// the body they reach, what rests on it stays a number and stays put.
namespace
{
    // NaN answers false to < and > alike, so a check of the form x < low || x > high lets it
    // through, while the same check stops infinity.
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();

    bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    std::string Show(const Vec3& v)
    {
        return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
    }

    Mat4 At(float x, float y, float z)
    {
        Mat4 m;
        m[3] = Vec4(x, y, z, 1.0f);
        return m;
    }

    Pivot* UnitBox(float x, float y, float z, float mass) { return MakeUnitBox(x, y, z, mass); }

    // A call on the lower box A of a stack of two on a floor; the line it
    // prints (none for finite numbers, which the step itself has to bear).
    struct StackCase
    {
        const char* name;
        std::function<void(World*, Entity*)> call;
        // Held without its line break; the test adds one before searching, so the printed line
        // must end where this text does.
        const char* line;
    };

    // ASSERT_NE can return from a void function only, so a function with a result has to use
    // EXPECT_NE and hand the null on; OnJoint then checks for it.
    Joint* Held(Joint* joint)
    {
        EXPECT_NE(joint, nullptr);
        return joint;
    }

    // A joint whose motor holds A where it stands, then the call on it.
    std::function<void(World*, Entity*)> OnJoint(std::function<Joint*(Entity*)> make,
                                                 std::function<void(Joint*)> call)
    {
        // Copies both functions into the closure: the parameters are gone by the time the table's
        // row is run, so captures by reference would dangle.
        return [make, call](World*, Entity* a) {
            Joint* joint = Held(make(a));
            if (joint == nullptr) return;
            call(joint);
            // The world keeps the joint until it is cleared.
        };
    }

    Joint* MotorSlider(Entity* a)
    {
        Joint* slider = Joint::Slider(0, 0.5f, 0, 1, 0, 0, a);
        if (slider != nullptr) slider->EnableMotor();
        return slider;
    }

    Joint* MotorHinge(Entity* a)
    {
        Joint* hinge = Joint::Hinge(0, 0.5f, 0, 0, 1, 0, a);
        if (hinge != nullptr) hinge->EnableMotor();
        return hinge;
    }

    Joint* FreeBall(Entity* a) { return Joint::Ball(0, 0.5f, 0, a); }

    // The joint starts at the middle of A, so a target of At(0, 0.5f, 0) asks for no move and the
    // blend row tests the NaN blend alone.
    Joint* Drive(Entity* a) { return Joint::Kinematic(0, 0.5f, 0, a); }

    // Rows with nullptr for the line hand over finite numbers and must print nothing. Rows that
    // make a joint from bad numbers check for a null result inside the call. SetGravity(800, -800,
    // 0) has both components under 1000 but a length of about 1131, so it passes a check by
    // component and fails one by length. The square of the 1e30 in the velocity and omega rows is
    // past the largest float, about 3.4e38, so a length computed in float is infinite there.
    const StackCase StackCases[] = {
        {"SetMass(nan)", [](World*, Entity* a) { a->SetMass(NaN); }, "Error: Body mass out of range."},
        {"SetMass(inf)", [](World*, Entity* a) { a->SetMass(Inf); }, "Error: Body mass out of range."},
        {"SetMass(-1)", [](World*, Entity* a) { a->SetMass(-1); }, "Error: Body mass out of range."},
        {"SetMass(1, nan centre)", [](World*, Entity* a) { a->SetMass(1, NaN, 0, 0, 1, 1, 1); },
         "Error: Body center of mass out of range."},
        {"SetMass(1, nan inertia)", [](World*, Entity* a) { a->SetMass(1, 0, 0, 0, NaN, 1, 1); },
         "Error: Body inertia out of range."},
        {"SetMass(1, negative inertia)", [](World*, Entity* a) { a->SetMass(1, 0, 0, 0, -1, 1, 1); },
         "Error: Body inertia out of range."},
        {"SetMass(-1, inertia)", [](World*, Entity* a) { a->SetMass(-1, 0, 0, 0, 1, 1, 1); },
         "Error: Body mass out of range."},
        {"SetMass(1, centre 1e20 away)", [](World*, Entity* a) { a->SetMass(1, 1e20f, 0, 0, 1, 1, 1); },
         "Error: Body center of mass out of range."},
        {"SetMass(1, centre 1e5 under)", [](World*, Entity* a) { a->SetMass(1, 0, -1e5f, 0, 1, 1, 1); },
         "Error: Body center of mass out of range."},
        {"SetElasticity(nan)", [](World*, Entity* a) { a->SetElasticity(NaN); },
         "Error: Body elasticity out of range."},
        {"SetElasticity(inf)", [](World*, Entity* a) { a->SetElasticity(Inf); },
         "Error: Body elasticity out of range."},
        {"SetElasticity(1e30)", [](World*, Entity* a) { a->SetElasticity(1e30f); },
         "Error: Body elasticity out of range."},
        {"SetGravity(nan, 0, 0)", [](World* w, Entity*) { w->SetGravity(NaN, 0, 0); },
         "Error: World gravity out of range."},
        {"SetGravity(0, -inf, 0)", [](World* w, Entity*) { w->SetGravity(0, -Inf, 0); },
         "Error: World gravity out of range."},
        {"SetGravity(0, -1e4, 0)", [](World* w, Entity*) { w->SetGravity(0, -1e4f, 0); },
         "Error: World gravity out of range."},
        {"SetGravity(800, -800, 0)", [](World* w, Entity*) { w->SetGravity(800, -800, 0); },
         "Error: World gravity out of range."},
        {"Ball at nan", [](World*, Entity* a) { EXPECT_EQ(Joint::Ball(NaN, 0.5f, 0, a), nullptr); },
         "Error: Joint position out of range."},
        {"Ball at inf", [](World*, Entity* a) { EXPECT_EQ(Joint::Ball(0, Inf, 0, a), nullptr); },
         "Error: Joint position out of range."},
        {"Kinematic at nan", [](World*, Entity* a) { EXPECT_EQ(Joint::Kinematic(0, NaN, 0, a), nullptr); },
         "Error: Joint position out of range."},
        {"Hinge of a nan pin", [](World*, Entity* a) { EXPECT_EQ(Joint::Hinge(0, 0.5f, 0, NaN, 1, 0, a), nullptr); },
         "Error: Joint pin out of range."},
        {"slider SetMotorSpeed(nan)", OnJoint(MotorSlider, [](Joint* j) { j->SetMotorSpeed(NaN); }),
         "Error: Joint motor speed out of range."},
        {"slider SetAngle(nan)", OnJoint(MotorSlider, [](Joint* j) { j->SetAngle(NaN); }),
         "Error: Joint angle out of range."},
        {"hinge SetAngle(nan)", OnJoint(MotorHinge, [](Joint* j) { j->SetAngle(NaN); }),
         "Error: Joint angle out of range."},
        {"ball SetLimits(nan, nan)", OnJoint(FreeBall, [](Joint* j) { j->SetLimits(NaN, NaN); }),
         "Error: Joint limits out of range."},
        {"SetTargetMatrix(nan place)", OnJoint(Drive, [](Joint* j) { j->SetTargetMatrix(At(NaN, 0.5f, 0), 1); }),
         "Error: Joint target out of range."},
        {"SetTargetMatrix(x 1e30)", OnJoint(Drive, [](Joint* j) { j->SetTargetMatrix(At(1e30f, 0.5f, 0), 1); }),
         "Error: Joint target out of range."},
        {"SetTargetMatrix(blend nan)", OnJoint(Drive, [](Joint* j) { j->SetTargetMatrix(At(0, 0.5f, 0), NaN); }),
         "Error: Joint target out of range."},
        {"SetVelocity(1e30, 1e30, 0)", [](World*, Entity* a) { a->SetVelocity(1e30f, 1e30f, 0); },
         "Error: Body velocity out of range."},
        {"SetOmega(1e30, 0, 1e30)", [](World*, Entity* a) { a->SetOmega(1e30f, 0, 1e30f); },
         "Error: Body omega out of range."},
        // Finite: taken, and too much for the step.
        {"AddForce(0, 3e38, 0)", [](World*, Entity* a) { a->AddForce(0, 3e38f, 0); }, nullptr},
        {"AddForce(0, 3e38, 0) twice", [](World*, Entity* a) {
             // Either force is finite, but 3e38 + 3e38 passes the largest float, so a sum kept in
             // floats is already infinite before the step divides by the mass.
             a->AddForce(0, 3e38f, 0);
             a->AddForce(0, 3e38f, 0);
         }, nullptr},
        {"AddTorque(3e38, 0, 0)", [](World*, Entity* a) { a->AddTorque(3e38f, 0, 0); }, nullptr},
        {"AddForce(1e20, 0, 0)", [](World*, Entity* a) { a->AddForce(1e20f, 0, 0); }, nullptr},
    };

    class NonFiniteTest : public PhysicsTest
    {
    protected:
        // The state of a body that has settled where it was put.
        void ExpectResting(Entity* box, const Vec3& start, const std::string& what)
        {
            const Vec3 place = box->GetPosition(true);
            const Vec3 velocity = box->GetVelocity();
            EXPECT_TRUE(Finite(place) && Finite(velocity) && Finite(box->GetOmega()))
                << what << ": " << Show(place) << " moving " << Show(velocity);
            EXPECT_LT((place - start).Length(), 0.05f) << what << ": " << Show(place);
            EXPECT_LT(velocity.Length(), 0.1f) << what << ": moving " << Show(velocity);
        }
    };
}

TEST_F(NonFiniteTest, WhatRestsOnABodyGivenNoNumberStaysFiniteAndAtRest)
{
    for (const StackCase& c : StackCases)
    {
        SCOPED_TRACE(c.name);
        world->Release();
        world = World::Create();
        PrintedLines().clear();
        MakeFloor(Floor::Box, 10);
        Pivot* a = UnitBox(0, 0.5f, 0, 1);
        // B lands on A as the call is made: its bounce takes the pair's
        // elasticity.
        Pivot* b = UnitBox(0, 2.0f, 0, 1);
        // From 2.0 B falls half a unit to rest at 1.5; at gravity 25 that takes 0.2 s, about 12
        // steps, so after 5 it is still falling and meets A with the call's values in force.
        Steps(5);
        c.call(world, a);
        Steps(60);
        ExpectResting(b, Vec3(0, 1.5f, 0), c.name);
        ExpectResting(a, Vec3(0, 0.5f, 0), c.name);
        // What was refused is not kept.
        EXPECT_EQ(a->GetMass(), 1.0f);
        EXPECT_FLOAT_EQ(a->GetElasticity(), 0.4f);
        EXPECT_EQ(world->GetGravity().y, -25.0f);
        if (c.line != nullptr)
            EXPECT_NE(Printed().find(std::string(c.line) + "\n"), std::string::npos) << Printed();
        else
            EXPECT_EQ(Printed(), "");
    }
}

// A mass above 0 behaves as one; 0 is a static body; below 0 is refused.
// A box let go over a body offered a negative mass lands on it.
TEST_F(NonFiniteTest, ANegativeMassLeavesTheBodyAsItWas)
{
    MakeFloor(Floor::Box, 10);
    Pivot* held = UnitBox(0, 0.5f, 0, 0);
    held->SetMass(-1);
    EXPECT_EQ(held->GetMass(), 0.0f);
    // Falls from 3 to 1.5, onto the top of the held box at y = 1; that takes about 0.35 s of the
    // two seconds stepped, and the remainder is for settling.
    Pivot* dropped = UnitBox(0, 3, 0, 1);
    Steps(120);
    ExpectResting(held, Vec3(0, 0.5f, 0), "static body");
    ExpectResting(dropped, Vec3(0, 1.5f, 0), "box dropped on it");
}

// A mass, an inertia or a centre of mass taken that the library cannot carry
// as given is carried bounded: every box let go three units over the floor
// lands and rests on it, and answers the mass it was given. A box of mass
// 1e-38 (its own inertia no float whose inverse is one) and one of inertia
// 1e20 (the library's turning term no number) stayed in the air for good.
// A light body's push is scaled as its mass is: it speeds up as its own
// mass has it.
TEST_F(NonFiniteTest, ABodyOfAMassOrInertiaPastTheLibrarysLandsAndRests)
{
    struct MassCase
    {
        const char* name;
        std::function<void(Entity*)> call;
        // Compared with GetMass by EXPECT_EQ, so the getter has to answer the number given and not
        // the bounded one the library carries.
        float mass;
    };
    // A unit box has inertia mass / 6: for 1e-38 that is about 1.7e-39, whose inverse 6e38 is past
    // the largest float, while for 1e-35 the inverse 6e35 still fits. At the other end 1e20
    // squared overflows a float and 1e19 squared, 1e38, does not, so the rows stand on both sides
    // of either edge.
    const MassCase cases[] = {
        {"mass 1e-38", [](Entity* e) { e->SetMass(1e-38f); }, 1e-38f},
        {"mass 1e-35", [](Entity* e) { e->SetMass(1e-35f); }, 1e-35f},
        {"mass 1e-38, inertia 1", [](Entity* e) { e->SetMass(1e-38f, 0, 0, 0, 1, 1, 1); }, 1e-38f},
        {"inertia 1e20", [](Entity* e) { e->SetMass(1, 0, 0, 0, 1e20f, 1e20f, 1e20f); }, 1},
        {"inertia 1e19", [](Entity* e) { e->SetMass(1, 0, 0, 0, 1e19f, 1e19f, 1e19f); }, 1},
        {"inertia 3e38", [](Entity* e) { e->SetMass(2, 0, 0, 0, 3e38f, 3e38f, 3e38f); }, 2},
        {"mass 1e30, inertia 1e20", [](Entity* e) { e->SetMass(1e30f, 0, 0, 0, 1e20f, 1e20f, 1e20f); }, 1e30f},
    };
    for (const MassCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->Release();
        world = World::Create();
        PrintedLines().clear();
        MakeFloor(Floor::Box, 10);
        Pivot* box = UnitBox(0, 3, 0, 1);
        c.call(box);
        Steps(120);
        const Vec3 place = box->GetPosition(true);
        EXPECT_TRUE(Finite(place)) << Show(place);
        // Resting means the centre half a unit over the floor. The fall of 2.5 units takes about
        // 0.45 s, so a box still near 3 after two seconds was not moved by gravity at all.
        EXPECT_NEAR(place.y, 0.5f, 0.01f) << Show(place);
        EXPECT_EQ(box->GetMass(), c.mass);
        EXPECT_EQ(Printed(), "");
    }
    world->Release();
    world = World::Create();
    // With gravity off the push is the only thing that moves the box: force 1e-9 on mass 1e-9 is
    // an acceleration of 1, which over 60 steps of 1/60 s gives a speed of 1. Were the mass raised
    // to a bound and the force left as it is, the speed would come out lower by the same factor.
    world->SetGravity(0, 0, 0);
    Pivot* light = UnitBox(0, 0, 0, 1e-9f);
    for (int i = 0; i < 60; ++i)
    {
        light->AddForce(1e-9f, 0, 0);
        Steps(1);
    }
    EXPECT_NEAR(light->GetVelocity().x, 1.0f, 0.02f);
}

TEST_F(NonFiniteTest, AWalkerGivenNoNumberLeavesItsNeighbourFinite)
{
    struct CharacterCase
    {
        const char* name;
        std::function<void(Entity*)> call;
        const char* line;
    };
    const CharacterCase cases[] = {
        {"SetInput(nan, 1)", [](Entity* e) { e->SetInput(NaN, 1); }, "Error: Character input out of range."},
        {"SetInput(0, inf)", [](Entity* e) { e->SetInput(0, Inf); }, "Error: Character input out of range."},
        {"SetInput(0, 1, 0, 0, false, nan)", [](Entity* e) { e->SetInput(0, 1, 0, 0, false, NaN); },
         "Error: Character input out of range."},
        {"SetInput(0, 1, 0, 0, false, 1, nan)", [](Entity* e) { e->SetInput(0, 1, 0, 0, false, 1, NaN); },
         "Error: Character input out of range."},
        {"SetInput(0, 1, 0, 0, false, -1)", [](Entity* e) { e->SetInput(0, 1, 0, 0, false, -1); },
         "Error: Character input out of range."},
        {"SetInput(0, 1, 0, 0, false, -1e20)", [](Entity* e) { e->SetInput(0, 1, 0, 0, false, -1e20f); },
         "Error: Character input out of range."},
        {"SetInput(0, 1, 0, 0, false, 1, -1)", [](Entity* e) { e->SetInput(0, 1, 0, 0, false, 1, -1); },
         "Error: Character input out of range."},
        {"SetCharacterControllerAngle(nan)", [](Entity* e) {
             // The ordinary input that follows gives the kept angle something to act on, so a NaN
             // stored in spite of the printed line could show up in the walker's place.
             e->SetCharacterControllerAngle(NaN);
             e->SetInput(0, 1);
         }, "Error: Character controller angle out of range."},
    };
    for (const CharacterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->Release();
        world = World::Create();
        PrintedLines().clear();
        MakeFloor(Floor::Box, 10);
        Pivot* walker = Pivot::Create();
        walker->SetMass(1);
        // Neither character is given a shape. The place of a character is its foot, as the checks
        // for y near 0 on a floor with its top at 0 show.
        walker->SetPhysicsMode(Entity::CharacterPhysics);
        Pivot* neighbour = Pivot::Create();
        neighbour->SetPosition(0.9f, 0, 0);
        neighbour->SetMass(1);
        neighbour->SetPhysicsMode(Entity::CharacterPhysics);
        Steps(5);
        c.call(walker);
        Steps(60);
        const Vec3 mine = walker->GetPosition(true);
        const Vec3 theirs = neighbour->GetPosition(true);
        EXPECT_TRUE(Finite(mine) && Finite(theirs)) << Show(mine) << " and " << Show(theirs);
        EXPECT_TRUE(Finite(walker->GetRotation(true)));
        EXPECT_LT(std::fabs(theirs.y), 0.05f) << Show(theirs);
        EXPECT_LT(std::fabs(mine.y), 0.05f) << Show(mine);
        EXPECT_EQ(walker->GetCharacterControllerAngle(), 0.0f);
        EXPECT_NE(Printed().find(std::string(c.line) + "\n"), std::string::npos) << Printed();
    }
}

TEST_F(NonFiniteTest, ACarGivenNoNumberKeepsTheBoxOnItsRoof)
{
    struct CarCase
    {
        const char* name;
        std::function<void(Vehicle*)> call;
        const char* line;
    };
    const CarCase cases[] = {
        {"SetSteering(nan)", [](Vehicle* v) { v->SetSteering(NaN); }, "Error: Vehicle steering out of range."},
        {"SetAcceleration(inf)", [](Vehicle* v) { v->SetAcceleration(Inf); },
         "Error: Vehicle acceleration out of range."},
        {"SetHandBrakes(-inf)", [](Vehicle* v) { v->SetHandBrakes(-Inf); }, "Error: Vehicle brakes out of range."},
    };
    for (const CarCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->Release();
        world = World::Create();
        PrintedLines().clear();
        MakeFloor(Floor::Box, 50);
        Pivot* chassis = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 2, 1, 4);
        chassis->SetShape(shape);
        shape->Release();
        // The tires hang 0.3 below the middle with radius 0.5, so at 1.2 their undersides start
        // 0.4 over the floor and the car has to settle before the box goes on.
        chassis->SetPosition(0, 1.2f, 0);
        chassis->SetMass(200);
        chassis->SetCollisionType(Collision::Prop);
        Vehicle* car = FourTireCar(chassis);
        ASSERT_NE(car, nullptr);
        ASSERT_TRUE(car->Build());
        car->SetEngineRunning(true);
        car->SetHandBrakes(0);
        Steps(60);
        // Half the chassis's height plus half the box's is 1.0; the extra 0.01 keeps them from
        // overlapping at the start. The height is read after the 60 steps because the chassis no
        // longer stands at the 1.2 it was given.
        Pivot* roof = UnitBox(0, chassis->GetPosition(true).y + 1.01f, 0, 1);
        Steps(30);
        const Vec3 settled = roof->GetPosition(true);
        c.call(car);
        Steps(60);
        const Vec3 body = chassis->GetPosition(true);
        const Vec3 box = roof->GetPosition(true);
        EXPECT_TRUE(Finite(body) && Finite(box)) << Show(body) << " and " << Show(box);
        EXPECT_LT((box - settled).Length(), 0.1f) << Show(box);
        // A box on the roof means a difference of 1.0; anything under 0.9 would put the box inside
        // the chassis or off it.
        EXPECT_GT(box.y - body.y, 0.9f) << Show(box) << " over " << Show(body);
        EXPECT_NE(Printed().find(std::string(c.line) + "\n"), std::string::npos) << Printed();
    }
}

// Gravity up to the strongest the world takes keeps every shape let go five
// units over a static box, mesh or terrain floor on it, swept or not; past it
// the world keeps the gravity it had, with the line. Under -1e4 a ball fell
// through the floor, and from -1e7 it hung in the air for good.
TEST_F(NonFiniteTest, GravityTheWorldTakesKeepsBodiesOnItsFloors)
{
    // The first two values, -999.5 and -1001, stand just either side of the limit of 1000; the
    // last is close to the largest float, where a squared length overflows.
    for (float g : {-1e3f + 0.5f, -1001.0f, -1e4f, -1e7f, -3e38f})
    {
        SCOPED_TRACE(testing::Message() << "gravity " << g);
        PrintedLines().clear();
        // Put back to -25 first, because a refused value must leave the earlier gravity and the
        // first round has left -999.5 in the world.
        world->SetGravity(0, -25, 0);
        world->SetGravity(0, g, 0);
        const bool taken = g >= -1e3f;
        EXPECT_EQ(world->GetGravity().y, taken ? g : -25.0f);
        EXPECT_EQ(Printed(), taken ? "" : "Error: World gravity out of range.\n");
    }
    for (Floor floor : {Floor::Box, Floor::Mesh, Floor::Field})
        for (bool swept : {false, true})
            for (int kind = 0; kind < 5; ++kind)
            {
                SCOPED_TRACE(testing::Message() << FloorName(floor) << ", shape " << kind << (swept ? ", swept" : ""));
                world->Release();
                world = World::Create();
                // At 1000 a fall of 4.5 units ends at about 95 units a second, or 1.6 units in a
                // step of 1/60 s. The box floor is one unit thick, so a body could be past it
                // between two steps.
                world->SetGravity(0, -1000, 0);
                MakeFloor(floor, 10);
                Pivot* body = Pivot::Create();
                // The five shapes are one unit high about their centre by default, so a single
                // expected height of 0.5 does for them.
                Shape* shape = kind == 0   ? Shape::Sphere()
                               : kind == 1 ? Shape::Box()
                               : kind == 2 ? Shape::Cylinder()
                               : kind == 3 ? Shape::Capsule()
                                           : Shape::Cone();
                body->SetShape(shape);
                shape->Release();
                // Off the origin, where the mesh has a corner of four cells, so the middle of the
                // body comes down inside a triangle.
                body->SetPosition(0.1f, 5, 0.2f);
                body->SetMass(1);
                body->SetCollisionType(Collision::Prop);
                body->SetSweptCollisionMode(swept);
                Steps(60);
                EXPECT_NEAR(body->GetPosition(true).y, 0.5f, 0.02f);
            }
}
