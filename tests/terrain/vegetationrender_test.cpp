// A vegetation layer's cull and render passes on the device: the cull grid,
// the device's counts against the CPU reference, the drawn counter of a
// whole frame and the billboard pictures.
#include <gtest/gtest.h>

#include <vector>

#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/light.h"
#include "entities/model.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/texture.h"
#include "math/plane.h"
#include "scene/convexhull.h"
#include "scene/face.h"
#include "terrain/terrainfixture.h"
#include "terrain/vegetationlayer.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    const char* const PinePath = "Models/Vegetation/pine.mdl";

    class VegetationRender : public TerrainTest
    {
    protected:
        // A flat terrain of 256 samples, one unit apart, with layer 0 allowed
        // everywhere and the starter's fir as its model.
        VegetationLayer* FlatLayer()
        {
            Terrain* terrain = MakeTerrain(256);
            if (terrain == nullptr) return nullptr;
            VegetationLayer* layer = VegetationLayer::Create();
            if (layer == nullptr) return nullptr;
            for (int z = 0; z < 256; ++z)
                for (int x = 0; x < 256; ++x) layer->SetVisibility(x, z, true);
            if (!layer->SetModel(PinePath)) return nullptr;
            // The heights reach the device with the terrain's first pass.
            terrain->heightmap->SetPixels(terrain->heights, 0, 0, 0);
            return layer;
        }

        Camera* LookingCamera(float x, float y, float z, float pitch, float yaw)
        {
            Camera* camera = Keep(Camera::Create());
            if (camera == nullptr) return nullptr;
            camera->SetRange(0.1f, 1000.0f);
            camera->SetPosition(x, y, z);
            camera->SetRotation(pitch, yaw, 0.0f);
            camera->BuildFrustum();
            return camera;
        }

        // The device's count of a pass of the camera's last cull.
        unsigned int Counted(VegetationLayer* layer, Camera* camera, int pass)
        {
            const VegetationLayer::CullState& state = layer->cullStates[camera][GraphicsDriver::GetCurrent()->GetFeedbackContext()];
            EXPECT_TRUE(state.issued[pass]);
            return GraphicsDriver::GetCurrent()->GetFeedbackCount(state.queries[pass]);
        }

        static std::vector<Plane> Planes(Camera* camera)
        {
            std::vector<Plane> planes;
            for (Face* face : camera->frustum->faces) planes.push_back(face->plane);
            return planes;
        }
    };
}

TEST_F(VegetationRender, TheCullGridCentresOnTheCamera)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    struct Case
    {
        float x, z;
        Vec2 offset;
    };
    for (const Case& c : {Case{0, 0, Vec2(-12, -12)}, Case{8, 8, Vec2(-11, -11)}, Case{-20, 41, Vec2(-15, -7)}})
    {
        Camera* camera = LookingCamera(c.x, 5, c.z, 20, 0);
        ASSERT_NE(camera, nullptr);
        layer->Cull(camera, 0);
        EXPECT_EQ(layer->cellResolution, 25);
        EXPECT_EQ(layer->gridOffsets[camera].x, c.offset.x) << c.x;
        EXPECT_EQ(layer->gridOffsets[camera].y, c.offset.y) << c.z;
    }
    EXPECT_EQ(world->vegetationculled, 3 * 625);
}

// On flat ground nothing but the grid, the masks, the distances and the
// frustum decide, so the device finds exactly what the CPU counts.
TEST_F(VegetationRender, OnFlatGroundTheDeviceCountsWhatTheCPUCounts)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    layer->SetViewDistance(70.0f);
    layer->SetDensity(3.0f);
    // Part of the ground is closed to the layer; the last view looks over
    // the terrain's edge.
    for (int z = 0; z < 256; ++z)
        for (int x = 0; x < 100; ++x) layer->SetVisibility(x, z, false);
    const float r = layer->modelBounds.radius * layer->scaleRange.y;
    const Vec2 nearrange(0.0f, layer->billboardDistance + 2.0f * layer->fadeDistance + r);
    const Vec2 farrange(layer->billboardDistance, layer->viewDistance);
    struct View
    {
        float x, y, z, pitch, yaw;
    };
    for (const View& v : {View{0, 2, 0, 10, 0}, View{-30, 12, 25, 35, 130}, View{17.5f, 4, -3, 5, -75}, View{110, 4, 100, 10, 40}})
    {
        Camera* camera = LookingCamera(v.x, v.y, v.z, v.pitch, v.yaw);
        ASSERT_NE(camera, nullptr);
        layer->Cull(camera, 0);
        const Vec3 p = camera->GetPosition(true);
        const int64_t nearcount = layer->CountInstances(p, nearrange, Planes(camera), 1 << 20);
        const int64_t farcount = layer->CountInstances(p, farrange, Planes(camera), 1 << 20);
        EXPECT_GT(nearcount, 0) << v.x;
        EXPECT_GT(farcount, 0) << v.x;
        EXPECT_EQ(int64_t(Counted(layer, camera, 0)), nearcount) << v.x;
        EXPECT_EQ(int64_t(Counted(layer, camera, 1)), farcount) << v.x;
    }
}

// A camera that was never culled draws nothing, and with billboards off at
// the cull the billboard count is never read, even with them back on.
TEST_F(VegetationRender, OnlyWhatACullBeganIsDrawn)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    Camera* culled = LookingCamera(0, 3, 0, 10, 0);
    Camera* other = LookingCamera(0, 3, 0, 10, 0);
    ASSERT_NE(other, nullptr);
    layer->SetBillboardMode(false);
    layer->Cull(culled, 0);
    EXPECT_FALSE(layer->cullStates[culled][GraphicsDriver::GetCurrent()->GetFeedbackContext()].issued[1]);
    layer->SetBillboardMode(true);
    const unsigned int nearcount = Counted(layer, culled, 0);
    ASSERT_GT(nearcount, 0u);
    world->vegetationdrawn = 0;
    layer->Render(other);
    EXPECT_EQ(world->vegetationdrawn, 0);
    layer->Render(culled);
    EXPECT_EQ(world->vegetationdrawn, int(nearcount));
}

TEST_F(VegetationRender, BillboardsArePicturesOfThePartsSizes)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    layer->BuildBillboards();
    for (int i = 0; i < 6; ++i)
    {
        Texture* texture = layer->GetBillboardTexture(i);
        ASSERT_NE(texture, nullptr) << i;
        const int size = i < 3 ? 512 : 2048;
        EXPECT_EQ(texture->GetWidth(), size) << i;
        EXPECT_EQ(texture->GetHeight(), size) << i;
    }
    // The side atlas shows the tree: its middle column is not empty.
    Texture* atlas = layer->GetBillboardTexture(3);
    std::vector<unsigned char> texels(size_t(2048) * 2048 * 4);
    atlas->GetPixels(texels.data(), 0, 0, 0);
    int covered = 0;
    for (int y = 0; y < 512; ++y)
        if (texels[(size_t(y) * 2048 + 256) * 4 + 3] > 127) ++covered;
    EXPECT_GT(covered, 100);
}

// A whole frame through World::Render in a window: the layer's trees are
// culled and drawn, and the world counts them. The layer a script made gets
// its billboard pictures before its first frame, once.
TEST_F(VegetationRender, AFrameDrawsTheTrees)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    Window* window = Window::Create("vegetation", 0, 0, 96, 64, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    World::SetCurrent(world);
    world->SetTerrainQuality(0);
    Camera* camera = LookingCamera(0, 4, -20, 10, 0);
    ASSERT_NE(camera, nullptr);
    context->Enable();
    world->Render();
    world->Render();
    EXPECT_GT(world->vegetationculled, 0);
    EXPECT_GT(world->vegetationdrawn, 0);
    EXPECT_GT(world->polygons, 0);
    Texture* built[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        built[i] = layer->GetBillboardTexture(i);
        EXPECT_NE(built[i], nullptr) << i;
    }
    // Pictures it has are kept, through a model set again.
    layer->SetModel(PinePath);
    world->Render();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(layer->GetBillboardTexture(i), built[i]) << i;
    for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
    made.clear();
    world->Release();
    world = nullptr;
    context->Release();
    window->Release();
}

// The sun's far shadow stages choose their trees in their own views: a clump
// 25 units ahead of the camera, in the third stage, darkens the ground once
// the layer casts shadows.
TEST_F(VegetationRender, ATreeFarFromTheCameraCastsItsShadow)
{
    VegetationLayer* layer = FlatLayer();
    ASSERT_NE(layer, nullptr);
    for (int z = 0; z < 256; ++z)
        for (int x = 0; x < 256; ++x) layer->SetVisibility(x, z, false);
    for (float z = 21.0f; z <= 29.0f; z += 1.0f)
        for (float x = -4.0f; x <= 4.0f; x += 1.0f) layer->SetVisibility(x, z, true);
    constexpr int W = 96, H = 64;
    Window* window = Window::Create("vegetation", 0, 0, W, H, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    World::SetCurrent(world);
    world->SetTerrainQuality(0);
    world->SetLightQuality(1);
    world->SetAmbientLight(0.3f);
    DirectionalLight* sun = Keep(DirectionalLight::Create());
    ASSERT_NE(sun, nullptr);
    sun->SetRotation(50.0f, 60.0f, 0.0f);
    sun->SetShadowMode(Light::Dynamic);
    Camera* camera = LookingCamera(0, 3, 0, 8, 0);
    ASSERT_NE(camera, nullptr);
    auto frame = [&]() {
        context->Enable();
        world->Render();
        world->Render();
        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        context->GetPixels(reinterpret_cast<char*>(rgba.data()), Buffer::Color);
        return rgba;
    };
    layer->SetShadowMode(0, false);
    const std::vector<uint8_t> unshadowed = frame();
    layer->SetShadowMode(Light::Dynamic, false);
    const std::vector<uint8_t> shadowed = frame();
    int darker = 0;
    for (size_t i = 0; i < shadowed.size(); i += 4)
    {
        const int before = unshadowed[i] + unshadowed[i + 1] + unshadowed[i + 2];
        const int after = shadowed[i] + shadowed[i + 1] + shadowed[i + 2];
        if (after < before - 30) ++darker;
    }
    EXPECT_GT(darker, 10) << "the far trees cast no shadow";
    for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
    made.clear();
    world->Release();
    world = nullptr;
    context->Release();
    window->Release();
}
