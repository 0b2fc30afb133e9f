// Effects in whole frames through World::Render with the starter's shaders
// and materials: a cloud of particles over the sky, a decal on a floor (and
// not on it when the floor's kind is switched off), a sprite in its colour,
// and the GL draws a crowd of particles costs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/opengl/openglbatch.h"
#include "entities/camera.h"
#include "entities/decal.h"
#include "entities/emitter.h"
#include "entities/model.h"
#include "entities/particleemitterservice.h"
#include "entities/sprite.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "scene/world.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    // Each test builds its scene in a 96 by 72 window and judges it by pixels read back through
    // PixelAt. SetUp makes the window, its context, a current world and a camera in that order,
    // and TearDown lets them go in the opposite order.
    class EffectsFrame : public GLStarterTest
    {
    protected:
        static constexpr int W = 96;
        static constexpr int H = 72;

        void SetUp() override
        {
            GLStarterTest::SetUp();
            // A skip or a fatal failure in the base SetUp only returns from that function, so it
            // is asked for here before gl is used.
            if (IsSkipped() || HasFatalFailure()) return;
            GraphicsDriver::SetCurrent(gl);
            // World::Update steps emitters through this service; without it the particles would
            // stay unreleased.
            ParticleEmitterService::Install();
            window = Window::Create("effects", 0, 0, W, H, Window::Titlebar);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, 0);
            ASSERT_NE(context, nullptr);
            world = World::Create();
            World::SetCurrent(world);
            // No test here makes a light, so the floor is lit by the ambient light alone.
            world->SetAmbientLight(1.0f);
            camera = Keep(Camera::Create());
            // The sky has no red and no green and a blue of about 64 of 255, so red or green in a
            // pixel comes from something drawn over it.
            camera->SetClearColor(0.0f, 0.0f, 0.25f, 1.0f);
        }

        void TearDown() override
        {
            // The null checks further down cover a SetUp that stopped at one of its assertions,
            // with only part of the objects made.
            if (gl == nullptr) return;
            // Newest first, and before the world, which the entities still belong to.
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            made.clear();
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            // The current service is global and would otherwise reach into later tests.
            EmitterService::SetCurrent(nullptr);
            GLStarterTest::TearDown();
        }

        template <class T>
        T* Keep(T* object)
        {
            // Null is handed back but not stored, so TearDown can release each entry without a
            // check.
            if (object != nullptr) made.push_back(object);
            return object;
        }

        // The frame's pixel where the world point lands, as RGB.
        std::vector<int> PixelAt(const Vec3& point)
        {
            // Every call renders a whole new frame. Tests use that to let occlusion queries catch
            // up, and to count the draws of exactly one frame.
            context->Enable();
            world->Render();
            std::vector<uint8_t> rgba(size_t(W) * H * 4);
            context->GetPixels(reinterpret_cast<char*>(rgba.data()), Buffer::Color);
            const Vec3 p = camera->Project(point);
            const int x = int(p.x), y = int(p.y);
            EXPECT_TRUE(x >= 0 && y >= 0 && x < W && y < H) << "off the frame at " << p.x << ", " << p.y;
            // EXPECT_TRUE records the failure and carries on, so this return is what keeps the
            // index below inside the buffer.
            if (x < 0 || y < 0 || x >= W || y >= H) return {0, 0, 0};
            // Four bytes a pixel, row by row: x 48, y 36 starts at byte (36 * 96 + 48) * 4 =
            // 14016.
            const uint8_t* c = &rgba[(size_t(y) * W + size_t(x)) * 4];
            return {c[0], c[1], c[2]};
        }

        Window* window = nullptr;
        Context* context = nullptr;
        World* world = nullptr;
        Camera* camera = nullptr;
        std::vector<Object*> made;
    };

    std::string RGBText(const std::vector<int>& c)
    {
        return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
    }
}

// The pixel at the emitter is read before any update, when no particle is out, and again after 60
// updates; the rise in red is the cloud.
TEST_F(EffectsFrame, ParticlesGlowOverTheSky)
{
    Emitter* emitter = Keep(Emitter::Create(40));
    ASSERT_NE(emitter->GetMaterial(), nullptr) << "the starter's Materials/Effects/default.mat";
    emitter->SetPosition(0.0f, 0.0f, 4.0f);
    emitter->SetEmissionVolume(0.1f, 0.1f, 0.1f);
    // With no velocity and a small volume the particles stay piled up at the point that is read.
    emitter->SetVelocity(0.0f, 0.0f, 0.0f);
    // The release quantity equals the pool, so all 40 come out in one burst. After 60 steps of
    // 1/60 s they are 1000 ms into the default 3000 ms, where the default alpha curve is at its
    // full 1.
    emitter->SetReleaseQuantity(40);
    emitter->SetMaxScale(10.0f);
    emitter->SetParticleColor(1.0f, 0.3f, 0.0f, 1.0f, 0);
    // Index 0 is the colour at birth and 1 the colour at death; the same in both keeps the hue
    // fixed over the particle's age.
    emitter->SetParticleColor(1.0f, 0.3f, 0.0f, 1.0f, 1);
    const std::vector<int> before = PixelAt(Vec3(0.0f, 0.0f, 4.0f));
    for (int frame = 0; frame < 60; ++frame) world->Update();
    EXPECT_EQ(emitter->livecount, 40);
    // The emitter's occlusion query was made with the bounds of the empty
    // emitter: the frame after it sees the cloud.
    PixelAt(Vec3(0.0f, 0.0f, 4.0f));
    const std::vector<int> after = PixelAt(Vec3(0.0f, 0.0f, 4.0f));
    SCOPED_TRACE("before " + RGBText(before) + ", after " + RGBText(after));
    EXPECT_LT(before[0], 20);
    EXPECT_GT(after[0], before[0] + 60);
    EXPECT_GT(after[0], after[2]);
    // Away from the cloud the sky stays.
    const std::vector<int> corner = PixelAt(Vec3(-2.5f, 1.5f, 4.0f));
    EXPECT_LT(corner[0], 20) << RGBText(corner);
}

// However many particles, an emitter's quads go to GL in one draw: queued
// with the camera's batches (a material without sorting) or in the sorted
// pass (the starter's default, blended far to near).
TEST_F(EffectsFrame, EachEmitterDrawsItsParticlesInOneCall)
{
    constexpr int Particles = 5000;
    Material* unsorted = Material::Create();
    ASSERT_NE(unsorted, nullptr);
    ASSERT_TRUE(unsorted->SetShader("Shaders/Effects/particle.shader"));
    unsorted->SetSortMode(false);
    unsorted->SetBlendMode(3);
    unsorted->SetDepthMaskMode(false);
    struct Case
    {
        const char* name;
        Material* material;   // null: the emitter keeps the default
    };
    const Case cases[] = {{"sorted", nullptr}, {"unsorted", unsorted}};
    std::vector<Emitter*> emitters;
    for (const Case& c : cases)
    {
        Emitter* emitter = Keep(Emitter::Create(Particles));
        if (c.material != nullptr) emitter->SetMaterial(c.material);
        emitter->SetPosition(emitters.empty() ? -1.0f : 1.0f, 0.0f, 6.0f);
        emitter->SetEmissionVolume(0.5f, 0.5f, 0.5f);
        // Two updates take about 33 ms, so no particle can die before the counts are checked.
        emitter->SetDuration(100000);
        // One burst holds the whole pool, which brings livecount to 5000 without waiting for
        // further releases.
        emitter->SetReleaseQuantity(Particles);
        emitters.push_back(emitter);
    }
    // The emitter keeps the material alive from here; the loop at the end reads only the names in
    // cases.
    unsorted->Release();
    // If the default material did not sort, both cases would take the same path.
    ASSERT_TRUE(emitters[0]->GetMaterial()->GetSortMode());
    world->Update();
    world->Update();
    // The emitters' occlusion queries settle over the first frames.
    PixelAt(Vec3(0.0f, 0.0f, 6.0f));
    PixelAt(Vec3(0.0f, 0.0f, 6.0f));
    std::vector<int> before;
    for (Emitter* emitter : emitters)
    {
        auto* batch = dynamic_cast<OpenGLBatch*>(emitter->surface->batches[0]);
        ASSERT_NE(batch, nullptr);
        // The counter runs on from frame to frame, so the test compares it around a single render.
        before.push_back(batch->drawcalls);
    }
    PixelAt(Vec3(0.0f, 0.0f, 6.0f));
    for (size_t i = 0; i < emitters.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(emitters[i]->livecount, Particles);
        // The cast was checked with dynamic_cast above. A count of 7 before must be 8 now, however
        // many quads were drawn.
        EXPECT_EQ(static_cast<OpenGLBatch*>(emitters[i]->surface->batches[0])->drawcalls - before[i], 1);
    }
}

TEST_F(EffectsFrame, DecalsLandOnTheKindsTheyAreMeantFor)
{
    Model* floor = Keep(Model::Box(8.0f, 1.0f, 8.0f));
    // The box is 1 high and centred at -0.5, which puts its top at y 0, where the decal lies.
    floor->SetPosition(0.0f, -0.5f, 3.0f);
    floor->SetColor(0.9f, 0.9f, 0.9f);
    camera->SetPosition(0.0f, 3.0f, 0.0f);
    // From 3 up, a pitch of 45 degrees meets the floor 3 units ahead, at the decal's centre.
    camera->SetRotation(45.0f, 0.0f, 0.0f);
    Material* material = Material::Load("Materials/Effects/decal.mat");
    ASSERT_NE(material, nullptr);
    Decal* decal = Keep(Decal::Create(material));
    material->Release();
    decal->SetColor(0.0f, 1.0f, 0.0f);
    decal->SetRotation(90.0f, 0.0f, 0.0f);
    decal->SetScale(1.5f, 1.5f, 1.0f);
    decal->SetPosition(0.0f, 0.0f, 3.0f);

    // Shader and material errors are printed during the first frame that draws the decal, so that
    // frame's output is captured.
    testing::internal::CaptureStdout();
    const std::vector<int> on = PixelAt(Vec3(0.0f, 0.0f, 3.0f));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Error:"), std::string::npos) << printed;
    const std::vector<int> beside = PixelAt(Vec3(2.0f, 0.0f, 3.0f));
    SCOPED_TRACE("on " + RGBText(on) + ", beside " + RGBText(beside));
    // The pale floor is high in green too, so only green well above red shows the decal.
    EXPECT_GT(on[1], on[0] + 60);
    EXPECT_GT(beside[0], 150);
    EXPECT_GT(beside[2], 150);

    decal->SetRenderMode(Object::ModelClass, false);
    const std::vector<int> off = PixelAt(Vec3(0.0f, 0.0f, 3.0f));
    EXPECT_GT(off[0], 150) << RGBText(off);
}

TEST_F(EffectsFrame, SpritesShowTheirColour)
{
    Sprite* sprite = Keep(Sprite::Create());
    Material* material = Material::Load("Materials/Effects/sprite.mat");
    ASSERT_NE(material, nullptr);
    sprite->SetMaterial(material);
    material->Release();
    sprite->SetColor(0.0f, 1.0f, 0.0f);
    sprite->SetSize(2.0f, 2.0f);
    sprite->SetPosition(0.0f, 0.0f, 5.0f);
    // No update and no earlier frame: the sprite has to appear in the first one.
    const std::vector<int> centre = PixelAt(Vec3(0.0f, 0.0f, 5.0f));
    EXPECT_GT(centre[1], 150) << RGBText(centre);
    // Low red rules out a sprite drawn in plain white, which would pass the check on green.
    EXPECT_LT(centre[0], 40) << RGBText(centre);
}
