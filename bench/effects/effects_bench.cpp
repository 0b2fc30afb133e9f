// Particles and sprites, in one run (llvmpipe, 800 x 600):
// - BM_ParticleSimulation: 100,000 live particles (ten emitters of 10,000)
//   stepped by World::Update; "us/particle" is the simulation's cost per
//   particle per frame.
// - BM_ParticleSimulation_Plain: the same step written as one plain loop over
//   copies of the same particle records (velocity, acceleration, position,
//   age, hue/saturation/value lerps, the alpha curve, spin, time, the live
//   count and the bounds), the settings read once per emitter: what the
//   arithmetic itself costs.
// - BM_FrameParticles / BM_FrameWithoutParticles: the lit frame with the same
//   particles drawn (their quads rebuilt on the CPU and drawn in the sorted
//   pass) and the same frame with the emitters hidden. "draws/emitter" counts
//   the GL draws of each emitter's surface per frame.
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
#include "bench/support/benchtarget.h"
#include "core/time.h"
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

    // The emitter's settings that the step reads, taken once per update.
    struct PlainSettings
    {
        float duration;
        bool loop;
        bool paused;
        bool rotationbyvelocity;
        float ax, ay, az;
        float h0, h1, s0, s1, v0, v1;
        float rotationspeed;
        const std::vector<Vec2>* alphapoints;
    };

    PlainSettings SettingsOf(const Emitter& e)
    {
        return {float(e.duration), e.loop, e.paused, e.rotationbyvelocity, e.acceleration.x, e.acceleration.y,
                e.acceleration.z, e.colorhsv[0].x, e.colorhsv[1].x, e.colorhsv[0].y, e.colorhsv[1].y,
                e.colorhsv[0].z, e.colorhsv[1].z, e.rotationspeed, &e.alphapoints};
    }

    // Math::Lerp's rounding (a double sum), written out.
    inline float PlainLerp(float a, float b, float t) { return float((1.0 - double(t)) * double(a) + double(t * b)); }

    inline float PlainCurve(const std::vector<Vec2>& points, float age)
    {
        if (points.empty()) return 1.0f;
        const Vec2* previous = nullptr;
        for (const Vec2& point : points)
        {
            if (point.x <= age)
            {
                previous = &point;
                continue;
            }
            if (previous == nullptr) return point.y;
            return PlainLerp(previous->y, point.y, (age - previous->x) / (point.x - previous->x));
        }
        return previous->y;
    }

    struct PlainPool
    {
        PlainSettings settings;
        std::vector<Particle> particles;
        std::vector<bool> active;
        int live = 0;
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    };

    void PlainStep(PlainPool& pool, float speed)
    {
        const PlainSettings& e = pool.settings;
        const float frame = float(double(speed) * (1000.0 / 60.0));
        const float dv = speed / 60.0f;
        bool first = true;
        for (size_t i = 0; i < pool.particles.size(); ++i)
        {
            Particle& p = pool.particles[i];
            p.previousposition.x = p.position.x;
            p.previousposition.y = p.position.y;
            p.previousposition.z = p.position.z;
            const float t = p.time;
            if (t > 0.0f && t < e.duration)
            {
                p.velocity.x += e.ax * dv;
                p.velocity.y += e.ay * dv;
                p.velocity.z += e.az * dv;
                p.position.x += p.velocity.x * dv;
                p.position.y += p.velocity.y * dv;
                p.position.z += p.velocity.z * dv;
                const float age = t / e.duration;
                const float delta = e.h1 - e.h0;
                float hue;
                if (std::fabs(delta) < 180.0f) hue = PlainLerp(e.h0, e.h1, age);
                else if (delta <= -180.0f) hue = PlainLerp(e.h0, e.h1 + 360.0f, age);
                else hue = PlainLerp(e.h0 + 360.0f, e.h1, age);
                if (hue > 360.0f)
                {
                    double whole;
                    double d = std::modf(double(hue) / 360.0, &whole) * 360.0;
                    hue = float(d < 0.0 ? 360.0 + d : d);
                }
                p.color.x = hue;
                p.color.y = PlainLerp(e.s0, e.s1, age);
                p.color.z = PlainLerp(e.v0, e.v1, age);
                p.color.w = PlainCurve(*e.alphapoints, age);
                if (!e.rotationbyvelocity) p.rotation = p.initialrotation + e.rotationspeed * t / 1000.0f;
            }
            if (!(e.paused && t <= 0.0f)) p.time += frame;
            const float now = p.time;
            if (now > 0.0f && now < e.duration)
            {
                if (!pool.active[i])
                {
                    pool.active[i] = true;
                    ++pool.live;
                }
                const float s = p.size;
                const float c[3] = {p.position.x, p.position.y, p.position.z};
                for (int k = 0; k < 3; ++k)
                {
                    if (first || c[k] - s < pool.low[k]) pool.low[k] = c[k] - s;
                    if (first || c[k] + s > pool.high[k]) pool.high[k] = c[k] + s;
                }
                first = false;
            }
            else if (pool.active[i])
            {
                pool.active[i] = false;
                --pool.live;
            }
        }
    }

    void BM_ParticleSimulation_Plain(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Scene scene;
        AddParticles(scene);
        std::vector<PlainPool> pools;
        long live = 0;
        for (Entity* entity : scene.entities)
        {
            Emitter* emitter = static_cast<Emitter*>(entity);
            pools.push_back({SettingsOf(*emitter), emitter->particles, emitter->activeflags, emitter->livecount});
            live += emitter->livecount;
        }
        for (auto _ : state)
        {
            const float speed = Time::GetSpeed();
            for (PlainPool& pool : pools) PlainStep(pool, speed);
            benchmark::ClobberMemory();
        }
        long after = 0;
        for (const PlainPool& pool : pools) after += pool.live;
        if (after != live) return state.SkipWithError("the plain loop lost particles");
        state.counters["particles"] = benchmark::Counter(double(live));
        state.counters["us/particle"] =
            benchmark::Counter(double(live) * double(state.iterations()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    }
    BENCHMARK(BM_ParticleSimulation_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

    // GL draws the emitters' surfaces have issued so far.
    long EmitterDrawCalls(const Scene& scene)
    {
        long total = 0;
        for (Entity* entity : scene.entities)
        {
            Emitter* emitter = static_cast<Emitter*>(entity);
            if (emitter->surface == nullptr) continue;
            if (auto* batch = dynamic_cast<OpenGLBatch*>(emitter->surface->batches[0])) total += batch->drawcalls;
        }
        return total;
    }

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
        const long before = EmitterDrawCalls(scene);
        for (auto _ : state)
        {
            stage->context->Enable();
            scene.world->Render();
            glFinish();
        }
        state.counters["particles"] = benchmark::Counter(shown ? double(Live(scene)) : 0.0);
        const double draws = double(state.iterations()) * Emitters;
        state.counters["draws/emitter"] = benchmark::Counter(double(EmitterDrawCalls(scene) - before) / draws);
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

// The emitters' step costs at most half as much again as the plain loop over
// the same records.
ORVANE_BENCH_TARGET("BM_ParticleSimulation/real_time", "BM_ParticleSimulation_Plain/real_time",
                    Orvane::Bench::Target::AtMost, 1.5);
// What the particles add to the lit frame, per particle: reported beside the
// frame without them, no limit (llvmpipe rasterizes the quads on the CPU).
ORVANE_BENCH_TARGET("BM_FrameParticles/real_time", "BM_FrameWithoutParticles/real_time",
                    Orvane::Bench::Target::SplitPerItem, 0.0, double(Emitters) * PerEmitter);
