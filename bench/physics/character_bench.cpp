// Characters and vehicles beside the raw rigid-body cost of the same scene:
// 100 characters walking on a floor among boxes against 100 plain bodies of
// their size, and 20 driving vehicles against their 20 bare chassis. The
// "per" counters read as the time of one character or vehicle in one step.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"
#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "math/math.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physics/vehicle.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    class StepClock : public Time::Clock
    {
    public:
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds > 0 ? milliseconds : 0; }
    };

    struct Ground
    {
        StepClock clock;
        World* world = nullptr;

        Ground()
        {
            BulletPhysicsDriver::Register();
            Time::SetClock(&clock);
            Time::Reset();
            Time::Update();
            world = World::Create();
            Block(0, -0.5f, 0, 400, 1, 400, 0, Collision::Scene);
        }
        ~Ground()
        {
            world->Release();
            World::SetCurrent(nullptr);
            Time::Reset();
            Time::SetClock(nullptr);
        }

        Pivot* Block(float x, float y, float z, float w, float h, float d, float mass, int type)
        {
            Pivot* pivot = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, w, h, d);
            pivot->SetShape(shape);
            shape->Release();
            pivot->SetPosition(x, y, z);
            pivot->SetCollisionType(type);
            if (mass > 0.0f) pivot->SetMass(mass);
            return pivot;
        }

        // Fifty boxes in the walkers' field.
        void Boxes()
        {
            for (int i = 0; i < 50; ++i)
                Block(float(i % 10) * 4.0f - 18.0f, 0.5f, float(i / 10) * 8.0f - 16.0f, 1, 1, 1, 1, Collision::Prop);
        }

        void Step(int i)
        {
            clock.now += i % 3 == 2 ? 16 : 17;
            Time::Update();
            world->Update();
        }
    };

    // Where walker i stands: a grid of ten by ten, two units apart.
    void WalkerPlace(int i, float& x, float& z)
    {
        x = float(i % 10) * 2.0f - 9.0f + 1.0f;
        z = float(i / 10) * 2.0f - 9.0f;
    }

    benchmark::Counter PerEach(int count)
    {
        return benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    }

    void BM_CharacterStep(benchmark::State& state)
    {
        Ground ground;
        ground.Boxes();
        std::vector<Pivot*> walkers;
        const int count = int(state.range(0));
        for (int i = 0; i < count; ++i)
        {
            float x, z;
            WalkerPlace(i, x, z);
            Pivot* walker = Pivot::Create();
            walker->SetPosition(x, 0, z);
            walker->SetMass(1);
            walker->SetPhysicsMode(Entity::CharacterPhysics);
            walkers.push_back(walker);
        }
        int step = 0;
        for (auto _ : state)
        {
            // Each walks a slow circle so that none falls asleep.
            for (size_t i = 0; i < walkers.size(); ++i) walkers[i]->SetInput(float(step * 2 + int(i) * 36), 2);
            ground.Step(step++);
        }
        state.counters["per character"] = PerEach(count);
    }
    BENCHMARK(BM_CharacterStep)->Arg(100)->Iterations(240)->Unit(benchmark::kMicrosecond);

    // The same scene with plain bodies of the characters' size in their place,
    // pushed along the walkers' circles: a body left to itself stops within a
    // few steps and sleeps through the last third of the run, which would
    // measure a sleeping body against a walking one.
    void BM_CharacterSceneRigidBodies(benchmark::State& state)
    {
        Ground ground;
        ground.Boxes();
        std::vector<Pivot*> bodies;
        const int count = int(state.range(0));
        for (int i = 0; i < count; ++i)
        {
            float x, z;
            WalkerPlace(i, x, z);
            Pivot* body = Pivot::Create();
            Shape* shape = Shape::Cylinder(0, 0.9f, 0, 0, 0, 0, 0.8f, 1.8f, 0.8f);
            body->SetShape(shape);
            shape->Release();
            body->SetPosition(x, 0, z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            bodies.push_back(body);
        }
        int step = 0;
        for (auto _ : state)
        {
            for (size_t i = 0; i < bodies.size(); ++i)
            {
                const float angle = float(step * 2 + int(i) * 36);
                const float fall = bodies[i]->GetVelocity(true).y;
                bodies[i]->SetVelocity(Vec3(Math::Sin(angle) * 2.0f, fall, Math::Cos(angle) * 2.0f));
            }
            ground.Step(step++);
        }
        state.counters["per body"] = PerEach(count);
    }
    BENCHMARK(BM_CharacterSceneRigidBodies)->Arg(100)->Iterations(240)->Unit(benchmark::kMicrosecond);

    Pivot* Chassis(Ground& ground, int i)
    {
        return ground.Block(float(i % 5) * 8.0f - 16.0f, 1.2f, float(i / 5) * 10.0f - 20.0f, 2, 1, 4, 200,
                            Collision::Prop);
    }

    void BM_VehicleStep(benchmark::State& state)
    {
        Ground ground;
        const int count = int(state.range(0));
        std::vector<Vehicle*> vehicles;
        for (int i = 0; i < count; ++i)
        {
            Vehicle* vehicle = Vehicle::Create(Chassis(ground, i));
            for (int t = 0; t < 4; ++t)
                vehicle->AddTire(t % 2 == 0 ? 1.0f : -1.0f, -0.3f, t < 2 ? 1.5f : -1.5f, 10, 0.5f, 0.3f, t < 2, 200,
                                 2000, 0.5f);
            vehicle->AddAxle(0, 1);
            vehicle->AddAxle(2, 3);
            vehicle->Build();
            vehicle->SetEngineRunning(true);
            vehicle->SetHandBrakes(0);
            vehicle->SetSteering(10);
            vehicles.push_back(vehicle);
        }
        int step = 0;
        for (auto _ : state)
        {
            for (Vehicle* vehicle : vehicles) vehicle->SetAcceleration(0.5f);
            ground.Step(step++);
        }
        state.counters["per vehicle"] = PerEach(count);
    }
    BENCHMARK(BM_VehicleStep)->Arg(20)->Iterations(240)->Unit(benchmark::kMicrosecond);

    // The same chassis as plain bodies sliding on the floor, pushed on every
    // step as the vehicles are driven: left to themselves they stop and sleep
    // through the last fifth of the run.
    void BM_VehicleSceneRigidBodies(benchmark::State& state)
    {
        Ground ground;
        const int count = int(state.range(0));
        std::vector<Pivot*> bodies;
        for (int i = 0; i < count; ++i) bodies.push_back(Chassis(ground, i));
        int step = 0;
        for (auto _ : state)
        {
            for (Pivot* body : bodies) body->SetVelocity(Vec3(0, body->GetVelocity(true).y, 5));
            ground.Step(step++);
        }
        state.counters["per body"] = PerEach(count);
    }
    BENCHMARK(BM_VehicleSceneRigidBodies)->Arg(20)->Iterations(240)->Unit(benchmark::kMicrosecond);
}

// A character's or a vehicle's step costs at most twice a plain body's.
ORVANE_BENCH_TARGET("BM_CharacterStep/100/iterations:240", "BM_CharacterSceneRigidBodies/100/iterations:240",
                    Orvane::Bench::Target::AtMost, 2.0);
ORVANE_BENCH_TARGET("BM_VehicleStep/20/iterations:240", "BM_VehicleSceneRigidBodies/20/iterations:240",
                    Orvane::Bench::Target::AtMost, 2.0);
