// One frame of the starter scene at 1024 x 768, split into the parts a frame
// is made of, so that later work can see what each costs. The scene is the
// one Scripts/Main.lua builds (terrain with a lake and water, the floor and
// its shapes, the spinning block, the fire, a sun with shadows, the panel and
// text drawn over it), made here directly because the benchmark runs without
// the script front end; the arm, the sounds, physics and the GUI widgets
// (script widgets) are left out.
//
// llvmpipe defers its rasterising until a flush, so a stage is timed as the
// CPU time up to a glFinish at its end, with the rasteriser on the calling
// thread (LP_NUM_THREADS=0 unless the run sets it) so that the time holds
// all of the stage's work. The boundaries are found without touching the renderer:
// every framebuffer change during World::Render ends a stage, which is then
// put down to
//   reflection: before the camera's pre-render hook (water reflection, terrain cache)
//   shadow:     any draw made while a light draws its casters
//   gbuffer:    the camera's G-buffer before the lighting starts
//   lighting:   everything after it up to the camera's draw hook (lights,
//               water, transparent objects)
//   post:       from the draw hook to the end of the render (hand-over to
//               the window)
// and 2d is the starter's rectangle and two lines of text. Each is reported
// as a counter in milliseconds per frame beside the whole frame's time
// (frame_ms, their sum) and, for the 1024 x 768 frame, its target (target_ms).
// Inside the G-buffer and the lighting each pass the renderer names (each
// light, ambient, water, sorted objects, decals, probes, vegetation, the
// hand-over copy) has its own counter; "other" is what lies between them.
// The 64 x 48 frame, where rasterising costs little, is the engine's own CPU
// per frame; the 400 x 300 frame with the camera close to the fire watches
// the water reflection.
// Needs an X display (scripts/bench starts Xvfb when there is none).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/benchstage.h"
#include "core/time.h"
#include "drivers/opengl/openglpassmarker.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/emitter.h"
#include "entities/light.h"
#include "entities/model.h"
#include "graphics/texture.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "tools/mapwriter.h"

using namespace Orvane;

namespace
{
    constexpr int Width = 1024;
    constexpr int Height = 768;
    constexpr float Ground = 1.0f;
    // What one starter frame at 1024 x 768 may cost, rasteriser included.
    constexpr double TargetMilliseconds = 250.0;

    BenchStage* GetStage()
    {
        // The rasteriser works on the calling thread (unless the run says
        // otherwise), so that each stage's CPU time holds all of its work.
        static BenchStage* stage = (setenv("LP_NUM_THREADS", "0", 0), OpenBenchStage("Orvane", Width, Height));
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    double ThreadMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
    }

    // --- the stage clock -------------------------------------------------------

    enum Part
    {
        Reflection,
        Shadow,
        GBuffer,
        Lighting,
        Post,
        TwoD,
        PartCount
    };
    const char* const PartNames[PartCount] = {"reflection", "shadow", "gbuffer", "lighting", "post", "2d"};

    // The renderer names its passes (each light, the ambient light, the water,
    // the sorted objects, decals, probes, vegetation) as GL debug groups when
    // its pass markers are on; an interval inside one is put down to it, within
    // the G-buffer or the lighting. Lights are numbered in the order they draw,
    // so that each has its own figure.
    struct StageClock
    {
        bool active = false;
        double mark = 0.0;
        double totals[PartCount] = {};
        std::map<std::string, double> passes;   // "lighting.directional_light" and the like
        int phase = Reflection;   // Reflection before the pre-render hook, Post after the draw hook
        GLint gbuffer = -1;       // the framebuffer bound at the pre-render hook
        bool lit = false;         // the lighting has begun
        bool shadowdraw = false;  // a draw of this interval was a shadow caster's
        GLint bound = 0;          // framebuffer of this interval
        std::vector<std::string> groups;        // the open debug groups, innermost last
        std::map<std::string, int> seen;        // times each light's group opened this frame

        void StartFrame()
        {
            phase = Reflection;
            lit = false;
            gbuffer = -1;
            groups.clear();
            seen.clear();
            mark = ThreadMilliseconds();
        }

        int Classify() const
        {
            if (phase == Reflection || phase == Post || phase == TwoD) return phase;
            if (shadowdraw || (!groups.empty() && groups.back() == "shadows")) return Shadow;
            return !lit && bound == gbuffer ? GBuffer : Lighting;
        }

        // Ends the interval: everything asked of GL so far is done and its
        // CPU time is put down to the interval's part (and pass).
        void Close()
        {
            if (!active) return;
            glFinish();
            const double now = ThreadMilliseconds();
            const int part = Classify();
            totals[part] += now - mark;
            if (part == GBuffer || part == Lighting)
            {
                const std::string pass = groups.empty() ? std::string("other") : groups.back();
                passes[std::string(PartNames[part]) + "." + pass] += now - mark;
            }
            mark = now;
            shadowdraw = false;
        }

        void Open(const std::string& name)
        {
            Close();
            std::string group = name;
            for (char& c : group)
                if (c == ' ' || c == '-') c = '_';
            // Each light of the frame on its own: the second sun is "directional_light2".
            const bool light = group.size() > 6 && group.compare(group.size() - 6, 6, "_light") == 0 &&
                               group != "ambient_light";
            if ((light || group.find("shafts") != std::string::npos) && phase != Reflection)
            {
                const int n = ++seen[group];
                if (n > 1) group += std::to_string(n);
            }
            // The light passes begin after the G-buffer is complete.
            if (phase == GBuffer && group != "vegetation" && group != "decals") lit = true;
            groups.push_back(group);
        }

        void Shut()
        {
            Close();
            if (!groups.empty()) groups.pop_back();
        }
    };

    StageClock stageclock;

    PFNGLBINDFRAMEBUFFERPROC realbindframebuffer = nullptr;
    PFNGLDRAWARRAYSINSTANCEDPROC realdrawarraysinstanced = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDPROC realdrawelementsinstanced = nullptr;
    PFNGLPUSHDEBUGGROUPPROC realpushdebuggroup = nullptr;
    PFNGLPOPDEBUGGROUPPROC realpopdebuggroup = nullptr;

    void NoteDraw()
    {
        if (stageclock.active && Light::drawingthroughlight) stageclock.shadowdraw = true;
    }

    void GLAPIENTRY BindFramebuffer(GLenum target, GLuint framebuffer)
    {
        if (stageclock.active && target != GL_READ_FRAMEBUFFER)
        {
            stageclock.Close();
            // Once the camera leaves its G-buffer (other than for its decals),
            // the G-buffer is complete.
            const bool decals = !stageclock.groups.empty() && stageclock.groups.back() == "decals";
            if (stageclock.phase == GBuffer && GLint(framebuffer) != stageclock.gbuffer && !decals)
                stageclock.lit = true;
            stageclock.bound = GLint(framebuffer);
        }
        realbindframebuffer(target, framebuffer);
    }

    void GLAPIENTRY DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
    {
        NoteDraw();
        realdrawarraysinstanced(mode, first, count, instances);
    }

    void GLAPIENTRY DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances)
    {
        NoteDraw();
        realdrawelementsinstanced(mode, count, type, indices, instances);
    }

    void GLAPIENTRY PushDebugGroup(GLenum source, GLuint id, GLsizei length, const GLchar* message)
    {
        if (stageclock.active)
            stageclock.Open(length < 0 ? std::string(message) : std::string(message, size_t(length)));
        realpushdebuggroup(source, id, length, message);
    }

    void GLAPIENTRY PopDebugGroup()
    {
        if (stageclock.active) stageclock.Shut();
        realpopdebuggroup();
    }

    // GLEW calls through these pointers, so the engine's calls pass here. The
    // batches (shadow casters among them) draw instanced.
    void InstallClock()
    {
        if (realbindframebuffer != nullptr) return;
        realbindframebuffer = __glewBindFramebuffer;
        realdrawarraysinstanced = __glewDrawArraysInstanced;
        realdrawelementsinstanced = __glewDrawElementsInstanced;
        realpushdebuggroup = __glewPushDebugGroup;
        realpopdebuggroup = __glewPopDebugGroup;
        __glewBindFramebuffer = BindFramebuffer;
        __glewDrawArraysInstanced = DrawArraysInstanced;
        __glewDrawElementsInstanced = DrawElementsInstanced;
        // Without debug groups the lighting stays one part.
        if (realpushdebuggroup != nullptr && realpopdebuggroup != nullptr)
        {
            __glewPushDebugGroup = PushDebugGroup;
            __glewPopDebugGroup = PopDebugGroup;
            OpenGLPassMarker::enabled = true;
        }
    }

    void PreRender(Object*)
    {
        if (!stageclock.active) return;
        stageclock.Close();
        stageclock.phase = GBuffer;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &stageclock.gbuffer);
        stageclock.bound = stageclock.gbuffer;
    }

    void DrawHook(Object*)
    {
        if (!stageclock.active) return;
        stageclock.Close();
        stageclock.phase = Post;
    }

    // --- the scene -------------------------------------------------------------

    // The starter's ground texture: a coarse two-colour checker with grain.
    Texture* GroundTexture(int r0, int g0, int b0, int r1, int g1, int b1)
    {
        constexpr int Size = 32;
        Texture* texture = Texture::Create(Size, Size);
        if (texture == nullptr) return nullptr;
        std::vector<unsigned char> texels;
        for (int y = 0; y < Size; ++y)
        {
            for (int x = 0; x < Size; ++x)
            {
                const bool odd = (x / 8 + y / 8) % 2 == 1;
                const int grain = ((x * 7 + y * 13) % 5) * 4;
                texels.push_back((unsigned char)std::min(255, (odd ? r1 : r0) + grain));
                texels.push_back((unsigned char)std::min(255, (odd ? g1 : g0) + grain));
                texels.push_back((unsigned char)std::min(255, (odd ? b1 : b0) + grain));
                texels.push_back(255);
            }
        }
        texture->SetPixels(texels.data());
        texture->BuildMipmaps();
        return texture;
    }

    class StarterScene
    {
    public:
        StarterScene()
        {
            world = World::Create();
            World::SetCurrent(world);
            world->SetAmbientLight(0.28f, 0.3f, 0.36f);
            BuildTerrain();
            camera = Camera::Create();
            camera->SetClearColor(0.45f, 0.6f, 0.8f);
            camera->SetRange(0.1f, 200.0f);
            camera->SetPosition(0.0f, 3.0f + Ground, -6.0f);
            camera->SetRotation(17.0f, 0.0f, 0.0f);
            camera->AddHook(Camera::PreRenderHook, PreRender);
            camera->AddHook(Camera::DrawHook, DrawHook);
            sun = DirectionalLight::Create();
            sun->SetRotation(42.0f, 35.0f, 0.0f);
            sun->SetColor(1.0f, 0.95f, 0.85f);
            Place(Model::Box(24.0f, 0.5f, 24.0f), 0.0f, -0.25f, 2.0f, 0.55f, 0.58f, 0.52f);
            Place(Model::Box(1.5f), -2.8f, 0.75f, 0.5f, 0.85f, 0.3f, 0.2f);
            Place(Model::Box(1.0f, 2.5f, 1.0f), 3.5f, 1.25f, 3.0f, 0.3f, 0.5f, 0.85f);
            Place(Model::Box(3.0f, 0.4f, 1.0f), -1.0f, 0.2f, 5.0f, 0.6f, 0.4f, 0.75f);
            if (Model* sphere = Place(Model::Sphere(32), 2.0f, 0.75f, -0.5f, 0.9f, 0.85f, 0.8f)) sphere->SetScale(1.5f);
            Place(Model::Sphere(24), -1.6f, 0.5f, -1.5f, 0.35f, 0.75f, 0.4f);
            if (Model* cylinder = Place(Model::Cylinder(32), 4.5f, 1.0f, 0.0f, 0.75f, 0.7f, 0.65f))
                cylinder->SetScale(1.0f, 2.0f, 1.0f);
            if (Model* cone = Place(Model::Cone(32), -5.0f, 0.75f, 3.5f, 0.9f, 0.6f, 0.15f)) cone->SetScale(1.5f);
            spinner = Place(Model::Box(1.2f), 0.0f, 1.6f, 2.0f, 0.95f, 0.9f, 0.3f, Light::Dynamic);
            BuildFire(0.6f, 0.05f, 0.2f);
        }

        ~StarterScene()
        {
            for (auto it = entities.rbegin(); it != entities.rend(); ++it) (*it)->Release();
            sun->Release();
            camera->RemoveHook(Camera::PreRenderHook, PreRender);
            camera->RemoveHook(Camera::DrawHook, DrawHook);
            camera->Release();
            if (terrain != nullptr) terrain->Release();
            world->Release();
        }

        // The starter's App:Draw without its script: the world moves on and
        // renders, and the panel and its text are drawn over the picture.
        void Frame(Context* context)
        {
            Time::Update();
            spin = std::fmod(spin + 4.0f * Time::GetSpeed(), 360.0f);
            if (spinner != nullptr) spinner->SetRotation(spin * 0.5f, spin, 0.0f);
            world->Update();
            world->Render();
            stageclock.Close();
            stageclock.phase = TwoD;
            context->SetBlendMode(Blend::Alpha);
            context->SetColor(0.0f, 0.0f, 0.0f, 0.5f);
            context->DrawRect(12.0f, 12.0f, 160.0f, 44.0f);
            context->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
            context->DrawText("Orvane", 22.0f, 16.0f);
            context->DrawText("FPS: 60", 22.0f, 34.0f);
            context->SetBlendMode(Blend::Solid);
            stageclock.Close();
        }

        World* world = nullptr;
        Camera* camera = nullptr;

    private:
        DirectionalLight* sun = nullptr;
        Terrain* terrain = nullptr;
        Model* spinner = nullptr;
        std::vector<Entity*> entities;
        float spin = 0.0f;

        Model* Place(Model* model, float x, float y, float z, float r, float g, float b, int shadowmode = Light::Static)
        {
            if (model == nullptr) return nullptr;
            model->SetPosition(x, y + Ground, z);
            model->SetColor(r, g, b);
            model->SetShadowMode(shadowmode);
            entities.push_back(model);
            return model;
        }

        void BuildTerrain()
        {
            world->SetTerrainQuality(0);
            terrain = Terrain::Create(64);
            if (terrain == nullptr) return;
            terrain->SetScale(4.0f, 24.0f, 4.0f);
            for (int x = 0; x < 64; ++x)
            {
                for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, float(MapWriter::StarterHeight(x, z, Ground)));
            }
            Texture* grass = GroundTexture(70, 120, 50, 85, 135, 60);
            Texture* rock = GroundTexture(120, 115, 105, 140, 135, 125);
            terrain->SetLayerTexture(0, grass);
            terrain->SetLayerTexture(1, rock);
            terrain->SetLayerScale(0, 6.0f, 6.0f);
            terrain->SetLayerScale(1, 8.0f, 8.0f);
            if (grass != nullptr) grass->Release();
            if (rock != nullptr) rock->Release();
            for (int x = 0; x < 64; ++x)
                for (int z = 0; z < 64; ++z)
                    if (terrain->GetHeight(x, z) > 0.3f) terrain->SetLayerAlpha(1, x, z, 1.0f);
            world->SetWaterMode(true);
            world->SetWaterHeight(Ground - 0.4f);
            world->SetWaterColor(0.15f, 0.3f, 0.4f);
        }

        void BuildFire(float x, float y, float z)
        {
            Emitter* fire = Emitter::Create(80);
            if (fire == nullptr) return;
            fire->SetPosition(x, y, z);
            fire->SetEmissionVolume(0.3f, 0.02f, 0.3f);
            fire->SetDuration(1200);
            fire->SetVelocity(0.0f, 1.4f, 0.0f);
            fire->SetVelocity(0.3f, 0.6f, 0.3f, 1);
            fire->SetAcceleration(0.0f, 0.5f, 0.0f);
            fire->SetParticleColor(1.0f, 0.7f, 0.15f, 0.35f, 0);
            fire->SetParticleColor(0.8f, 0.12f, 0.02f, 0.25f, 1);
            fire->AddScaleControlPoint(0.0f, 1.6f);
            fire->AddScaleControlPoint(1.0f, 0.5f);
            fire->SetMaxScale(2.5f);
            fire->SetRotationSpeed(40.0f);
            entities.push_back(fire);
        }
    };

    // The frames the benchmark measures, apart from those that warm up, so
    // that a profiler can count these alone (callgrind's --toggle-collect).
    __attribute__((noinline)) void MeasuredFrame(StarterScene& scene, Context* context) { scene.Frame(context); }

    // A window of its own for each size but the stage's; kept for the run.
    Context* ContextOfSize(BenchStage* stage, int width, int height)
    {
        if (width == Width && height == Height) return stage->context;
        static std::map<std::pair<int, int>, Context*> contexts;
        Context*& context = contexts[{width, height}];
        if (context == nullptr)
        {
            Window* window = Window::Create("Orvane", 0, 0, width, height, Window::Titlebar);
            if (window != nullptr) context = Context::Create(window, 0);
        }
        return context;
    }

    // Arguments: window width and height, and whether the camera stands close
    // to the fire (looking down at it across the water) instead of where the
    // starter puts it.
    void BM_StarterFrame(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Context* context = ContextOfSize(stage, int(state.range(0)), int(state.range(1)));
        if (context == nullptr) return state.SkipWithError("no window of that size");
        context->Enable();
        InstallClock();
        StarterScene scene;
        if (state.range(2) != 0)
        {
            const char* p = getenv("NEARFIRE");
            float x = 0.6f, y = 1.6f, z = -0.5f, pitch = 45.0f;
            if (p != nullptr) sscanf(p, "%f,%f,%f,%f", &x, &y, &z, &pitch);
            scene.camera->SetPosition(x, y, z);
            scene.camera->SetRotation(pitch, 0.0f, 0.0f);
        }
        // The first frames compile the shaders, size the buffers and draw the
        // static shadow maps.
        for (int i = 0; i < 3; ++i) scene.Frame(context);
        glFinish();
        for (double& total : stageclock.totals) total = 0.0;
        stageclock.passes.clear();
        stageclock.active = true;
        for (auto _ : state)
        {
            stageclock.StartFrame();
            MeasuredFrame(scene, context);
        }
        stageclock.active = false;
        const double frames = double(state.iterations());
        double frame = 0.0;
        for (int part = 0; part < PartCount; ++part)
        {
            state.counters[std::string(PartNames[part]) + "_ms"] = benchmark::Counter(stageclock.totals[part] / frames);
            frame += stageclock.totals[part] / frames;
        }
        // A frame has no other benchmark to be a ratio of: the starter's
        // frame is held to a fixed time, printed beside it.
        state.counters["frame_ms"] = benchmark::Counter(frame);
        if (state.range(0) == Width && state.range(1) == Height && state.range(2) == 0)
            state.counters["target_ms"] = benchmark::Counter(TargetMilliseconds);
        for (const auto& pass : stageclock.passes)
            state.counters[pass.first + "_ms"] = benchmark::Counter(pass.second / frames);
    }
    BENCHMARK(BM_StarterFrame)
        ->ArgNames({"w", "h", "nearfire"})
        ->Args({Width, Height, 0})
        ->Args({64, 48, 0})
        ->Args({400, 300, 1})
        ->Unit(benchmark::kMillisecond);
}
