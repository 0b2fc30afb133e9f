// The window context's screenshots, its hold on the current context while
// off-screen buffers work in the background, polygons and blits into it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/system.h"
#include "core/time.h"
#include "drivers/opengl/openglcontext.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/screenshotfile.h"
#include "graphics/texture.h"
#include "support/starterdir.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        struct Rgb
        {
            int r, g, b;
        };

        class WindowContextWork : public testing::Test
        {
        protected:
            static constexpr int W = 48;
            static constexpr int H = 40;
            OpenGLGraphicsDriver* gl = nullptr;
            Window* window = nullptr;
            Context* context = nullptr;
            std::string folder;
            char olddir[PATH_MAX] = {};

            void SetUp() override
            {
                gl = TestGLDriver();
                if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
                GraphicsDriver::SetCurrent(gl);
                std::string pattern = testing::TempDir() + "orvane_glwork_XXXXXX";
                ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
                folder = pattern;
                ASSERT_NE(getcwd(olddir, sizeof(olddir)), nullptr);
                ASSERT_EQ(chdir(StarterDir().c_str()), 0);
                window = Window::Create("work", 0, 0, W, H, Window::Titlebar);
                ASSERT_NE(window, nullptr);
                context = Context::Create(window, 0);
                ASSERT_NE(context, nullptr);
                gl->SetBlendMode(Blend::Solid);
                Color(0, 0, 0);
                context->Clear();
            }

            void TearDown() override
            {
                if (gl == nullptr) return;
                Color(1, 1, 1);
                context->SetGradientMode(false);
                if (context != nullptr) context->Release();
                if (window != nullptr) window->Release();
                System::SetSandboxMode(false);
                ::unsetenv("XDG_DOCUMENTS_DIR");
                if (olddir[0] != 0) { EXPECT_EQ(chdir(olddir), 0); }
                if (!folder.empty()) std::filesystem::remove_all(folder);
            }

            void Color(float r, float g, float b, int index = 0) { gl->SetColor(r, g, b, 1.0f, index); }

            // Pixel of the window at (x, y), top-left origin.
            Rgb At(int x, int y)
            {
                std::vector<unsigned char> pixels(size_t(W) * H * 4);
                context->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color);
                const unsigned char* p = &pixels[(size_t(y) * W + size_t(x)) * 4];
                return Rgb {p[0], p[1], p[2]};
            }

            void Expect(const Rgb& got, int r, int g, int b, const std::string& what)
            {
                SCOPED_TRACE(what);
                EXPECT_NEAR(got.r, r, 4);
                EXPECT_NEAR(got.g, g, 4);
                EXPECT_NEAR(got.b, b, 4);
            }

            Buffer* FilledBuffer(float r, float g, float b)
            {
                Buffer* buffer = Buffer::Create(W, H);
                if (buffer == nullptr) return nullptr;
                Color(r, g, b);
                buffer->Clear();
                return buffer;
            }
        };
    }

    TEST_F(WindowContextWork, ScriptScreenshotPathsAreWrittenWhereTheySay)
    {
        ::setenv("XDG_DOCUMENTS_DIR", (folder + "/docs").c_str(), 1);
        const std::string shots = GetScreenshotFolder();
        ASSERT_EQ(chdir(folder.c_str()), 0);

        // Only the engine's own numbered path has its folder made: a missing
        // folder of a path a script gives, inside the screenshot folder or
        // not, makes the file fail to open, after the line that names it.
        for (const std::string& path : {std::string("Screenshots/shot.tga"), shots + "/named.tga", shots + "/level1/named.tga"})
        {
            SCOPED_TRACE(path);
            testing::internal::CaptureStdout();
            EXPECT_FALSE(context->Screenshot(path));
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "Writing screenshot \"" + path + "\"...\nFailed to write screenshot \"" + path + "\".\n");
        }
        EXPECT_FALSE(std::filesystem::exists(folder + "/Screenshots"));
        EXPECT_FALSE(std::filesystem::exists(shots));

        // Once the folder is there the relative path is written where it says.
        std::filesystem::create_directory(folder + "/Screenshots");
        EXPECT_TRUE(context->Screenshot("Screenshots/shot.tga"));
        EXPECT_EQ(std::filesystem::file_size(folder + "/Screenshots/shot.tga"), 18u + W * H * 3u);

        // In sandbox mode a path inside the screenshot folder is written;
        // elsewhere sandbox mode still refuses.
        std::filesystem::create_directories(shots + "/level1");
        System::SetSandboxMode(true);
        EXPECT_TRUE(context->Screenshot(shots + "/level1/named.tga"));
        EXPECT_EQ(std::filesystem::file_size(shots + "/level1/named.tga"), 18u + W * H * 3u);
        EXPECT_FALSE(context->Screenshot(folder + "/Screenshots/other.tga"));
        EXPECT_FALSE(std::filesystem::exists(folder + "/Screenshots/other.tga"));
        EXPECT_TRUE(System::GetSandboxMode());
    }

    TEST_F(WindowContextWork, BuffersNeverHandTheBackgroundContextToScripts)
    {
        OpenGLContext* background = gl->GetBackgroundContext();
        Buffer* buffer = FilledBuffer(0, 1, 0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(Context::GetCurrent(), context);
        EXPECT_EQ(Buffer::GetCurrent(), context);

        buffer->Enable();
        EXPECT_EQ(Buffer::GetCurrent(), buffer);
        EXPECT_EQ(Context::GetCurrent(), context);
        Buffer::SetCurrent(nullptr);
        EXPECT_EQ(Buffer::GetCurrent(), context);

        // Attachment changes work in the background and give drawing back:
        // a rectangle drawn afterwards lands in the window.
        Texture* texture = Texture::Create(W, H, Texture::RGBA, 0, 1, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(buffer->SetColorTexture(texture));
        EXPECT_EQ(Buffer::GetCurrent(), context);
        EXPECT_EQ(Context::GetCurrent(), context);
        Color(1, 0, 0);
        context->DrawRect(4, 4, 8, 8);
        Expect(At(6, 6), 255, 0, 0, "rectangle after SetColorTexture");

        Buffer* other = Buffer::Create(8, 8);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(Buffer::GetCurrent(), context);
        other->Release();
        EXPECT_EQ(Buffer::GetCurrent(), context);
        EXPECT_NE(Context::GetCurrent(), static_cast<Context*>(background));
        texture->Release();
        buffer->Release();
        EXPECT_EQ(Buffer::GetCurrent(), context);
    }

    TEST_F(WindowContextWork, RoundedAndGradientRectanglesAreDrawn)
    {
        Color(0, 0, 1);
        context->DrawRect(4, 4, 30, 20, 0, 6);
        Expect(At(18, 14), 0, 0, 255, "filled centre");
        Expect(At(4, 4), 0, 0, 0, "cut-off corner");
        Expect(At(18, 4), 0, 0, 255, "top edge between the corners");
        Expect(At(40, 14), 0, 0, 0, "outside");

        // A radius past what the rectangle allows rounds half its height.
        Color(0, 0, 0);
        context->Clear();
        Color(0, 0, 1);
        context->DrawRect(4, 4, 30, 20, 0, 1e30f);
        Expect(At(18, 14), 0, 0, 255, "held radius: filled centre");
        Expect(At(18, 5), 0, 0, 255, "held radius: top edge between the arcs");
        Expect(At(5, 5), 0, 0, 0, "held radius: cut-off corner");

        // Outline: the edge, not the inside.
        Color(0, 0, 0);
        context->Clear();
        Color(0, 1, 0);
        context->DrawRect(4, 4, 30, 20, 1, 6);
        Expect(At(18, 4), 0, 255, 0, "outline top edge");
        Expect(At(18, 14), 0, 0, 0, "outline inside");

        // Gradient mode with no radius: colour 0 at the top, colour 1 at the bottom.
        Color(0, 0, 0);
        context->Clear();
        context->SetGradientMode(true);
        Color(1, 0, 0, 0);
        Color(0, 0, 1, 1);
        context->DrawRect(0, 0, W, H);
        const Rgb top = At(W / 2, 1);
        const Rgb bottom = At(W / 2, H - 3);
        EXPECT_GT(top.r, 220);
        EXPECT_LT(top.b, 35);
        EXPECT_GT(bottom.b, 220);
        EXPECT_LT(bottom.r, 35);
    }

    // Records the waits of a frame limit; its time stands still.
    struct WaitClock : Time::Clock
    {
        int now = 5000;
        std::vector<int> waits;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { waits.push_back(milliseconds); }
    };

    // A rate near zero asks for more milliseconds than an int holds: the
    // wait is held to the int's range; rates that are not positive numbers
    // limit nothing.
    TEST_F(WindowContextWork, AFrameLimitWaitsWithinAnIntForAnyRate)
    {
        WaitClock clock;
        Time::SetClock(&clock);
        context->Sync(false, 0);
        context->Sync(false, 60);
        context->Sync(false, 1e-9f);
        context->Sync(false, std::nanf(""));
        context->Sync(false, -5);
        Time::SetClock(nullptr);
        EXPECT_EQ(clock.waits, (std::vector<int>{17, INT_MAX}));
    }

    // A game that ships the drawing shaders the engine names, and no others,
    // still gets its rounded rectangles.
    TEST_F(WindowContextWork, PolygonsDrawWithThePrimitiveShader)
    {
        const std::string drawing = folder + "/Shaders/Drawing";
        std::filesystem::create_directories(drawing);
        std::filesystem::copy_file(StarterDir() + "/Shaders/Drawing/drawprimitive.shader", drawing + "/drawprimitive.shader");
        ASSERT_EQ(chdir(folder.c_str()), 0);
        Color(0, 0, 1);
        PrintCapture capture;
        context->DrawRect(4, 4, 30, 20, 0, 6);
        EXPECT_FALSE(capture.Contains("Failed to load shader"));
        Expect(At(18, 14), 0, 0, 255, "filled centre");
        Expect(At(4, 4), 0, 0, 0, "cut-off corner");
    }

    TEST_F(WindowContextWork, PolygonStylesAndPointLimit)
    {
        Color(1, 1, 0);
        context->DrawPolygon(Vec2(2, 2), Vec2(30, 2), Vec2(2, 30), 0);
        Expect(At(8, 8), 255, 255, 0, "filled triangle");
        Expect(At(28, 28), 0, 0, 0, "outside the triangle");

        // Beyond 256 points the rest is dropped: the far point never counts.
        std::vector<Vec2> points(256, Vec2(40, 4));
        points[0] = Vec2(40, 30);
        points.push_back(Vec2(0, 39));
        context->DrawPolygon(points, 0);
        Expect(At(1, 38), 0, 0, 0, "dropped 257th point");
    }

    // Every pixel of a smoothly filtered buffer lands on its own place in the
    // window, unblended with its neighbours.
    TEST_F(WindowContextWork, BlitIntoTheWindowKeepsEachPixelInPlace)
    {
        Buffer* buffer = FilledBuffer(0, 0, 1);
        ASSERT_NE(buffer, nullptr);
        buffer->GetColorTexture(0)->SetFilter(Texture::Smooth);
        buffer->Enable();
        Color(1, 0, 0);
        for (int x = 0; x < 8; x += 2) gl->DrawRect(float(x), 0.0f, 1.0f, float(H), 0);
        context->Enable();
        buffer->Blit(context, Buffer::Color);
        for (int x = 0; x < 8; ++x) Expect(At(x, 3), x % 2 == 0 ? 255 : 0, 0, x % 2 == 0 ? 0 : 255, std::to_string(x));
        buffer->Release();
    }

    TEST_F(WindowContextWork, BlitIntoTheWindowDrawsTheBufferTopDown)
    {
        Buffer* buffer = FilledBuffer(0, 0, 1);
        ASSERT_NE(buffer, nullptr);
        buffer->Enable();
        Color(1, 0, 0);
        buffer->Clear(Buffer::Color);
        Color(0, 1, 0);
        context->DrawRect(0, 0, W, 10);  // draws into the enabled buffer
        context->Enable();

        buffer->Blit(context, Buffer::Color);
        Expect(At(20, 3), 0, 255, 0, "top band");
        Expect(At(20, 30), 255, 0, 0, "below the band");
        EXPECT_EQ(Buffer::GetCurrent(), context);

        Color(0, 0, 0);
        context->Clear();
        buffer->Blit(context, Buffer::Color | Buffer::Depth);
        Expect(At(20, 30), 255, 0, 0, "colour and depth");
        buffer->Release();
    }

    // The colour mask is one state for all drawing, whichever buffer it is
    // set on and whichever buffer is current when it is set: each buffer's
    // clears and draws keep to it, and so does the window's.
    TEST_F(WindowContextWork, AColourMaskHoldsForWhicheverBufferDrawsNext)
    {
        // The mask outlives the test's buffer and window: it is left open.
        struct OpenMask
        {
            Context* window;
            ~OpenMask() { window->SetMask(true, true, true, true); }
        } open {context};
        Buffer* buffer = Buffer::Create(8, 8, 1, 0);
        ASSERT_NE(buffer, nullptr);
        const auto texel = [buffer]() {
            std::vector<unsigned char> pixels(8 * 8 * 4);
            buffer->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color0);
            return std::vector<int>(pixels.begin() + 4 * 27, pixels.begin() + 4 * 28);
        };
        const auto fill = [&]() {
            context->SetMask(true, true, true, true);
            gl->SetColor(0.2f, 0.4f, 0.6f, 1.0f, 0);
            buffer->Clear(Buffer::Color);
        };
        const std::vector<int> kept = {51, 255, 255, 255};

        fill();
        EXPECT_EQ(texel(), std::vector<int>({51, 102, 153, 255}));
        context->Enable();
        buffer->SetMask(false, true, true, true);
        Color(1, 1, 1);
        buffer->Clear(Buffer::Color);
        EXPECT_EQ(texel(), kept) << "a clear of the buffer, the mask set while the window was current";
        EXPECT_EQ(Buffer::GetCurrent(), context);

        fill();
        context->Enable();
        buffer->SetMask(false, true, true, true);
        Buffer::SetCurrent(buffer);
        Color(1, 1, 1);
        context->DrawRect(0, 0, 8, 8);
        Buffer::SetCurrent(context);
        EXPECT_EQ(texel(), kept) << "a rectangle drawn into the buffer";

        // The window's own clear, the mask set while the buffer was current.
        context->SetMask(true, true, true, true);
        Color(0, 0, 0);
        context->Clear();
        buffer->Enable();
        context->SetMask(false, false, false, false);
        Color(1, 0, 0);
        context->Clear();
        Expect(At(20, 20), 0, 0, 0, "the window under a closed mask");
        EXPECT_EQ(Buffer::GetCurrent(), buffer);

        // Opened again with the window current, it lets the buffer's clear
        // through.
        context->Enable();
        context->SetMask(true, true, true, true);
        Color(0, 1, 0);
        buffer->Clear(Buffer::Color);
        EXPECT_EQ(texel(), std::vector<int>({0, 255, 0, 255}));
        context->Clear();
        Expect(At(20, 20), 0, 255, 0, "the window with the mask open");
        buffer->Release();
    }
}
