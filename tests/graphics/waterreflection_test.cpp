// The starter's water seen from above, through whole frames of World::Render:
// a red block over the water shows once above the surface and once in its
// mirror image, and nowhere else, whether the camera draws to the window or
// into a render target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/texture.h"
#include "scene/world.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    class WaterReflection : public GLStarterTest
    {
    protected:
        static constexpr int W = 128;
        static constexpr int H = 160;

        void SetUp() override
        {
            GLStarterTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            GraphicsDriver::SetCurrent(gl);
            window = Window::Create("water", 0, 0, W, H, Window::Titlebar);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, 0);
            ASSERT_NE(context, nullptr);
            world = World::Create();
            ASSERT_NE(world, nullptr);
            World::SetCurrent(world);
            world->SetAmbientLight(1.0f);
            world->SetWaterMode(true);
            world->SetWaterHeight(0.0f);
            world->SetWaterQuality(1);
            world->SetWaterColor(0.0f, 0.0f, 0.0f, 1.0f);
            camera = Camera::Create();
            ASSERT_NE(camera, nullptr);
            camera->SetClearColor(0.0f, 0.0f, 0.25f, 1.0f);
            camera->SetPosition(0.0f, 1.0f, -6.0f);
            camera->SetRotation(5.0f, 0.0f, 0.0f);
            block = Model::Box(1.0f);
            ASSERT_NE(block, nullptr);
            block->SetPosition(0.0f, 1.5f, 0.0f);
            block->SetColor(1.0f, 0.0f, 0.0f);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            if (block != nullptr) block->Release();
            if (camera != nullptr) camera->Release();
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            GLStarterTest::TearDown();
        }

        // Rows from the top, as Camera::Project counts them.
        std::vector<uint8_t> WindowFrame()
        {
            context->Enable();
            world->Render();
            std::vector<uint8_t> rgba(size_t(W) * H * 4);
            context->GetPixels(reinterpret_cast<char*>(rgba.data()), Buffer::Color);
            return rgba;
        }

        // A render target holds its picture with the top row first, the way
        // a texture file does, so that it draws upright.
        std::vector<uint8_t> TargetFrame(Texture* target)
        {
            context->Enable();
            world->Render();
            std::vector<uint8_t> rgba(size_t(W) * H * 4);
            target->GetPixels(rgba.data());
            return rgba;
        }

        // The rows the block's corners project to, widened by the ripple's
        // reach, for the block itself and for its mirror image.
        void Rows(float mirror, int& top, int& bottom)
        {
            context->Enable();
            top = H;
            bottom = -1;
            for (float x : {-0.5f, 0.5f})
                for (float y : {1.0f, 2.0f})
                    for (float z : {-0.5f, 0.5f})
                    {
                        const Vec3 p = camera->Project(Vec3(x, y * mirror, z));
                        top = std::min(top, int(p.y));
                        bottom = std::max(bottom, int(p.y));
                    }
            top -= 4;
            bottom += 4;
        }

        static bool Red(const uint8_t* p) { return p[0] > 50 && p[0] > int(p[1]) + int(p[2]) + 20; }

        // Red rows outside the block and its reflection, and whether the
        // reflection shows at all (from below the surface there is none, and
        // the block shows through the water where it stands).
        void Check(const std::vector<uint8_t>& rgba, bool below = false)
        {
            int blocktop, blockbottom, mirrortop, mirrorbottom;
            Rows(1.0f, blocktop, blockbottom);
            Rows(-1.0f, mirrortop, mirrorbottom);
            if (below)
                mirrortop = mirrorbottom = -1;
            else
            {
                ASSERT_LT(blockbottom, mirrortop) << "the scene does not keep the block and its image apart";
            }
            int stray = 0, reflected = 0, seen = 0;
            std::string where;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                {
                    if (!Red(&rgba[(size_t(y) * W + size_t(x)) * 4])) continue;
                    if (y >= mirrortop && y <= mirrorbottom)
                        reflected += 1;
                    else if (y < blocktop || y > blockbottom)
                    {
                        if (stray++ == 0) where = "row " + std::to_string(y) + ", column " + std::to_string(x);
                    }
                    else
                        seen += 1;
                }
            EXPECT_EQ(stray, 0) << "red away from the block and its reflection, first at " << where;
            EXPECT_GT(seen, 20) << "no block between rows " << blocktop << " and " << blockbottom;
            if (!below)
            {
                EXPECT_GT(reflected, 20) << "no reflection between rows " << mirrortop << " and " << mirrorbottom;
            }
        }

        Window* window = nullptr;
        Context* context = nullptr;
        World* world = nullptr;
        Camera* camera = nullptr;
        Model* block = nullptr;
    };
}

TEST_F(WaterReflection, ShowsOnlyTheTrueReflectionInTheWindow)
{
    Check(WindowFrame());
}

TEST_F(WaterReflection, ShowsOnlyTheTrueReflectionInARenderTarget)
{
    Texture* target = Texture::Create(W, H, Texture::RGBA);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(camera->SetRenderTarget(target, 0));
    Check(TargetFrame(target));
    camera->SetRenderTarget(nullptr, 0);
    target->Release();
}

// Under the surface, looking up: the block shows through the water where it
// stands, in a render target and in the window.
TEST_F(WaterReflection, FromBelowTheBlockShowsWhereItStands)
{
    camera->SetPosition(0.0f, -1.0f, -4.0f);
    camera->SetRotation(-20.0f, 0.0f, 0.0f);
    // The target first: a camera skips a target that nothing has drawn in
    // this frame or the last, which a window frame before it would make it.
    Texture* target = Texture::Create(W, H, Texture::RGBA);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(camera->SetRenderTarget(target, 0));
    Check(TargetFrame(target), true);
    camera->SetRenderTarget(nullptr, 0);
    target->Release();
    Check(WindowFrame(), true);
}
