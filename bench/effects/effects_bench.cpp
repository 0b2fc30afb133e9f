// Particles and sprites, in one run (llvmpipe, 800 x 600):
// - BM_ParticleSimulation: 100,000 live particles (ten emitters of 10,000)
//   stepped by World::Update; "us/particle" is the simulation's cost per
//   particle per frame.
// - BM_FrameParticles / BM_FrameWithoutParticles: the lit frame with the same
//   particles drawn (their quads rebuilt on the CPU and drawn in the sorted
//   pass) and the same frame with the emitters hidden.
// - BM_FrameSprites_Batched / BM_FrameSprites_OneDrawEach: 10,000
//   camera-facing sprites, as instances of one sprite (their quads share a
//   surface: instanced batches) and as separate sprites (a surface, and so a
//   draw, each). "drawcalls" counts the sprites' GL draws per frame.
// Every frame ends in glFinish. Needs an X display (scripts/bench starts Xvfb
// when there is none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/benchstage.h"
#include "drivers/opengl/openglbatch.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/emitter.h"
#include "entities/particleemitterservice.h"
#include "entities/sprite.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    constexpr int Width = 800;
    constexpr int Height = 600;
    constexpr int Emitters = 10;
    constexpr int PerEmitter = 10000;
    constexpr int Sprites = 10000;

    BenchStage* GetStage()
    {
        static BenchStage* stage = [] {
            BenchStage* made = OpenBenchStage("effects bench", Width, Height);
            ParticleEmitterService::Install();
            return made;
        }();
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    // A world with a camera, a sun and a floor-less view of what is added.
    struct Scene
    {
        Scene()
        {
            world = World::Create();
            World::SetCurrent(world);
            world->SetAmbientLight(0.3f);
            camera = Camera::Create();
            camera->SetRange(0.1f, 200.0f);
            camera->SetPosition(0.0f, 0.0f, -40.0f);
            camera->SetClearColor(0.1f, 0.1f, 0.2f);
            sun = DirectionalLight::Create();
            sun->SetRotation(50.0f, 30.0f, 0.0f);
            sun->SetShadowMode(0);
        }

        ~Scene()
        {
            for (Entity* entity : entities) entity->Release();
            sun->Release();
            camera->Release();
            world->Release();
        }

        World* world = nullptr;
        Camera* camera = nullptr;
        DirectionalLight* sun = nullptr;
        std::vector<Entity*> entities;
    };

    // Ten emitters whose whole pools are released at once and live long, so
    // that every particle is alive through the measured frames.
    void AddParticles(Scene& scene)
    {
        for (int i = 0; i < Emitters; ++i)
        {
            Emitter* emitter = Emitter::Create(PerEmitter);
            emitter->SetPosition(float(i - Emitters / 2) * 3.0f, 0.0f, 0.0f);
            emitter->SetDuration(1000000);
            emitter->SetReleaseQuantity(PerEmitter);
            emitter->SetEmissionVolume(1.0f, 4.0f, 1.0f);
            emitter->SetVelocity(0.0f, 0.1f, 0.0f);
            emitter->SetVelocity(0.2f, 0.2f, 0.2f, 1);
            scene.entities.push_back(emitter);
        }
        // Released in the first step.
        scene.world->Update();
        scene.world->Update();
    }

    long Live(const Scene& scene)
    {
        long live = 0;
        for (Entity* entity : scene.entities)
            if (Emitter* emitter = dynamic_cast<Emitter*>(entity)) live += emitter->livecount;
        return live;
    }

    void BM_ParticleSimulation(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Scene scene;
        AddParticles(scene);
        const long live = Live(scene);
        if (live != long(Emitters) * PerEmitter) return state.SkipWithError("the particles are not all alive");
        for (auto _ : state) scene.world->Update();
        state.counters["particles"] = benchmark::Counter(double(live));
        state.counters["us/particle"] =
            benchmark::Counter(double(live) * double(state.iterations()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    }
    BENCHMARK(BM_ParticleSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

    void FrameParticles(benchmark::State& state, bool shown)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Scene scene;
        AddParticles(scene);
        if (!shown)
            for (Entity* entity : scene.entities) entity->Hide();
        // The first frames compile the shaders, size the G-buffer and settle
        // the emitters' occlusion queries.
        for (int i = 0; i < 3; ++i)
        {
            stage->context->Enable();
            scene.world->Render();
        }
        glFinish();
        for (auto _ : state)
        {
            stage->context->Enable();
            scene.world->Render();
            glFinish();
        }
        state.counters["particles"] = benchmark::Counter(shown ? double(Live(scene)) : 0.0);
    }

    void BM_FrameParticles(benchmark::State& state) { FrameParticles(state, true); }
    BENCHMARK(BM_FrameParticles)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_FrameWithoutParticles(benchmark::State& state) { FrameParticles(state, false); }
    BENCHMARK(BM_FrameWithoutParticles)->Unit(benchmark::kMillisecond)->UseRealTime();

    long DrawCalls(const std::vector<Entity*>& sprites)
    {
        long total = 0;
        const Surface* last = nullptr;
        for (Entity* entity : sprites)
        {
            Sprite* sprite = static_cast<Sprite*>(entity);
            Surface* surface = sprite->surfaces.empty() ? nullptr : sprite->surfaces[0];
            if (surface == nullptr || surface == last) continue;
            last = surface;
            if (auto* batch = dynamic_cast<OpenGLBatch*>(surface->batches[0])) total += batch->drawcalls;
        }
        return total;
    }

    void FrameSprites(benchmark::State& state, bool shared)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Scene scene;
        Sprite* first = nullptr;
        const int side = int(std::ceil(std::sqrt(double(Sprites))));
        for (int i = 0; i < Sprites; ++i)
        {
            Sprite* sprite = shared && first != nullptr ? static_cast<Sprite*>(first->Instance(false, false))
                                                        : Sprite::Create();
            if (first == nullptr) first = sprite;
            sprite->SetSize(0.3f, 0.3f);
            sprite->SetPosition(float(i % side) * 0.4f - 20.0f, float(i / side) * 0.4f - 20.0f, 10.0f);
            scene.entities.push_back(sprite);
        }
        for (int i = 0; i < 3; ++i)
        {
            stage->context->Enable();
            scene.world->Render();
        }
        glFinish();
        const long before = DrawCalls(scene.entities);
        for (auto _ : state)
        {
            stage->context->Enable();
            scene.world->Render();
            glFinish();
        }
        const double frames = double(state.iterations());
        state.counters["drawcalls"] = benchmark::Counter(double(DrawCalls(scene.entities) - before) / frames);
        state.counters["sprites/s"] = benchmark::Counter(frames * Sprites, benchmark::Counter::kIsRate);
    }

    void BM_FrameSprites_Batched(benchmark::State& state) { FrameSprites(state, true); }
    BENCHMARK(BM_FrameSprites_Batched)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_FrameSprites_OneDrawEach(benchmark::State& state) { FrameSprites(state, false); }
    BENCHMARK(BM_FrameSprites_OneDrawEach)->Unit(benchmark::kMillisecond)->UseRealTime();
}
