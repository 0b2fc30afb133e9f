/*
 * Drives an HTML renderer against a fake Steam client that records each library call as a string
 * in client.calls. A test creates a renderer, posts callback structures such as a paint or a link
 * request, and runs the callbacks so that the renderer reacts. Results are then read from the call
 * list and from the renderer's own getters. Textures are kept in memory by a substitute graphics
 * driver, which must be current before a paint arrives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/graphicsdoubles.h"
#include "graphics/testsurface.h"
#include "steam/htmlrenderer.h"
#include "steamfixture.h"

using namespace Orvane;

namespace
{
    // Textures kept in memory, so a paint can be read back.
    class TextureDriver : public SurfaceTestDriver
    {
    public:
        Texture* CreateTexture() override { return new MemoryTexture(); }
    };

    class HTMLRendererTest : public SteamFixture
    {
    protected:
        void SetUp() override
        {
            // The base fixture is set up first and torn down last, so the driver swap happens
            // entirely inside its lifetime.
            SteamFixture::SetUp();
            previous = GraphicsDriver::Peek();
            GraphicsDriver::SetCurrent(&driver);
        }

        void TearDown() override
        {
            // The driver is a member of this fixture and dies with it, so the saved pointer must
            // go back or the current driver would dangle in the next test.
            GraphicsDriver::SetCurrent(previous);
            SteamFixture::TearDown();
        }

        // A ready renderer on browser 1.
        HTMLRenderer* Ready(const std::string& url, int width, int height)
        {
            HTMLRenderer* renderer = HTMLRenderer::Create(url, width, height);
            // Running the callbacks once lets the browser setup finish before the test goes on. A
            // null renderer is passed through for the caller's ASSERT_NE to catch.
            if (renderer != nullptr) Steamworks::RunCallbacks();
            return renderer;
        }

        // Fills one buffer with a single byte value, four bytes per pixel, and delivers it as a
        // paint for the given browser. A 4x2 paint is 4 * 2 * 4 = 32 bytes.
        void Paint(uint32_t browser, int width, int height, unsigned char value)
        {
            pixels.assign(size_t(width) * size_t(height) * 4, value);
            HTML_NeedsPaint_t paint;
            paint.browser = browser;
            // The structure only points at the pixels, so the vector must stay unchanged until
            // RunCallbacks has returned.
            paint.bgra = reinterpret_cast<const char*>(pixels.data());
            paint.wide = uint32_t(width);
            paint.tall = uint32_t(height);
            client.Post(paint);
            Steamworks::RunCallbacks();
        }

        // The driver has to be a member rather than a local of SetUp, because SetCurrent receives
        // its address and the test body runs later.
        TextureDriver driver;
        GraphicsDriver* previous = nullptr;
        std::vector<unsigned char> pixels;
    };
}

TEST_F(HTMLRendererTest, APaintReachesItsTexture)
{
    HTMLRenderer* renderer = Ready("http://example.test/", 4, 2);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(client.calls, (std::vector<std::string> {"CreateBrowser Steamworks Browser", "SetSize 1 4x2", "LoadURL 1 http://example.test/"}));
    // Setting up the browser creates no texture; only the first paint does.
    EXPECT_EQ(renderer->GetTexture(), nullptr);
    Paint(1, 4, 2, 0x5A);
    ASSERT_NE(renderer->GetTexture(), nullptr);
    MemoryTexture* texture = static_cast<MemoryTexture*>(renderer->GetTexture());
    EXPECT_EQ(texture->GetFormat(), Texture::BGRA);
    EXPECT_EQ((texture->levels[{0, 0}]), std::vector<unsigned char>(32, 0x5A));
    // Reading the flag clears it, so one paint gives true exactly once and the second read is
    // false.
    EXPECT_TRUE(renderer->NeedsRedraw());
    EXPECT_FALSE(renderer->NeedsRedraw());

    // A new size: the old texture stays until the next paint.
    renderer->SetSize(4, 2);
    renderer->SetSize(8, 8);
    EXPECT_EQ(renderer->GetTexture(), texture);
    Paint(1, 8, 8, 0x11);
    ASSERT_NE(renderer->GetTexture(), nullptr);
    EXPECT_EQ(renderer->GetTexture()->GetWidth(), 8);
    EXPECT_TRUE(renderer->NeedsRedraw());

    // A browser nobody knows: nothing happens.
    Paint(42, 2, 2, 0x22);
    // The true answer above already consumed the 8x8 paint, so a true here could only come from
    // browser 42.
    EXPECT_FALSE(renderer->NeedsRedraw());
    renderer->Release();
    EXPECT_EQ(client.calls.back(), "RemoveBrowser 1");
    // After Release the pointer must not be used again, and a late paint for browser 1 has to find
    // no renderer to write to.
    Paint(1, 2, 2, 0x33);
}

TEST_F(HTMLRendererTest, LinksAreReportedOnceAndNavigationProceeds)
{
    HTMLRenderer* renderer = Ready("file:///start.html", 4, 4);
    ASSERT_NE(renderer, nullptr);
    HTML_StartRequest_t request;
    request.browser = 1;
    request.url = "file:///start.html";
    // Dropping the setup calls makes sure the last entry is the answer to the posted request.
    client.calls.clear();
    client.Post(request);
    Steamworks::RunCallbacks();
    EXPECT_EQ(client.calls.back(), "AllowStartRequest false");
    EXPECT_EQ(renderer->GetClickedURL(), "start.html");
    EXPECT_EQ(renderer->GetClickedURL(), "");

    // Navigate marks the load as wanted by the program, so the same request is now allowed and is
    // not reported as a click.
    renderer->Navigate("start.html");
    client.Post(request);
    Steamworks::RunCallbacks();
    EXPECT_EQ(client.calls.back(), "AllowStartRequest true");
    EXPECT_EQ(renderer->GetClickedURL(), "");

    // A request for an unknown browser still gets an answer. The previous answer was true, so the
    // false below must be a new one.
    request.browser = 9;
    client.Post(request);
    Steamworks::RunCallbacks();
    EXPECT_EQ(client.calls.back(), "AllowStartRequest false");

    HTML_SetCursor_t cursor;
    cursor.browser = 1;
    cursor.cursor = 3;
    client.Post(cursor);
    Steamworks::RunCallbacks();
    EXPECT_EQ(renderer->GetCursor(), 3);
    renderer->Release();
}

TEST_F(HTMLRendererTest, MouseMovesWheelsAndButtons)
{
    HTMLRenderer* renderer = Ready("a", 4, 4);
    ASSERT_NE(renderer, nullptr);
    client.calls.clear();
    // The first call matches the starting state and sends nothing, as does the repeated 10,20. A
    // wheel change sends the position again and then the wheel. One full step gives 50, while
    // going from 1 to 1.5 gives 0, not 25, because part steps are dropped.
    renderer->SetMousePosition(0, 0, 0);
    renderer->SetMousePosition(10, 20);
    renderer->SetMousePosition(10, 20);
    renderer->SetMousePosition(10, 20, 1);
    renderer->SetMousePosition(10, 20, 1.5f);
    renderer->SetMouseButton(true);
    renderer->SetMouseButton(true);
    // Button 2 was never pressed and 4 is not a known button, so neither call reaches the client.
    // Likewise the repeated press sends no second MouseDown.
    renderer->SetMouseButton(false, 2);
    renderer->SetMouseButton(true, 4);
    renderer->SetMouseButton(false);
    EXPECT_EQ(client.calls, (std::vector<std::string> {"MouseMove 10,20", "MouseMove 10,20", "MouseWheel 50", "MouseMove 10,20",
                                                        "MouseWheel 0", "MouseDown 0", "MouseUp 0"}));
    // A script's far-off or missing numbers saturate.
    client.calls.clear();
    // The step from 1.5 to 1e9 times 50 is far beyond an int and is held at 2147483647. NaN
    // becomes 0, both as a position and as a wheel change.
    renderer->SetMousePosition(10, 20, 1e9f);
    renderer->SetMousePosition(std::nanf(""), 3e9f, std::nanf(""));
    EXPECT_EQ(client.calls, (std::vector<std::string> {"MouseMove 10,20", "MouseWheel 2147483647", "MouseMove 0,2147483647",
                                                        "MouseWheel 0"}));
    renderer->Release();
}

TEST_F(HTMLRendererTest, NoSurfaceNoRenderer)
{
    client.htmlstartable = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HTMLRenderer::Create("a", 4, 4), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Failed to initialize HTML renderer."), std::string::npos);
    // A failed start is not remembered: the next Create tries again and succeeds.
    client.htmlstartable = true;
    HTMLRenderer* renderer = HTMLRenderer::Create("a", 4, 4);
    ASSERT_NE(renderer, nullptr);
    // No callbacks have run since Create, so this releases a renderer whose browser setup may
    // still be pending.
    renderer->Release();
    Steamworks::Shutdown();
    EXPECT_EQ(client.calls.back(), "HTMLShutdown");
}
