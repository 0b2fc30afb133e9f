// The VR module over the platform's headset layer: without a headset it
// refuses to start; with the fake headset it starts, polls controllers, moves
// the window cameras, builds controller models, and a window camera renders
// two eyes from their own offsets into the eye buffer, submitted each frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "entities/camera.h"
#include "entities/model.h"
#include "entities/vr.h"
#include "entities/vrheadsetservice.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/transform.h"
#include "scene/world.h"
#include "support/fakeheadset.h"
#include "support/vec3expect.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    class VRTest : public GLStarterTest
    {
    protected:
        void SetUp() override
        {
            GLStarterTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            GraphicsDriver::SetCurrent(gl);
            VRHeadsetService::Install();
            world = World::Create();
            World::SetCurrent(world);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            VR::Disable();
            VR::ReleaseDeviceModels();
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
            HeadsetService::SetCurrent(nullptr);
            GLStarterTest::TearDown();
        }

        template <class T>
        T* Keep(T* object)
        {
            if (object != nullptr) made.push_back(object);
            return object;
        }

        World* world = nullptr;
        std::vector<Object*> made;
    };

    Headset::Matrix34 Translation(float x, float y, float z)
    {
        Headset::Matrix34 m;
        m.m[0][3] = x;
        m.m[1][3] = y;
        m.m[2][3] = z;
        return m;
    }
}

TEST_F(VRTest, WithoutAHeadsetNothingStarts)
{
    PrintCapture capture;
    EXPECT_FALSE(VR::Enable());
    EXPECT_TRUE(capture.Contains("Error: Failed to initialize OpenVR (no HMD detected)"));
    EXPECT_FALSE(VR::GetEnabled());
    EXPECT_EQ(VR::GetEyeBuffer(), nullptr);
    VR::Update();
    EXPECT_FALSE(VR::GetControllerButtonDown(0, VR::TriggerButton));
    EXPECT_EQ(VR::GetControllerAxis(0, VR::TouchpadAxis).x, 0.0f);
    EXPECT_FALSE(HeadsetService::GetCurrent()->GetVREnabled());

    FakeHeadset headset;
    headset.starterror = 108;
    EXPECT_FALSE(VR::Enable());
    EXPECT_TRUE(capture.Contains("Error: Failed to initialize OpenVR (error 108)"));
}

TEST_F(VRTest, ControllersTrackingAndPoses)
{
    FakeHeadset headset;
    headset.devices[3] = Headset::ControllerDevice;
    headset.devices[5] = Headset::TrackingReferenceDevice;
    headset.states[3].pressed = uint64_t(1) << VR::TriggerButton;
    headset.states[3].axes[1][0] = 0.75f;
    headset.states[3].axes[1][1] = -0.5f;
    ASSERT_TRUE(VR::Enable());
    EXPECT_TRUE(VR::Enable());
    ASSERT_NE(VR::GetEyeBuffer(), nullptr);
    EXPECT_EQ(VR::GetEyeBuffer()->GetWidth(), 128);
    EXPECT_EQ(VR::GetEyeBuffer()->GetHeight(), 48);

    // Nothing is polled before the first update.
    EXPECT_FALSE(VR::GetControllerButtonDown(3, VR::TriggerButton));
    Camera* camera = Keep(Camera::Create());
    Camera* mirror = Keep(Camera::Create());
    Texture* target = Keep(Texture::Create(16, 16));
    mirror->SetRenderTarget(target);
    headset.poses[0].valid = true;
    headset.poses[0].transform = Translation(1.0f, 2.0f, 3.0f);
    headset.poses[3].valid = true;
    headset.poses[3].transform = Translation(0.5f, 1.0f, 2.0f);
    VR::Update();
    EXPECT_TRUE(VR::GetControllerButtonDown(3, VR::TriggerButton));
    EXPECT_TRUE(VR::GetControllerButtonHit(3, 33));
    EXPECT_FALSE(VR::GetControllerButtonDown(3, VR::MenuButton));
    EXPECT_FALSE(VR::GetControllerButtonDown(0, VR::TriggerButton));   // the headset is no controller
    const Vec2 trigger = VR::GetControllerAxis(3, VR::TriggerAxis);
    EXPECT_EQ(trigger.x, 0.75f);
    EXPECT_EQ(trigger.y, -0.5f);
    // Device indexes outside the sixteen answer nothing.
    EXPECT_FALSE(VR::GetControllerButtonDown(16, VR::TriggerButton));
    EXPECT_FALSE(VR::GetControllerButtonDown(-1, VR::TriggerButton));
    EXPECT_EQ(VR::GetControllerAxis(99, VR::TriggerAxis).x, 0.0f);
    EXPECT_EQ(VR::GetControllerAxis(3, 40).x, 0.0f);
    EXPECT_LT(headset.events, 0);

    // The head moves the window camera, never one with a render target.
    ExpectVec3(camera->GetPosition(true), 1.0f, 2.0f, -3.0f);
    ExpectVec3(mirror->GetPosition(true), 0.0f, 0.0f, 0.0f);

    VR::SetTrackingSpace(2);
    EXPECT_EQ(headset.space, 0);
    VR::SetTrackingSpace(VR::Roomspace);
    EXPECT_EQ(headset.space, 1);
    VR::CenterTracking();
    EXPECT_EQ(headset.recentred, 1);

    // The controller's model arrives once its render model has loaded.
    EXPECT_EQ(VR::GetDeviceModel(3), nullptr);
    VR::Update();
    VR::Update();
    Model* controller = VR::GetDeviceModel(3);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetSurface(0)->CountTriangles(), 1);
    ExpectVec3(controller->GetPosition(true), 0.5f, 1.0f, -2.0f);
    EXPECT_EQ(VR::GetDeviceModel(5), nullptr);   // a base station without a pose

    VR::Disable();
    EXPECT_FALSE(headset.running);
    EXPECT_EQ(VR::GetEyeBuffer(), nullptr);
}

// The head turns the window cameras as well as moving them. The headset's
// space is right-handed and looks down -z; ours looks down +z, so z is
// mirrored: a head turned left looks down -x here too, a head raised looks
// up, and a head tilted left tips the camera's up towards -x.
TEST_F(VRTest, TheHeadTurnsTheWindowCameras)
{
    FakeHeadset headset;
    ASSERT_TRUE(VR::Enable());
    Camera* camera = Keep(Camera::Create());
    Camera* mirror = Keep(Camera::Create());
    Texture* target = Keep(Texture::Create(16, 16));
    mirror->SetRenderTarget(target);
    struct Case
    {
        const char* name;
        float rotation[3][3];   // rows, for column vectors
        Vec3 forward, up;
    };
    const Case cases[] = {
        {"looking ahead", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, Vec3(0, 0, 1), Vec3(0, 1, 0)},
        {"turned left", {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, Vec3(-1, 0, 0), Vec3(0, 1, 0)},
        {"turned right", {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {"looking up", {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, Vec3(0, 1, 0), Vec3(0, 0, -1)},
        {"tilted left", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, Vec3(0, 0, 1), Vec3(-1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Headset::Matrix34 pose = Translation(1.0f, 1.5f, 2.0f);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) pose.m[r][k] = c.rotation[r][k];
        headset.poses[0].valid = true;
        headset.poses[0].transform = pose;
        VR::Update();
        ExpectVec3(Transform::Vector(Vec3(0, 0, 1), camera, nullptr), c.forward.x, c.forward.y, c.forward.z);
        ExpectVec3(Transform::Vector(Vec3(0, 1, 0), camera, nullptr), c.up.x, c.up.y, c.up.z);
        ExpectVec3(camera->GetPosition(true), 1.0f, 1.5f, -2.0f);
        // A camera drawing into a texture keeps its own view.
        ExpectVec3(Transform::Vector(Vec3(0, 0, 1), mirror, nullptr), 0, 0, 1);
    }
}

// Each eye sees the scene from its own offset: a box straight ahead of the
// head lies right of centre in the left eye and left of it in the right.
TEST_F(VRTest, AWindowCameraRendersAndSubmitsTwoEyes)
{
    FakeHeadset headset;
    headset.eyeseparation = 1.0f;
    ASSERT_TRUE(VR::Enable());
    Window* window = Window::Create("vr", 0, 0, 64, 48, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    world->SetAmbientLight(1.0f);
    Camera* camera = Keep(Camera::Create());
    camera->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    Model* box = Keep(Model::Box(0.5f));
    box->SetPosition(0.0f, 0.0f, 3.0f);

    context->Enable();
    world->Render();
    ASSERT_EQ(headset.submitted.size(), 2u);
    EXPECT_EQ(headset.submitted[0].eye, 0);
    EXPECT_EQ(headset.submitted[0].umax, 0.5f);
    EXPECT_EQ(headset.submitted[0].vmin, 1.0f);
    EXPECT_EQ(headset.submitted[1].eye, 1);
    EXPECT_EQ(headset.submitted[1].umin, 0.5f);
    EXPECT_NE(headset.submitted[0].texture, 0u);
    EXPECT_EQ(headset.hiddenareaasked, (std::vector<int>{0, 1}));
    EXPECT_EQ(Buffer::GetCurrent(), context);
    // The eyes are back where the head is.
    ExpectVec3(camera->GetPosition(true), 0.0f, 0.0f, 0.0f);

    Texture* eyes = VR::GetEyeBuffer()->GetColorTexture(0);
    ASSERT_NE(eyes, nullptr);
    const int w = eyes->GetWidth(), h = eyes->GetHeight();
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    eyes->GetPixels(pixels.data());
    auto centre = [&](int x0) {
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
            {
                const uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x0 + x)) * 4];
                if (int(p[0]) + int(p[1]) + int(p[2]) < 150) continue;
                sum += x;
                ++count;
            }
        return count > 0 ? sum / count : -1.0;
    };
    const double left = centre(0), right = centre(w / 2);
    ASSERT_GE(left, 0.0) << "the left eye shows no box";
    ASSERT_GE(right, 0.0) << "the right eye shows no box";
    EXPECT_GT(left, w / 4.0 + 2.0);
    EXPECT_LT(right, w / 4.0 - 2.0);

    // Without VR the camera renders once into the window.
    VR::Disable();
    headset.submitted.clear();
    context->Enable();
    world->Render();
    EXPECT_TRUE(headset.submitted.empty());
    for (Object* object : made) object->Release();
    made.clear();
    context->Release();
    window->Release();
}
