// A whole frame through World::Render with the starter's shaders: a lit,
// textured terrain with a hill and water around it, at terrain quality 0
// (llvmpipe cannot hold the larger clipmaps), checked by sampled pixels and
// against a kept reference picture (tests/images/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/model.h"
#include "graphics/context.h"
#include "graphics/texture.h"
#include "support/starterdir.h"
#include "support/tgaimage.h"
#include "terrain/terrainfixture.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    constexpr int ImageTolerance = 12;
    constexpr double ImageMaxDiffering = 0.01;
    constexpr int W = 160;
    constexpr int H = 120;

    std::string ImagePath(const std::string& name)
    {
        std::string root = StarterDir();
        const std::string tail = "/starter";
        if (root.size() >= tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0)
            root.erase(root.size() - tail.size());
        return root + "/tests/images/" + name;
    }

    // A 16 × 16 texture of two colours in a checker of 4-texel squares.
    Texture* Checker(unsigned char r0, unsigned char g0, unsigned char b0, unsigned char r1, unsigned char g1,
                     unsigned char b1)
    {
        Texture* texture = Texture::Create(16, 16, Texture::RGBA, 0, 1, 0);
        if (texture == nullptr) return nullptr;
        std::vector<unsigned char> texels(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool odd = ((x / 4) + (y / 4)) % 2 != 0;
                unsigned char* t = &texels[size_t(y * 16 + x) * 4];
                t[0] = odd ? r1 : r0;
                t[1] = odd ? g1 : g0;
                t[2] = odd ? b1 : b0;
                t[3] = 255;
            }
        texture->SetPixels(texels.data(), 0, 0, 0);
        texture->BuildMipmaps();
        return texture;
    }

    class TerrainImage : public TerrainTest
    {
    protected:
        Window* window = nullptr;
        Context* context = nullptr;

        void SetUp() override
        {
            TerrainTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            window = Window::Create("terrain", 0, 0, W, H, Window::Titlebar);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, 0);
            ASSERT_NE(context, nullptr);
            World::SetCurrent(world);
        }

        void TearDown() override
        {
            if (gl == nullptr) return TerrainTest::TearDown();
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            made.clear();
            if (world != nullptr) world->Release();
            world = nullptr;
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            TerrainTest::TearDown();
        }

        TgaImage Frame()
        {
            context->Enable();
            world->Render();
            std::vector<uint8_t> rgba(size_t(W) * H * 4);
            context->GetPixels(reinterpret_cast<char*>(rgba.data()), Buffer::Color);
            return TgaFromRgba(rgba, W, H);
        }

        const uint8_t* Sample(Camera* camera, const TgaImage& image, const Vec3& point)
        {
            context->Enable();
            const Vec3 p = camera->Project(point);
            const int x = int(p.x), y = int(p.y);
            static const uint8_t none[3] = {0, 0, 0};
            const bool inside = p.z > 0.0f && x >= 0 && y >= 0 && x < W && y < H;
            EXPECT_TRUE(inside) << p.x << ", " << p.y;
            return inside ? image.At(x, y) : none;
        }

        void ExpectMatchesImage(const TgaImage& actual, const std::string& name)
        {
            const std::string expected = ImagePath(name + ".tga");
            const std::string written = ImagePath(name + ".actual.tga");
            if (std::getenv("ORVANE_UPDATE_IMAGES") != nullptr)
            {
                if (HasFailure())
                {
                    WriteTga(written, actual);
                    ADD_FAILURE() << "not kept: the frame fails the checks above; written to " << written;
                    return;
                }
                ASSERT_TRUE(WriteTga(expected, actual)) << "cannot write " << expected;
                std::remove(written.c_str());
                return;
            }
            TgaImage kept;
            std::string error;
            if (!ReadTga(expected, kept, error))
            {
                WriteTga(written, actual);
                ADD_FAILURE() << error << " The frame was written to " << written;
                return;
            }
            const TgaDifference difference = CompareTga(kept, actual, ImageTolerance);
            if (kept.width == actual.width && kept.height == actual.height &&
                difference.Fraction(kept) <= ImageMaxDiffering)
            {
                std::remove(written.c_str());
                return;
            }
            WriteTga(written, actual);
            ADD_FAILURE() << "the frame differs from " << expected << ": " << difference.differing
                          << " pixels off; actual frame written to " << written;
        }
    };
}

// Grass (layer 0) everywhere, rock (layer 1) painted on the hill's top, a sun
// from behind the camera, and water at height 3 around the hill's foot.
TEST_F(TerrainImage, ALitTexturedTerrainWithWater)
{
    world->SetTerrainQuality(0);
    world->SetAmbientLight(0.3f);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 16, 1);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z)
        {
            const float dx = float(x - 32), dz = float(z - 36);
            const float d = std::sqrt(dx * dx + dz * dz);
            terrain->SetHeight(x, z, std::max(0.0f, 0.7f - d / 30.0f));
        }
    Texture* grass = Keep(Checker(60, 140, 50, 80, 160, 60));
    Texture* rock = Keep(Checker(130, 120, 110, 150, 140, 130));
    terrain->SetLayerTexture(0, grass);
    terrain->SetLayerTexture(1, rock);
    terrain->SetLayerScale(0, 4, 4);
    terrain->SetLayerScale(1, 4, 4);
    for (int x = 26; x <= 38; ++x)
        for (int z = 30; z <= 42; ++z) terrain->SetLayerAlpha(1, x, z, 1.0f);
    world->SetWaterMode(true);
    world->SetWaterHeight(3.0f);
    world->SetWaterColor(0.1f, 0.3f, 0.5f, 1.0f);

    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetClearColor(64 / 255.0f, 128 / 255.0f, 191 / 255.0f, 1.0f);
    camera->SetPosition(0, 22, -36);
    camera->SetRotation(28, 0, 0);
    DirectionalLight* sun = Keep(DirectionalLight::Create());
    ASSERT_NE(sun, nullptr);
    sun->SetRotation(50, 20, 0);

    Frame();   // the first frame uploads the heights and fills the clipmaps
    const TgaImage image = Frame();
    // The hill's rock top, the grass on its flank, and water in front.
    const uint8_t* top = Sample(camera, image, Vec3(0, terrain->GetElevation(0, 0), 0));
    const uint8_t* flank = Sample(camera, image, Vec3(-12, terrain->GetElevation(-12, 2), 2));
    const uint8_t* water = Sample(camera, image, Vec3(0, 3, -24));
    EXPECT_NEAR(int(top[0]), int(top[1]), 25) << "rock is grey";
    EXPECT_NEAR(int(top[1]), int(top[2]), 25) << "rock is grey";
    EXPECT_GT(flank[1], flank[0] + 30) << "grass is green";
    EXPECT_GT(water[2], water[0] + 20) << "water is blue";
    ExpectMatchesImage(image, "terrainwater");
}

namespace
{
    // A hill of 16 rising to 0.7 of the range at (32, 36), level ground round it.
    void Hill(Terrain* terrain)
    {
        terrain->SetScale(1, 16, 1);
        for (int x = 0; x < 64; ++x)
            for (int z = 0; z < 64; ++z)
            {
                const float dx = float(x - 32), dz = float(z - 36);
                terrain->SetHeight(x, z, std::max(0.0f, 0.7f - std::sqrt(dx * dx + dz * dz) / 30.0f));
            }
    }
}

// A camera that draws no textures draws the ground's shape: the hill's flank
// stands above the horizon, where flat ground would leave the clear colour.
TEST_F(TerrainImage, ACameraWithoutTexturesDrawsTheTerrainsShape)
{
    world->SetTerrainQuality(0);
    world->SetAmbientLight(0.5f);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Hill(terrain);
    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    camera->SetPosition(0, 3, -40);
    camera->SetTextureMode(0);
    Frame();
    const TgaImage image = Frame();
    const uint8_t* flank = Sample(camera, image, Vec3(0, terrain->GetElevation(0, -4), -4));
    EXPECT_GT(int(flank[0]), 40) << "the hill is missing: " << int(flank[0]) << " " << int(flank[2]);
    EXPECT_NEAR(int(flank[0]), int(flank[2]), 25) << "the shape is drawn untextured";
}

// A red block floats over water seen from above, and under it seen from
// below: the water stays behind it in a render target as in the window, at
// every water quality, whether the G-buffer is multisampled or not.
TEST_F(TerrainImage, WaterStaysUnderWhatStandsAboveItInARenderTarget)
{
    world->SetAmbientLight(1.0f);
    world->SetWaterMode(true);
    world->SetWaterHeight(0.0f);
    world->SetWaterColor(0.0f, 0.0f, 1.0f, 1.0f);
    Model* block = Keep(Model::Box(1.5f, 1.5f, 1.5f));
    ASSERT_NE(block, nullptr);
    block->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    Texture* target = Keep(Texture::Create(W, H, Texture::RGBA));
    ASSERT_NE(target, nullptr);
    struct Case
    {
        int quality;
        int samples;
        float side;   // 1 above the water, -1 below it
    };
    const Case cases[] = {{1, 1, 1.0f}, {0, 1, 1.0f}, {0, 0, 1.0f}, {1, 1, -1.0f}, {0, 1, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + ", samples " + std::to_string(c.samples) +
                     (c.side > 0.0f ? ", above" : ", below"));
        world->SetWaterQuality(c.quality);
        camera->SetMultisampleMode(c.samples);
        block->SetPosition(0.0f, 1.5f * c.side, 0.0f);
        camera->SetPosition(0, 4.0f * c.side, 0);
        camera->SetRotation(90.0f * c.side, 0, 0);
        // A camera skips a target that nothing has drawn in this frame or the
        // last: this one counts as looked at in the frame before.
        target->lastbindframe = world->renderframe;
        ASSERT_TRUE(camera->SetRenderTarget(target, 0));
        context->Enable();
        world->Render();
        std::vector<uint8_t> texels(size_t(W) * H * 4);
        target->GetPixels(texels.data(), 0, 0, 0);
        camera->SetRenderTarget(nullptr, 0);
        const TgaImage window = Frame();
        // The inner half of the face towards the camera, in rows from the top
        // as both the window's picture and the target's are kept.
        context->Enable();
        const float face = 2.25f * c.side;
        const Vec3 a = camera->Project(Vec3(-0.375f, face, -0.375f));
        const Vec3 b = camera->Project(Vec3(0.375f, face, 0.375f));
        const int x0 = int(std::min(a.x, b.x)), x1 = int(std::max(a.x, b.x));
        const int y0 = int(std::min(a.y, b.y)), y1 = int(std::max(a.y, b.y));
        ASSERT_GT(x1 - x0, 8);
        ASSERT_GT(y1 - y0, 8);
        int windowred = 0, targetred = 0, count = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                ++count;
                if (window.At(x, y)[0] > 240) ++windowred;
                const uint8_t* t = &texels[(size_t(y) * W + size_t(x)) * 4];
                if (t[0] > 240 && int(t[1]) + int(t[2]) < 30) ++targetred;
            }
        EXPECT_EQ(windowred, count) << "the block in the window";
        EXPECT_EQ(targetred, count) << "the block in the render target";
        // Beside the block the water is drawn, blue over the black clear colour.
        const Vec3 w = camera->Project(Vec3(2.5f, 0.0f, 0.0f));
        ASSERT_TRUE(w.x >= 0.0f && w.y >= 0.0f && w.x < float(W) && w.y < float(H));
        EXPECT_GT(int(window.At(int(w.x), int(w.y))[2]), 100) << "the water in the window";
        EXPECT_GT(int(texels[(size_t(w.y) * W + size_t(w.x)) * 4 + 2]), 100) << "the water in the render target";
    }
}
