// The physics layer beside the same work done directly on Bullet, so that each
// pair reads as a ratio: a pile of falling boxes stepped by World::Update and
// by a plain Bullet world, ray picks against static boxes through the world
// and through Bullet's own ray test, and the heap one rigid body costs.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <malloc.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/time.h"
#include "bench/support/benchtarget.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    class HandClock : public Time::Clock
    {
    public:
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds > 0 ? milliseconds : 0; }
    };

    size_t HeapInUse() { return mallinfo2().uordblks; }

    // Where box i of a pile of n starts: columns of ten, 1.05 apart.
    btVector3 PilePlace(int i)
    {
        const int column = i / 10;
        const int side = 12;
        return btVector3(float(column % side) * 1.2f - 7.0f, 0.6f + float(i % 10) * 1.05f,
                         float(column / side) * 1.2f - 7.0f);
    }

    // A flat floor of 2-unit cells, each split along a diagonal, its top at
    // y = 0: 20 × 20 cells, 800 triangles, under the whole pile.
    struct FloorMesh
    {
        std::vector<float> positions;
        std::vector<int> corners;

        FloorMesh()
        {
            const int cells = 20;
            const int row = cells + 1;
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i)
                    positions.insert(positions.end(), {-20.0f + 2.0f * float(i), 0.0f, -20.0f + 2.0f * float(j)});
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i)
                {
                    const int a = j * row + i;
                    corners.insert(corners.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
                }
        }
    };

    // A world with physics on a clock the benchmark drives.
    struct Scene
    {
        HandClock clock;
        World* world = nullptr;

        Scene()
        {
            BulletPhysicsDriver::Register();
            Time::SetClock(&clock);
            Time::Reset();
            Time::Update();
            world = World::Create();
        }
        ~Scene()
        {
            world->Release();
            World::SetCurrent(nullptr);
            Time::Reset();
            Time::SetClock(nullptr);
        }

        Pivot* Add(Shape* shape, const btVector3& at, float mass, int type)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(at.x(), at.y(), at.z());
            pivot->SetCollisionType(type);
            if (mass > 0.0f) pivot->SetMass(mass);
            return pivot;
        }

        // One physics step per update: 17, 17 and 16 ms.
        void Step(int i)
        {
            clock.now += i % 3 == 2 ? 16 : 17;
            Time::Update();
            world->Update();
        }
    };

    void BM_WorldUpdatePile(benchmark::State& state)
    {
        Scene scene;
        Shape* floor = Shape::Box(0, 0, 0, 0, 0, 0, 200, 1, 200);
        Shape* box = Shape::Box();
        scene.Add(floor, btVector3(0, -0.5f, 0), 0.0f, Collision::Scene);
        for (int i = 0; i < state.range(0); ++i) scene.Add(box, PilePlace(i), 1.0f, Collision::Prop);
        scene.world->Update();
        int step = 0;
        for (auto _ : state) scene.Step(step++);
        state.counters["boxes"] = double(state.range(0));
        floor->Release();
        box->Release();
    }
    // The same 240 steps (four seconds) from the same start on both sides.
    BENCHMARK(BM_WorldUpdatePile)->Arg(1000)->Arg(3000)->Iterations(240)->Unit(benchmark::kMillisecond);

    // Bullet's world with the engine's solver settings and sleep test, which
    // are the physics being asked for, not layer: Bullet's own test puts towers
    // to sleep that still sway and creep by tenths a second, and would have
    // the plain side skip work the engine must do.
    struct PlainWorld
    {
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher{&configuration};
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        BulletDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
        std::vector<std::unique_ptr<btDefaultMotionState>> motions;
        std::vector<std::unique_ptr<btRigidBody>> bodies;

        // The engine's world sorts its pairs every step (the same scene always
        // steps the same); so does this one.
        PlainWorld() { world.getDispatchInfo().m_deterministicOverlappingPairs = true; }

        void Add(btCollisionShape* shape, const btVector3& at, float mass)
        {
            btVector3 inertia(0, 0, 0);
            if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
            motions.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at)));
            btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
            // The engine's contact: the smaller friction (0.5) and the product
            // of the elasticities (0.4 × 0.4).
            info.m_friction = std::sqrt(0.5f);
            info.m_restitution = 0.4f;
            bodies.emplace_back(new btRigidBody(info));
            world.addRigidBody(bodies.back().get());
        }

        ~PlainWorld()
        {
            for (auto& body : bodies) world.removeRigidBody(body.get());
        }
    };

    void BM_BulletPile(benchmark::State& state)
    {
        PlainWorld plain;
        plain.world.setGravity(btVector3(0, -25, 0));
        btBoxShape floor(btVector3(100, 0.5f, 100));
        btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
        plain.Add(&floor, btVector3(0, -0.5f, 0), 0.0f);
        for (int i = 0; i < state.range(0); ++i) plain.Add(&box, PilePlace(i), 1.0f);
        for (auto _ : state) plain.world.stepSimulation(1.0f / 60.0f, 0);
        state.counters["boxes"] = double(state.range(0));
    }
    BENCHMARK(BM_BulletPile)->Arg(1000)->Arg(3000)->Iterations(240)->Unit(benchmark::kMillisecond);

    // Bullet's own mesh of the same triangles, with its own contacts
    // (the default dispatcher).
    void BulletMeshPile(benchmark::State& state, bool asleep)
    {
        PlainWorld plain;
        plain.world.setGravity(btVector3(0, -25, 0));
        FloorMesh mesh;
        btIndexedMesh part;
        part.m_numTriangles = int(mesh.corners.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.corners.data());
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = int(mesh.positions.size() / 3);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.positions.data());
        part.m_vertexStride = 3 * sizeof(float);
        btTriangleIndexVertexArray array;
        array.addIndexedMesh(part, PHY_INTEGER);
        btBvhTriangleMeshShape floor(&array, true, true);
        btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
        plain.Add(&floor, btVector3(0, 0, 0), 0.0f);
        for (int i = 0; i < state.range(0); ++i) plain.Add(&box, PilePlace(i), 1.0f);
        if (asleep)
        {
            // Bullet's own triangle contacts leave a pile jittering past
            // the engine's rest test: once settled, it is put to sleep.
            for (int i = 0; i < 240; ++i) plain.world.stepSimulation(1.0f / 60.0f, 0);
            for (auto& body : plain.bodies)
            {
                if (body->isStaticObject()) continue;
                body->setLinearVelocity(btVector3(0, 0, 0));
                body->setAngularVelocity(btVector3(0, 0, 0));
                body->forceActivationState(ISLAND_SLEEPING);
            }
        }
        for (auto _ : state) plain.world.stepSimulation(1.0f / 60.0f, 0);
        state.counters["boxes"] = double(state.range(0));
    }

    void BM_BulletMeshPile(benchmark::State& state) { BulletMeshPile(state, false); }
    BENCHMARK(BM_BulletMeshPile)->Arg(1000)->Iterations(240)->Unit(benchmark::kMillisecond);

    void BM_BulletMeshPileAsleep(benchmark::State& state) { BulletMeshPile(state, true); }
    BENCHMARK(BM_BulletMeshPileAsleep)->Arg(1000)->Iterations(240)->Unit(benchmark::kMillisecond);


    // Steps the scene until no body is awake (at most the steps given); the
    // number still awake.
    int SettleWorld(Scene& scene, const std::vector<Pivot*>& bodies, int most)
    {
        int step = 0;
        int awake = int(bodies.size());
        for (int i = 0; i < most && awake > 0; ++i)
        {
            scene.Step(step++);
            if (i % 60 != 59) continue;
            awake = 0;
            for (Pivot* body : bodies) awake += body->Active() ? 1 : 0;
        }
        return awake;
    }

    // The pile of boxes on the mesh floor; asleep: stepped once every box
    // has fallen asleep.
    void WorldUpdateMeshPile(benchmark::State& state, bool asleep)
    {
        Scene scene;
        const FloorMesh mesh;
        Shape* floor = PhysicsDriver::GetCurrent()->PolyMesh(mesh.positions, mesh.corners, nullptr);
        Shape* box = Shape::Box();
        scene.Add(floor, btVector3(0, 0, 0), 0.0f, Collision::Scene);
        std::vector<Pivot*> bodies;
        for (int i = 0; i < state.range(0); ++i) bodies.push_back(scene.Add(box, PilePlace(i), 1.0f, Collision::Prop));
        scene.world->Update();
        if (asleep) state.counters["awake"] = double(SettleWorld(scene, bodies, 20 * 60));
        int step = 0;
        for (auto _ : state) scene.Step(step++);
        state.counters["boxes"] = double(state.range(0));
        floor->Release();
        box->Release();
    }

    void BM_WorldUpdateMeshPile(benchmark::State& state) { WorldUpdateMeshPile(state, false); }
    BENCHMARK(BM_WorldUpdateMeshPile)->Arg(1000)->Iterations(240)->Unit(benchmark::kMillisecond);

    void BM_WorldUpdateMeshPileAsleep(benchmark::State& state) { WorldUpdateMeshPile(state, true); }
    BENCHMARK(BM_WorldUpdateMeshPileAsleep)->Arg(1000)->Iterations(240)->Unit(benchmark::kMillisecond);

    constexpr int PickBoxes = 10000;
    constexpr int Picks = 10000;

    // Box i of a 100 × 100 field, and the vertical ray over the box j picks.
    btVector3 FieldPlace(int i) { return btVector3(float(i % 100) * 2.0f, 0.0f, float(i / 100) * 2.0f); }

    void BM_WorldPick(benchmark::State& state)
    {
        Scene scene;
        Shape* box = Shape::Box();
        for (int i = 0; i < PickBoxes; ++i)
        {
            Pivot* pivot = scene.Add(box, FieldPlace(i), 0.0f, Collision::Scene);
            pivot->SetPickBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
            pivot->SetPickMode(Entity::BoxPick);
        }
        scene.world->UpdateOctree();
        int hits = 0;
        for (auto _ : state)
            for (int j = 0; j < Picks; ++j)
            {
                const btVector3 at = FieldPlace((j * 7919) % PickBoxes);
                PickInfo info;
                if (scene.world->Pick(Vec3(at.x(), 5, at.z()), Vec3(at.x(), -5, at.z()), &info, 0.0f, true)) ++hits;
            }
        state.counters["hits"] = double(hits) / double(state.iterations());
        box->Release();
    }
    BENCHMARK(BM_WorldPick)->Unit(benchmark::kMillisecond);

    void BM_BulletRayTest(benchmark::State& state)
    {
        PlainWorld plain;
        btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
        for (int i = 0; i < PickBoxes; ++i) plain.Add(&box, FieldPlace(i), 0.0f);
        plain.world.updateAabbs();
        int hits = 0;
        for (auto _ : state)
            for (int j = 0; j < Picks; ++j)
            {
                const btVector3 at = FieldPlace((j * 7919) % PickBoxes);
                const btVector3 from(at.x(), 5, at.z()), to(at.x(), -5, at.z());
                btCollisionWorld::ClosestRayResultCallback result(from, to);
                plain.world.rayTest(from, to, result);
                if (result.hasHit()) ++hits;
            }
        state.counters["hits"] = double(hits) / double(state.iterations());
    }
    BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kMillisecond);

    // The heap a rigid body adds to an entity: its body, the library body and
    // its collision (the shape itself is shared).
    void BM_BodyMemory(benchmark::State& state)
    {
        double perbody = 0.0;
        for (auto _ : state)
        {
            Scene scene;
            Shape* box = Shape::Box();
            std::vector<Pivot*> pivots;
            for (int i = 0; i < 1000; ++i)
            {
                // Apart, so that no pair of them shares the broadphase.
                pivots.push_back(Pivot::Create());
                pivots.back()->SetPosition(float(i % 32) * 3.0f, 0.0f, float(i / 32) * 3.0f);
            }
            const size_t before = HeapInUse();
            for (int i = 0; i < 1000; ++i)
            {
                pivots[size_t(i)]->SetShape(box);
                pivots[size_t(i)]->SetMass(1);
            }
            perbody = (double(HeapInUse()) - double(before)) / 1000.0;
            box->Release();
        }
        state.counters["bytes_per_body"] = perbody;
    }
    BENCHMARK(BM_BodyMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The layer over the library: stepping a pile through the world costs at most
// a fifth more than stepping it in Bullet alone, and a pick at most twice
// Bullet's own ray test.
ORVANE_BENCH_TARGET("BM_WorldUpdatePile/1000/iterations:240", "BM_BulletPile/1000/iterations:240",
                    Orvane::Bench::Target::AtMost, 1.2);
ORVANE_BENCH_TARGET("BM_WorldUpdatePile/3000/iterations:240", "BM_BulletPile/3000/iterations:240",
                    Orvane::Bench::Target::AtMost, 1.2);
ORVANE_BENCH_TARGET("BM_WorldUpdateMeshPile/1000/iterations:240", "BM_BulletMeshPile/1000/iterations:240",
                    Orvane::Bench::Target::AtMost, 1.2);
ORVANE_BENCH_TARGET("BM_WorldUpdateMeshPileAsleep/1000/iterations:240", "BM_BulletMeshPileAsleep/1000/iterations:240",
                    Orvane::Bench::Target::AtMost, 1.2);
ORVANE_BENCH_TARGET("BM_WorldPick", "BM_BulletRayTest", Orvane::Bench::Target::AtMost, 2.0);
