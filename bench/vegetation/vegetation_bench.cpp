// Vegetation in one run: a layer of 1,000,000 candidate cells over a
// 1024 x 1024 terrain, culled on the device (transform feedback and the
// query read that waits for it) against the CPU enumeration of the same view;
// whole frames through World::Render with the layer drawn against the same
// frames without it; the collision's instance query per box. Needs an X
// display (scripts/bench starts Xvfb when there is none).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/support/benchstage.h"
#include "bench/support/benchtarget.h"
#include "bench/support/gentlehills.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "math/plane.h"
#include "scene/convexhull.h"
#include "scene/face.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"
#include "terrain/vegetationlayer.h"

using namespace Orvane;

namespace
{
    constexpr int Width = 800;
    constexpr int Height = 600;
    constexpr int Resolution = 1024;
    const char* const PinePath = "Models/Vegetation/pine.mdl";

    BenchStage* GetStage()
    {
        static BenchStage* stage = []() {
            BulletPhysicsDriver::Register();
            TerrainLink::Install();
            return OpenBenchStage("vegetation bench", Width, Height);
        }();
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    class ForestScene
    {
    public:
        // density and view distance of the layer; without a layer when
        // withlayer is false.
        ForestScene(bool withlayer, float density, float viewdistance)
        {
            world = World::Create();
            World::SetCurrent(world);
            world->SetTerrainQuality(0);
            world->SetAmbientLight(0.3f);
            camera = Camera::Create();
            camera->SetRange(0.5f, 1000.0f);
            camera->SetRotation(10.0f, 0.0f, 0.0f);
            camera->SetPosition(0.0f, 60.0f, 0.0f);
            camera->SetClearColor(0.45f, 0.6f, 0.8f);
            camera->BuildFrustum();
            sun = DirectionalLight::Create();
            sun->SetRotation(50.0f, 30.0f, 0.0f);
            terrain = Terrain::Create(Resolution);
            if (terrain == nullptr) return;
            terrain->SetScale(1.0f, 120.0f, 1.0f);
            ShapeGentleHills(terrain);
            if (!withlayer) return;
            layer = VegetationLayer::Create();
            if (layer == nullptr) return;
            layer->SetDensity(density);
            layer->SetViewDistance(viewdistance);
            layer->SetShadowMode(1);
            for (int z = 0; z < Resolution; ++z)
                for (int x = 0; x < Resolution; ++x) layer->SetVisibility(x, z, true);
            if (!layer->SetModel(PinePath)) layer = nullptr;
        }

        ~ForestScene()
        {
            sun->Release();
            camera->Release();
            world->Release();
        }

        std::vector<Plane> Planes() const
        {
            std::vector<Plane> planes;
            for (Face* face : camera->frustum->faces) planes.push_back(face->plane);
            return planes;
        }

        World* world = nullptr;
        Camera* camera = nullptr;
        DirectionalLight* sun = nullptr;
        Terrain* terrain = nullptr;
        VegetationLayer* layer = nullptr;
    };

    // One million candidates: density 1 and view distance 500 make a grid of
    // 1000 x 1000 cells.
    constexpr float MillionDensity = 1.0f;
    constexpr float MillionView = 500.0f;

    void BM_GPUCull(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        ForestScene scene(true, MillionDensity, MillionView);
        if (scene.layer == nullptr) return state.SkipWithError("no layer");
        // The first frame uploads the heights and the masks.
        scene.world->Render();
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        const void* context = graphics->GetFeedbackContext();
        int64_t found = 0;
        for (auto _ : state)
        {
            scene.layer->Cull(scene.camera, 0);
            const VegetationLayer::CullState& cull = scene.layer->cullStates[scene.camera][context];
            found = int64_t(graphics->GetFeedbackCount(cull.queries[0])) + graphics->GetFeedbackCount(cull.queries[1]);
        }
        state.counters["candidates"] = double(scene.layer->cellResolution) * scene.layer->cellResolution;
        state.counters["found"] = double(found);
    }
    BENCHMARK(BM_GPUCull)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The same view's two sets counted on the CPU.
    void BM_CPUEnumeration(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        ForestScene scene(true, MillionDensity, MillionView);
        if (scene.layer == nullptr) return state.SkipWithError("no layer");
        VegetationLayer* layer = scene.layer;
        const float r = layer->modelBounds.radius * layer->scaleRange.y;
        const Vec2 nearrange(0.0f, layer->billboardDistance + 2.0f * layer->fadeDistance + r);
        const Vec2 farrange(layer->billboardDistance, layer->viewDistance);
        const std::vector<Plane> planes = scene.Planes();
        const Vec3 position = scene.camera->GetPosition(true);
        int64_t found = 0;
        for (auto _ : state)
        {
            found = layer->CountInstances(position, nearrange, planes, INT64_MAX) +
                    layer->CountInstances(position, farrange, planes, INT64_MAX);
            benchmark::DoNotOptimize(found);
        }
        state.counters["found"] = double(found);
    }
    BENCHMARK(BM_CPUEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();
    ORVANE_BENCH_TARGET("BM_GPUCull/real_time", "BM_CPUEnumeration/real_time", Bench::Target::FasterBy, 1.5);

    // state.range(0): 1 with the layer. Its default density and distances:
    // the near firs as models, the far ones as billboards.
    void BM_Frame(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        ForestScene scene(state.range(0) != 0, 4.0f, 100.0f);
        if (scene.terrain == nullptr) return state.SkipWithError("no terrain");
        if (state.range(0) != 0 && scene.layer == nullptr) return state.SkipWithError("no layer");
        if (scene.layer != nullptr) scene.layer->BuildBillboards();
        scene.camera->SetPosition(0.0f, 50.0f, 0.0f);
        scene.world->Render();
        glFinish();
        int frame = 0;
        for (auto _ : state)
        {
            scene.camera->SetPosition(float(frame++ % 200) - 100.0f, 50.0f, 0.0f);
            scene.world->Render();
            glFinish();
        }
        state.counters["drawn"] = double(scene.world->vegetationdrawn);
    }
    BENCHMARK(BM_Frame)->ArgName("layer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    ORVANE_BENCH_TARGET("BM_Frame/layer:1/real_time", "BM_Frame/layer:0/real_time", Bench::Target::AtMost, 3.0);

    // The query behind every collision call: the instances in a body-sized
    // box, boxes spread over the terrain.
    void BM_CollisionQuery(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        ForestScene scene(true, 4.0f, 100.0f);
        if (scene.layer == nullptr) return state.SkipWithError("no layer");
        std::vector<Mat4> found;
        int i = 0;
        int64_t instances = 0;
        for (auto _ : state)
        {
            const float x = std::fmod(float(i) * 37.31f, 900.0f) - 450.0f;
            const float z = std::fmod(float(i) * 91.17f, 900.0f) - 450.0f;
            const float y = scene.terrain->GetElevation(x, z);
            ++i;
            found.clear();
            instances += scene.layer->GetInstancesInAABB(AABB(x - 1, y, z - 1, x + 1, y + 2, z + 1), found, 0.1f);
        }
        state.counters["boxes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["instances/box"] = double(instances) / double(std::max<int64_t>(state.iterations(), 1));
    }
    BENCHMARK(BM_CollisionQuery);
}
