// The terrain in one run: whole frames through World::Render with the camera
// flying over a 1024 x 1024 terrain against the same frames without one (the
// terrain's cost per frame), at terrain quality 0 and 1; a game-sized frame
// (400 x 300, a shadowing sun) over a 1024 terrain against a 256 one, which
// must cost about what is in view, not the terrain's size; SetHeight edits per
// second; the five patch meshes built per second; GetElevation against a
// plain bilinear lookup of the same samples. Every frame ends in glFinish.
// Needs an X display (scripts/bench starts Xvfb when there is none).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/support/benchstage.h"
#include "bench/support/benchtarget.h"
#include "bench/support/gentlehills.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "graphics/buffer.h"
#include "graphics/surface.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"

using namespace Orvane;

namespace
{
    constexpr int Width = 800;
    constexpr int Height = 600;
    constexpr int Resolution = 1024;

    BenchStage* GetStage()
    {
        static BenchStage* stage = []() {
            BulletPhysicsDriver::Register();
            TerrainLink::Install();
            return OpenBenchStage("terrain bench", Width, Height);
        }();
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    // Rolling hills, written straight into the samples.
    void Shape(Terrain* terrain)
    {
        for (int z = 0; z < terrain->resolution; ++z)
            for (int x = 0; x < terrain->resolution; ++x)
            {
                const double h = 0.5 + 0.25 * std::sin(x * 0.02) * std::cos(z * 0.017) + 0.1 * std::sin(x * 0.11 + z * 0.07);
                terrain->heights[size_t(z) * size_t(terrain->resolution) + size_t(x)] = uint16_t(h * 65535.0);
            }
        terrain->heightsDirty = true;
        terrain->UpdatePatchBounds(0, 0, terrain->resolution - 1, terrain->resolution - 1);
    }

    class FlightScene
    {
    public:
        FlightScene(bool withterrain, int quality)
        {
            world = World::Create();
            World::SetCurrent(world);
            world->SetTerrainQuality(quality);
            world->SetAmbientLight(0.3f);
            camera = Camera::Create();
            camera->SetRange(0.5f, 600.0f);
            camera->SetRotation(25.0f, 0.0f, 0.0f);
            camera->SetClearColor(0.45f, 0.6f, 0.8f);
            sun = DirectionalLight::Create();
            sun->SetRotation(50.0f, 30.0f, 0.0f);
            sun->SetShadowMode(0);
            if (!withterrain) return;
            terrain = Terrain::Create(Resolution);
            if (terrain == nullptr) return;
            terrain->SetScale(1.0f, 120.0f, 1.0f);
            Shape(terrain);
        }

        ~FlightScene()
        {
            sun->Release();
            camera->Release();
            world->Release();
        }

        // Along x at a fixed height, back and forth over the middle.
        void Fly(int frame)
        {
            const float x = float(frame % 400) * 2.0f - 400.0f;
            camera->SetPosition(x, 160.0f, -200.0f);
        }

        World* world = nullptr;
        Camera* camera = nullptr;
        DirectionalLight* sun = nullptr;
        Terrain* terrain = nullptr;
    };

    // state.range(0): terrain quality; state.range(1): 1 with the terrain.
    void BM_FlyOver(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        FlightScene scene(state.range(1) != 0, int(state.range(0)));
        if (state.range(1) != 0 && scene.terrain == nullptr) return state.SkipWithError("no terrain");
        // The first frame uploads the heights and fills the clipmaps.
        scene.Fly(0);
        scene.world->Render();
        glFinish();
        int frame = 1;
        for (auto _ : state)
        {
            scene.Fly(frame++);
            scene.world->Render();
            glFinish();
        }
    }
    BENCHMARK(BM_FlyOver)
        ->ArgNames({"quality", "terrain"})
        ->Args({0, 0})
        ->Args({0, 1})
        ->Args({1, 0})
        ->Args({1, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // A game's frame: a 400 x 300 target, the sun casting its shadows (its
    // default mode), gentle hills at scale (1, 120, 1) and a camera that moves
    // 10 units a frame; state.range(0): the terrain's resolution. Every frame
    // is timed on its own so that a slow one among fast ones shows ("worst /
    // median", the slowest frame against the median of all).
    void BM_GameFrame(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        World* world = World::Create();
        World::SetCurrent(world);
        world->SetTerrainQuality(0);
        world->SetAmbientLight(0.3f);
        Camera* camera = Camera::Create();
        camera->SetRange(0.1f, 1000.0f);
        camera->SetRotation(10.0f, 0.0f, 0.0f);
        camera->SetClearColor(0.45f, 0.6f, 0.8f);
        DirectionalLight* sun = DirectionalLight::Create();
        sun->SetRotation(50.0f, 30.0f, 0.0f);
        Terrain* terrain = Terrain::Create(int(state.range(0)));
        Buffer* target = Buffer::Create(400, 300, 1, 1, 0);
        if (terrain != nullptr && target != nullptr)
        {
            terrain->SetScale(1.0f, 120.0f, 1.0f);
            ShapeGentleHills(terrain);
            Buffer* previous = Buffer::GetCurrent();
            target->Enable();
            auto frame = [&](int i) {
                const float x = float(i % 20) * 10.0f - 100.0f;
                camera->SetPosition(x, 50.0f, 0.0f);
                world->Render();
                glFinish();
            };
            // The first frame uploads the heights and fills every clipmap level.
            frame(0);
            std::vector<double> times;
            int i = 1;
            for (auto _ : state)
            {
                const auto start = std::chrono::steady_clock::now();
                frame(i++);
                times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            Buffer::SetCurrent(previous);
            std::vector<double> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            if (!sorted.empty()) state.counters["worst/median"] = sorted.back() / sorted[sorted.size() / 2];
        }
        else
            state.SkipWithError("no terrain or target");
        if (target != nullptr) target->Release();
        sun->Release();
        camera->Release();
        world->Release();
    }
    BENCHMARK(BM_GameFrame)
        ->ArgName("resolution")
        ->Arg(256)
        ->Arg(1024)
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    ORVANE_BENCH_TARGET("BM_GameFrame/resolution:1024/iterations:8/real_time",
                        "BM_GameFrame/resolution:256/iterations:8/real_time",
                        Bench::Target::AtMost, 3.0);

    void BM_SetHeight(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        FlightScene scene(true, 0);
        if (scene.terrain == nullptr) return state.SkipWithError("no terrain");
        int i = 0;
        for (auto _ : state)
        {
            scene.terrain->SetHeight(i % Resolution, (i / Resolution) % Resolution, float(i % 1000) / 1000.0f);
            ++i;
        }
        state.counters["stamps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_SetHeight);

    void BM_BuildPatchMeshes(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        for (auto _ : state)
        {
            Surface* surfaces[Terrain::LodLevels];
            for (Surface*& surface : surfaces) surface = Surface::Create();
            Terrain::BuildPatchMeshes(surfaces);
            for (Surface* surface : surfaces) surface->Release();
        }
        state.counters["meshsets/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_BuildPatchMeshes)->Unit(benchmark::kMillisecond);

    // Positions spread over the terrain, the same for both lookups.
    std::vector<float> Positions()
    {
        std::vector<float> positions;
        for (int i = 0; i < 4096; ++i)
        {
            positions.push_back(std::fmod(float(i) * 37.31f, float(Resolution)) - Resolution / 2.0f);
            positions.push_back(std::fmod(float(i) * 91.17f, float(Resolution)) - Resolution / 2.0f);
        }
        return positions;
    }

    void BM_GetElevation(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        FlightScene scene(true, 0);
        if (scene.terrain == nullptr) return state.SkipWithError("no terrain");
        const std::vector<float> p = Positions();
        size_t i = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(scene.terrain->GetElevation(p[i], p[i + 1]));
            i = (i + 2) % p.size();
        }
        state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_GetElevation);

    // The same samples read by a plain bilinear function, for comparison.
    void BM_PlainBilinear(benchmark::State& state)
    {
        std::vector<uint16_t> samples(size_t(Resolution) * Resolution);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 2654435761u >> 16);
        const std::vector<float> p = Positions();
        auto at = [&samples](int x, int z) {
            if (x < 0 || z < 0 || x >= Resolution || z >= Resolution) return 0.0f;
            return float(samples[size_t(z) * Resolution + size_t(x)]) / 65535.0f;
        };
        size_t i = 0;
        for (auto _ : state)
        {
            const float gx = p[i] + Resolution / 2.0f, gz = p[i + 1] + Resolution / 2.0f;
            const int x0 = int(std::floor(gx)), z0 = int(std::floor(gz));
            const float fx = gx - float(x0), fz = gz - float(z0);
            const float a = at(x0, z0) * (1.0f - fx) + at(x0 + 1, z0) * fx;
            const float b = at(x0, z0 + 1) * (1.0f - fx) + at(x0 + 1, z0 + 1) * fx;
            benchmark::DoNotOptimize((a * (1.0f - fz) + b * fz) * 120.0f);
            i = (i + 2) % p.size();
        }
        state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_PlainBilinear);
}
