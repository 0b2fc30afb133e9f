// The graphics context's part: Sync pumps the Steam callbacks each frame, and
// a written screenshot is handed to the Steam client.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/texture.h"
#include "steam/htmlrenderer.h"
#include "steamfixture.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    class ContextTest : public SteamFixture
    {
    protected:
        void SetUp() override
        {
            SteamFixture::SetUp();
            gl = TestGLDriver();
            // The skip leaves SetUp at once, but GoogleTest still runs TearDown, with window and
            // context null. That is why TearDown tests both.
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
            window = Window::Create("steam", 0, 0, 32, 24, Window::Titlebar);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, 0);
            ASSERT_NE(context, nullptr);
        }

        void TearDown() override
        {
            // The context goes before the window it was created on, and the Steam fixture goes
            // last.
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            SteamFixture::TearDown();
        }

        OpenGLGraphicsDriver* gl = nullptr;
        Window* window = nullptr;
        Context* context = nullptr;
    };
}

TEST_F(ContextTest, SyncPumpsAndScreenshotsReachTheClient)
{
    // Not started: nothing is pumped or handed over.
    context->Sync(false);
    EXPECT_EQ(client.pumps, 0);
    ASSERT_TRUE(context->Screenshot(Path("before.tga")));
    EXPECT_TRUE(client.calls.empty());

    ASSERT_TRUE(Steamworks::Initialize());
    HTMLRenderer* renderer = HTMLRenderer::Create("http://example.test/", 2, 2);
    ASSERT_NE(renderer, nullptr);
    context->Sync(false);
    std::vector<unsigned char> pixels(2 * 2 * 4, 0x40);
    HTML_NeedsPaint_t paint;
    // The fake client numbers browsers from 1, so this addresses the renderer created above.
    paint.browser = 1;
    // Post copies the record but not the pixels behind this pointer, so the vector has to live
    // until the Sync that delivers it.
    paint.bgra = reinterpret_cast<const char*>(pixels.data());
    paint.wide = 2;
    paint.tall = 2;
    client.Post(paint);
    // Creating the renderer may have pumped too, so the check is on the difference: one Sync, one
    // pump.
    const int pumps = client.pumps;
    context->Sync(false);
    EXPECT_EQ(client.pumps, pumps + 1);
    ASSERT_NE(renderer->GetTexture(), nullptr);
    EXPECT_EQ(renderer->GetTexture()->GetWidth(), 2);
    EXPECT_TRUE(renderer->NeedsRedraw());
    renderer->Release();

    ASSERT_TRUE(context->Screenshot(Path("shot.tga")));
    // Stops the test before back() is called on an empty log, which would be undefined.
    ASSERT_FALSE(client.calls.empty());
    EXPECT_EQ(client.calls.back(), "AddScreenshot " + Path("shot.tga") + " 32x24");
}
