#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletvehicle.h"
#include "math/math.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physics/vehicle.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class VehicleTest : public PhysicsTest
    {
    protected:
        Pivot* chassis = nullptr;

        void SetUp() override
        {
            PhysicsTest::SetUp();
            Level();
        }

        // A wide floor, its top at 0, and the chassis standing over it.
        void Level()
        {
            Pivot* floor = Pivot::Create();
            Shape* ground = Shape::Box(0, 0, 0, 0, 0, 0, 400, 1, 400);
            floor->SetShape(ground);
            ground->Release();
            floor->SetPosition(0, -0.5f, 0);
            floor->SetCollisionType(Collision::Scene);
            chassis = Pivot::Create();
            Shape* body = Shape::Box(0, 0, 0, 0, 0, 0, 2, 1, 4);
            chassis->SetShape(body);
            body->Release();
            chassis->SetPosition(0, 1.2f, 0);
            chassis->SetMass(200);
            chassis->SetCollisionType(Collision::Prop);
        }

        // Four tires, steering in front (+z), two axles.
        Vehicle* Car()
        {
            Vehicle* car = FourTireCar(chassis);
            EXPECT_NE(car, nullptr);
            EXPECT_EQ(car->CountTires(), 4);
            return car;
        }

        void Drive(Vehicle* car, int steps, float throttle)
        {
            for (int i = 0; i < steps; ++i)
            {
                car->SetAcceleration(throttle);
                Steps(1);
            }
        }
    };
}

TEST_F(VehicleTest, BuildsWithTwoTiresAndAnAxleOnce)
{
    Vehicle* car = Vehicle::Create(chassis);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetClassName(), "Vehicle");
    EXPECT_EQ(Vehicle::Create(chassis), nullptr);
    EXPECT_EQ(chassis->vehicle, car);
    EXPECT_EQ(world->vehicles.size(), 1u);
    EXPECT_EQ(car->AddTire(1, -0.3f, 1, 10, 0.5f, 0.3f, true), 0);
    EXPECT_FALSE(car->Build());
    EXPECT_EQ(car->AddTire(-1, -0.3f, 1, 10, 0.5f, 0.3f, true), 1);
    EXPECT_FALSE(car->Build());
    // Calls before the build do nothing.
    car->SetEngineRunning(true);
    car->SetAcceleration(1);
    car->SetGear(3);
    EXPECT_FALSE(car->GetEngineRunning());
    EXPECT_EQ(car->GetGear(), 0);
    EXPECT_FLOAT_EQ(car->GetRPM(), 0.0f);
    // Indexes are checked.
    car->AddAxle(0, 7);
    EXPECT_NE(Printed().find("Error: Axle tire index out of range."), std::string::npos);
    EXPECT_FALSE(car->Build());
    EXPECT_EQ(car->AddTire(0, 0, 0, 10, 0, 0.3f, false), -1);
    car->AddAxle(0, 1);
    EXPECT_TRUE(car->Build());
    EXPECT_FALSE(car->Build());
    EXPECT_EQ(car->CountTires(), 2);
    EXPECT_FALSE(car->GetEngineRunning());
    EXPECT_FLOAT_EQ(static_cast<BulletVehicle*>(car)->GetHandBrakeParameter(), 100000.0f);
    EXPECT_FLOAT_EQ(car->GetTireMatrix(5)[3].w, 1.0f);
    EXPECT_FLOAT_EQ(car->GetTireSlip(-1), 0.0f);
    EXPECT_FLOAT_EQ(car->GetTireLateralForce(9), 0.0f);
    // Right after the build, before any step has cast the tires' rays, each
    // tire hangs at its rest length (1.2) below its mount and slips nowhere.
    for (int i = 0; i < 2; ++i)
    {
        const Vec3 tire = car->GetTireMatrix(i).GetTranslation();
        EXPECT_NEAR(tire.x, i == 0 ? 1.0f : -1.0f, 0.01f);
        EXPECT_NEAR(tire.y, 1.2f - 0.3f - 1.2f, 0.01f);
        EXPECT_NEAR(tire.z, 1.0f, 0.01f);
        EXPECT_FLOAT_EQ(car->GetTireSlip(i), 0.0f);
        EXPECT_FLOAT_EQ(car->GetTireLateralForce(i), 0.0f);
    }
    // The entity's destruction releases the vehicle.
    chassis->Release();
    EXPECT_TRUE(world->vehicles.empty());
}

TEST_F(VehicleTest, AnEntityWithoutAMassCarriesNoVehicle)
{
    Pivot* bare = Pivot::Create();
    EXPECT_EQ(Vehicle::Create(bare), nullptr);
    EXPECT_EQ(Vehicle::Create(nullptr), nullptr);
}

TEST_F(VehicleTest, AcceleratesForwardShiftsUpAndBrakesToAStop)
{
    Vehicle* car = Car();
    ASSERT_TRUE(car->Build());
    car->SetEngineRunning(true);
    car->SetHandBrakes(0);
    Steps(30);
    const float start = chassis->GetPosition(true).z;
    Drive(car, 300, 1);
    EXPECT_GT(chassis->GetPosition(true).z - start, 10.0f);
    EXPECT_NEAR(chassis->GetPosition(true).x, 0.0f, 1.0f);
    EXPECT_GT(car->GetSpeed(), 20.0f);
    EXPECT_GT(car->GetRPM(), 500.0f);
    EXPECT_GE(car->GetGear(), 2);
    for (int i = 0; i < 600 && car->GetSpeed() > 0.1f; ++i)
    {
        car->SetAcceleration(0);
        car->SetBrakes(5);
        Steps(1);
    }
    EXPECT_LT(std::fabs(car->GetSpeed()), 0.5f);
    // Backwards in reverse.
    car->SetBrakes(0);
    Drive(car, 120, -1);
    EXPECT_EQ(car->GetGear(), -1);
    EXPECT_LT(car->GetSpeed(), -2.0f);
}

TEST_F(VehicleTest, GearsFollowTheTransmissionMode)
{
    Vehicle* car = Car();
    ASSERT_TRUE(car->Build());
    // Automatic: forward from reverse gives neutral, otherwise nothing.
    car->SetGear(-1);
    EXPECT_EQ(car->GetGear(), -1);
    car->SetGear(2);
    EXPECT_EQ(car->GetGear(), 0);
    car->SetGear(3);
    EXPECT_EQ(car->GetGear(), 0);
    car->SetAcceleration(-0.5f);
    EXPECT_EQ(car->GetGear(), -1);
    EXPECT_FLOAT_EQ(static_cast<BulletVehicle*>(car)->GetEngineParameter(), 0.5f);
    car->SetAcceleration(0);
    EXPECT_EQ(car->GetGear(), 0);
    // Manual: the gear is the script's.
    car->SetTransmissionMode(false);
    car->SetGear(3);
    EXPECT_EQ(car->GetGear(), 3);
    car->SetAcceleration(-0.5f);
    EXPECT_EQ(car->GetGear(), 3);
    EXPECT_FLOAT_EQ(static_cast<BulletVehicle*>(car)->GetEngineParameter(), 0.5f);
    car->SetGear(-1);
    EXPECT_EQ(car->GetGear(), -1);
    car->SetGear(0);
    EXPECT_EQ(car->GetGear(), 0);
    car->SetEngineRunning(true);
    car->SetHandBrakes(0);
    car->SetEngineRunning(false);
    EXPECT_FLOAT_EQ(static_cast<BulletVehicle*>(car)->GetHandBrakeParameter(), 100000.0f);
}

TEST_F(VehicleTest, SteersWithinItsLimit)
{
    Vehicle* car = Car();
    ASSERT_TRUE(car->Build());
    car->SetSteering(65);
    EXPECT_NEAR(static_cast<BulletVehicle*>(car)->GetSteeringParameter(), 1.134464f, 1e-5f);
    struct Case
    {
        float asked;
        float turned;
    };
    for (const Case& c : {Case{30, 30}, Case{90, 65}, Case{-90, 65}})
    {
        car->SetSteering(c.asked);
        Steps(3);
        const Mat4 front = car->GetTireMatrix(0);
        const Mat4 rear = car->GetTireMatrix(2);
        const Vec3 a(front[0][0], front[0][1], front[0][2]);
        const Vec3 b(rear[0][0], rear[0][1], rear[0][2]);
        EXPECT_NEAR(Math::ACos(Math::Clamp(a.Normalize().Dot(b.Normalize()), -1, 1)), c.turned, 1.0f) << c.asked;
    }
    // Turning while driving bends the path.
    car->SetEngineRunning(true);
    car->SetHandBrakes(0);
    car->SetSteering(30);
    Drive(car, 180, 0.5f);
    EXPECT_GT(std::fabs(chassis->GetPosition(true).x), 1.0f);
}

// The steering and the brakes take their settings before the build too: the
// built vehicle starts with them.
TEST_F(VehicleTest, SteeringAndBrakesSetBeforeTheBuildReachTheBuiltVehicle)
{
    Vehicle* car = Car();
    car->SetSteering(30);
    car->SetBrakes(5);
    ASSERT_TRUE(car->Build());
    EXPECT_NEAR(static_cast<BulletVehicle*>(car)->GetSteeringParameter(), Math::Radians(30), 1e-5f);
    EXPECT_FLOAT_EQ(static_cast<BulletVehicle*>(car)->GetBrakeParameter(), 5.0f);
    const auto turned = [&]() {
        const Mat4 front = car->GetTireMatrix(0);
        const Mat4 rear = car->GetTireMatrix(2);
        const Vec3 a(front[0][0], front[0][1], front[0][2]);
        const Vec3 b(rear[0][0], rear[0][1], rear[0][2]);
        return Math::ACos(Math::Clamp(a.Normalize().Dot(b.Normalize()), -1, 1));
    };
    EXPECT_NEAR(turned(), 30.0f, 1.0f);
    Steps(3);
    EXPECT_NEAR(turned(), 30.0f, 1.0f);
}

TEST_F(VehicleTest, ManualGearsStopAtTheGearBox)
{
    Vehicle* car = Car();
    ASSERT_TRUE(car->Build());
    car->SetTransmissionMode(false);
    struct Case
    {
        int asked;
        int got;
    };
    // Six forward gears by default; below reverse changes nothing.
    for (const Case& c : {Case{2, 2}, Case{6, 6}, Case{7, 6}, Case{2147483647, 6}, Case{-1, -1},
                          Case{-2147483647 - 1, -1}, Case{0, 0}})
    {
        car->SetGear(c.asked);
        EXPECT_EQ(car->GetGear(), c.got) << c.asked;
    }
}

// The velocity a chassis reports is the one its body moves with: parked on
// flat ground after settling, it climbs at the rate its height changes (none),
// as a box resting beside it does; driving, the same holds step by step.
TEST_F(VehicleTest, TheChassisReportsTheVelocityItMovesWith)
{
    Vehicle* car = Car();
    ASSERT_TRUE(car->Build());
    Pivot* box = Pivot::Create();
    Shape* cube = Shape::Box();
    box->SetShape(cube);
    cube->Release();
    box->SetPosition(6, 0.5f, 0);
    box->SetMass(1);
    box->SetCollisionType(Collision::Prop);
    Steps(180);
    const auto height = [](Entity* entity) { return entity->GetPhysicsMatrix().GetTranslation().y; };
    struct Phase
    {
        const char* name;
        float throttle;
    };
    for (const Phase& phase : {Phase{"parked", 0.0f}, Phase{"driving", 1.0f}})
    {
        SCOPED_TRACE(phase.name);
        if (phase.throttle > 0.0f)
        {
            car->SetEngineRunning(true);
            car->SetHandBrakes(0);
        }
        float climb = 0.0f;
        for (int i = 0; i < 60; ++i)
        {
            const float before = height(chassis);
            Drive(car, 1, phase.throttle);
            const float moved = (height(chassis) - before) * 60.0f;
            climb = std::max(climb, std::fabs(chassis->GetVelocity(true).y));
            ASSERT_NEAR(chassis->GetVelocity(true).y, moved, 0.02f) << "step " << i;
            ASSERT_NEAR(box->GetVelocity(true).y, 0.0f, 0.01f) << "step " << i;
        }
        if (phase.throttle == 0.0f)
        {
            EXPECT_LT(climb, 0.05f);
        }
    }
    EXPECT_GT(car->GetSpeed(), 5.0f);
}

// A tire's slip is the larger of its side-slip angle over 90° and its
// longitudinal slip: a car slid sideways reads the same whichever way it
// goes, a slide straight across reads near 1, one let go at 45° to the tires
// a little under half that after a step (the grip has taken some of its side
// speed), and a car rolling straight ahead or back on released brakes none.
TEST_F(VehicleTest, MirrorImageSlidesSlipAlike)
{
    struct Case
    {
        const char* name;
        Vec3 velocity;
        float low, high;   // the slip after a step
    };
    const Case cases[] = {
        {"across toward +x", Vec3(5.48f, 0, 0), 0.95f, 1.0f},
        {"across toward -x", Vec3(-5.48f, 0, 0), 0.95f, 1.0f},
        {"45 degrees, +x", Vec3(3, 0, 3), 0.35f, 0.5f},
        {"45 degrees, -x", Vec3(-3, 0, 3), 0.35f, 0.5f},
        {"45 degrees back, +x", Vec3(3, 0, -3), 0.35f, 0.5f},
        {"45 degrees back, -x", Vec3(-3, 0, -3), 0.35f, 0.5f},
        {"straight ahead", Vec3(0, 0, 5), 0.0f, 0.05f},
        {"straight back", Vec3(0, 0, -5), 0.0f, 0.05f},
    };
    std::vector<float> slips;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Vehicle* car = Car();
        ASSERT_TRUE(car->Build());
        car->SetHandBrakes(0);
        Steps(60);
        chassis->SetVelocity(c.velocity.x, c.velocity.y, c.velocity.z, true);
        Steps(1);
        for (int i = 0; i < car->CountTires(); ++i)
        {
            const float slip = car->GetTireSlip(i);
            EXPECT_GE(slip, c.low) << "tire " << i;
            EXPECT_LE(slip, c.high) << "tire " << i;
            slips.push_back(slip);
        }
    }
    // Each slide and its mirror image, tire by tire (the mirror's left tire
    // is the other's right one).
    const int tires = 4;
    for (size_t pair = 0; pair + 1 < slips.size() / tires && pair < 6; pair += 2)
        for (int i = 0; i < tires; ++i)
            EXPECT_NEAR(slips[pair * tires + size_t(i)], slips[(pair + 1) * tires + size_t(i ^ 1)], 0.02f)
                << cases[pair].name << ", tire " << i;
}

// A crate of mass 1 on the bed of a car of mass 200 going round a bend at a
// steady speed rides where it stands while the turn needs less than its
// static grip (static friction times gravity: the bed's friction is the
// default 0.9), and slides off past it. The springs' push that holds the
// chassis up and the tires' turn of it reached the bed's contacts as the bed
// closing on the crate at a landing's speed every step: the crate bounced,
// slipped 0.15 in six seconds at 8 % of its grip and slid off at 28 %.
TEST_F(VehicleTest, ACrateOnTheBedOfACarGoingRoundABendRidesWithinItsGrip)
{
    struct Case
    {
        float steering, speed;   // the speed the driver keeps to
        float grip;              // the crate's static friction (kinetic: 5/9 of it)
        float share;             // of its grip the turn needs
    };
    for (const Case& c : {Case{10, 13, 0.9f, 0.25f}, Case{20, 18, 0.9f, 0.5f}, Case{30, 30, 0.9f, 0.75f},
                          Case{20, 18, 0.3f, 1.5f}})
    {
        SCOPED_TRACE(testing::Message() << "steering " << c.steering << ", crate's grip " << c.grip);
        world->Release();
        world = World::Create();
        Level();
        Vehicle* car = Car();
        ASSERT_TRUE(car->Build());
        Pivot* crate = Pivot::Create();
        Shape* cube = Shape::Box();
        crate->SetShape(cube);
        cube->Release();
        crate->SetPosition(0, 2.2f, 0);
        crate->SetMass(1);
        crate->SetCollisionType(Collision::Prop);
        crate->SetFriction(c.grip, c.grip * 5 / 9);
        Steps(60);
        const Vec3 start = chassis->GetMatrix(true).Inverse() * crate->GetPosition(true);
        car->SetEngineRunning(true);
        car->SetHandBrakes(0);
        car->SetSteering(c.steering);
        float need = 0;
        for (int step = 0; step < 720; ++step)
        {
            const float speed = chassis->GetVelocity(true).Length();
            car->SetAcceleration(std::clamp((c.speed - speed) * 0.05f, 0.0f, 1.0f));
            Steps(1);
            // Over the last half, at a steady speed: v ω.
            if (step >= 360) need += chassis->GetOmega(true).Cross(chassis->GetVelocity(true)).Length() / 360;
        }
        EXPECT_NEAR(need / (c.grip * world->GetGravity().Length()), c.share, 0.05f);
        const Vec3 at = chassis->GetMatrix(true).Inverse() * crate->GetPosition(true);
        if (c.share < 1)
            EXPECT_LT((at - start).Length(), 0.05f);
        else
            EXPECT_GT((at - start).Length(), 1.0f);
    }
}
