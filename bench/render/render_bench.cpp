// Whole lit frames through World::Render (G-buffer, one sun, deferred light
// pass) of a grid of boxes, in one run for 100, 1,000 and 10,000 boxes:
// BM_FrameBoxes_Instanced shares one surface and material among all the boxes
// (instanced batches of up to 256), BM_FrameBoxes_PerMaterial gives every box
// its own material (one batch and draw call each), so the pair reads as the
// gain of instancing. Counters per frame: "drawcalls" (GL draws of the boxes'
// batches), "batches" (the world's statistic), and "boxes/s" (a rate that
// stays level while the cost grows linearly with the visible boxes). The grid
// keeps its size on screen, so the pixels drawn hardly change with the count.
// Every frame ends in glFinish. Needs an X display (scripts/bench starts Xvfb
// when there is none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/support/benchstage.h"
#include "drivers/opengl/openglbatch.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/model.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    constexpr int Width = 800;
    constexpr int Height = 600;

    BenchStage* GetStage()
    {
        static BenchStage* stage = OpenBenchStage("render bench", Width, Height);
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    // A world with a camera looking straight down on a square grid of boxes
    // and a sun; the camera's height grows with the grid so that the whole
    // grid fills the same part of the picture at every count.
    class BoxScene
    {
    public:
        BoxScene(int count, bool ownmaterials)
        {
            world = World::Create();
            World::SetCurrent(world);
            world->SetAmbientLight(0.2f);
            const int side = int(std::ceil(std::sqrt(double(count))));
            const float half = float(side) * 0.5f;
            camera = Camera::Create();
            camera->SetRange(0.1f, float(side) * 4.0f + 10.0f);
            camera->SetPosition(0.0f, half * 1.3f + 2.0f, 0.0f);
            camera->SetRotation(90.0f, 0.0f, 0.0f);
            camera->SetClearColor(0.25f, 0.5f, 0.75f);
            sun = DirectionalLight::Create();
            sun->SetRotation(50.0f, 30.0f, 0.0f);
            sun->SetShadowMode(0);
            Model* first = nullptr;
            for (int i = 0; i < count; ++i)
            {
                Model* box = nullptr;
                if (ownmaterials || first == nullptr)
                    box = Model::Box(0.6f);
                else
                    box = dynamic_cast<Model*>(first->Instance());
                if (box == nullptr) continue;
                if (first == nullptr) first = box;
                box->SetPosition(float(i % side) - half + 0.5f, 0.3f, float(i / side) - half + 0.5f);
                if (ownmaterials)
                {
                    Material* material = Material::Create();
                    if (material != nullptr)
                    {
                        material->SetColor(0.5f + 0.5f * float(i % 7) / 6.0f, 0.6f, 0.4f, 1.0f);
                        box->SetMaterial(material);
                        materials.push_back(material);
                    }
                }
                boxes.push_back(box);
            }
            for (Model* box : boxes)
                for (Surface* surface : box->surfaces)
                    if (surfaces.empty() || surfaces.back() != surface) surfaces.push_back(surface);
        }

        ~BoxScene()
        {
            for (Model* box : boxes) box->Release();
            for (Material* material : materials) material->Release();
            sun->Release();
            camera->Release();
            world->Release();
        }

        // The GL draws the boxes' batches have made so far.
        long DrawCalls() const
        {
            long total = 0;
            for (Surface* surface : surfaces)
            {
                auto* batch = dynamic_cast<OpenGLBatch*>(surface->batches[0]);
                if (batch != nullptr) total += batch->drawcalls;
            }
            return total;
        }

        World* world = nullptr;
        Camera* camera = nullptr;
        DirectionalLight* sun = nullptr;
        std::vector<Model*> boxes;
        std::vector<Material*> materials;
        std::vector<Surface*> surfaces;   // distinct, in box order
    };

    void FrameBoxes(benchmark::State& state, bool ownmaterials)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const int count = int(state.range(0));
        BoxScene scene(count, ownmaterials);
        if (int(scene.boxes.size()) != count) return state.SkipWithError("the boxes could not be made");
        // The first frame compiles the shaders and sizes the G-buffer.
        scene.world->Render();
        glFinish();
        const long drawsbefore = scene.DrawCalls();
        if (drawsbefore == 0) return state.SkipWithError("the frame drew none of the boxes");
        long batches = 0;
        for (auto _ : state)
        {
            scene.world->Render();
            glFinish();
            batches += scene.world->batches;
        }
        const double frames = double(state.iterations());
        state.counters["drawcalls"] = benchmark::Counter(double(scene.DrawCalls() - drawsbefore) / frames);
        state.counters["batches"] = benchmark::Counter(double(batches) / frames);
        state.counters["boxes/s"] = benchmark::Counter(frames * count, benchmark::Counter::kIsRate);
    }

    void BM_FrameBoxes_Instanced(benchmark::State& state) { FrameBoxes(state, false); }
    BENCHMARK(BM_FrameBoxes_Instanced)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_FrameBoxes_PerMaterial(benchmark::State& state) { FrameBoxes(state, true); }
    BENCHMARK(BM_FrameBoxes_PerMaterial)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
}
