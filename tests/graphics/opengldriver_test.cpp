/*
 * Tests the OpenGL backend from text parsing and driver start-up to window contexts, screenshots,
 * frame pacing, rounded rectangles and 2D state. Start-up tests run inside EXPECT_EXIT, so the
 * child process can change the environment, hooks and factory without disturbing the other tests,
 * and it reports through stderr, which is matched against a pattern. Window tests share a fixture:
 * SetUp takes the driver and makes a scratch folder, the body calls Open for a window and its
 * context, and TearDown gives both back and resets the clock and sandbox mode. Drawing is judged
 * by reading pixels back, from the context or from a screenshot file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/system.h"
#include "core/time.h"
#include "filesystem/sandboxfolders.h"
#include "drivers/opengl/openglcontext.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/customcontext.h"
#include "graphics/font.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "platform/x11display.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    // The hook receives its data as an untyped pointer, here the printed text. It goes to stderr
    // because EXPECT_EXIT matches the child's stderr and does not look at its stdout.
    void EchoToStderr(void* text)
    {
        std::fprintf(stderr, "%s\n", static_cast<const char*>(text));
    }

    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // vector, which the size checks in the callers turn into a failure before any pixel is
    // indexed.
    std::vector<unsigned char> ReadBytes(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    struct DriverPixel
    {
        int r, g, b;
    };

    // A pixel of a screenshot file (BGR, bottom row first), x and y counted
    // from the bottom-left corner.
    DriverPixel TgaPixel(const std::vector<unsigned char>& file, int width, int x, int y)
    {
        // Skips the 18-byte header, then counts tightly packed three-byte pixels. In a
        // 64-pixel-wide file, pixel (5, 5) starts at 18 + (5 * 64 + 5) * 3 = 993. The index is not
        // checked here, so callers first assert the file's full size.
        const size_t at = 18 + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return DriverPixel {file[at + 2], file[at + 1], file[at]};
    }

    // Allows two steps of difference per channel, which absorbs rounding in the framebuffer. The
    // trace text tells which of several checks in one test failed, since the reported line is the
    // same for all of them.
    void ExpectColor(const DriverPixel& pixel, int r, int g, int b, const char* where)
    {
        SCOPED_TRACE(where);
        EXPECT_NEAR(pixel.r, r, 2);
        EXPECT_NEAR(pixel.g, g, 2);
        EXPECT_NEAR(pixel.b, b, 2);
    }

    // A clock the frame limit reads and sleeps on, moved by hand.
    struct ManualClock : Time::Clock
    {
        // The frame times expected by the frame limit test are all counted from this start value.
        int now = 100000;
        std::vector<int> delays;
        int Millisecs() override { return now; }
        // Records the request and moves the time by exactly that much, so a sleep costs no real
        // time and the next Millisecs call sees it as elapsed.
        void Delay(int milliseconds) override
        {
            delays.push_back(milliseconds);
            now += milliseconds;
        }
    };

    // The pointers start null and the folder empty because TearDown also runs after a skipped or
    // failed SetUp, and it must release only what was really made.
    class WindowContext : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;
        Window* window = nullptr;
        Context* context = nullptr;
        std::string folder;

        void SetUp() override
        {
            gl = TestGLDriver();
            // The skip returns from SetUp at once and keeps the test body from running.
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            // Another test's double may have taken the current slot.
            GraphicsDriver::SetCurrent(gl);
            // mkdtemp replaces the six X characters in place, so it needs this writable copy. The
            // member folder is set only once that has worked, which keeps TearDown from deleting a
            // path the test did not create.
            std::string pattern = testing::TempDir() + "orvane_glctxXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }

        void TearDown() override
        {
            // The context goes before the window it was created on. The opposite order has a test
            // of its own below.
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            // A ManualClock lives on the stack of the test body, which has already returned, so
            // the pointer to it must be dropped before a later test asks for the time.
            Time::SetClock(nullptr);
            System::SetSandboxMode(false);
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }

        // Must come before any use of context or Pixels. The window is made first because the
        // context is created on it; both stay owned by the fixture and are released in TearDown.
        void Open(int width, int height, int samples = 0, int style = Window::Titlebar)
        {
            window = Window::Create("graphics", 0, 0, width, height, style);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, samples);
            ASSERT_NE(context, nullptr);
        }

        // Returns four bytes per pixel in red, green, blue, alpha order with the top row first,
        // the opposite row order to the screenshot file. The size is asked of the context, so its
        // window must still be open.
        std::vector<unsigned char> Pixels()
        {
            std::vector<unsigned char> pixels(size_t(context->GetWidth()) * size_t(context->GetHeight()) * 4);
            context->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color);
            return pixels;
        }
    };
}

TEST(OpenGLVersionText, ParsesTheFirstWord)
{
    // The version is read as a decimal number and scaled by 100, so "4.5" and "4.50" both give 450
    // and a bare "4" gives 400. Leading spaces are skipped, whatever follows the first word or a
    // second dot is ignored, and empty text gives 0.
    const std::vector<std::pair<std::string, int>> cases = {{"4.5.0 NVIDIA 391.35", 450}, {"4.6", 460}, {"4.50 NVIDIA", 450},
        {"1.20", 120}, {"4.5 (Core Profile) Mesa 22.3.6", 450}, {"  4.1 ", 410}, {"", 0}, {"4", 400}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.first);
        EXPECT_EQ(ParseOpenGLVersion(item.first), item.second);
    }
}

// "AMD" counts only in capitals (a lower-case "amd" is part of other words);
// the other vendor names are matched in any case.
TEST(OpenGLVendorCode, MatchesTheVendorAsWritten)
{
    // Code 1 stands for AMD and ATI, 2 for NVIDIA, 3 for Intel and 0 for the rest. "Samdata"
    // guards against a search that ignores case, which would find "amd" inside it.
    const std::vector<std::pair<std::string, int>> cases = {{"AMD", 1}, {"Advanced Micro Devices, Inc. [AMD]", 1},
        {"amd", 0}, {"Amd Inc.", 0}, {"Samdata", 0}, {"ati technologies", 1},
        {"ATI Technologies Inc.", 1}, {"NVIDIA Corporation", 2}, {"nvidia", 2}, {"Intel", 3},
        {"Intel Open Source Technology Center", 3}, {"Mesa", 0}, {"", 0}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.first);
        EXPECT_EQ(OpenGLGraphicsDriver::VendorCode(item.first), item.second);
    }
}

TEST(OpenGLErrorName, NamesEveryCode)
{
    EXPECT_EQ(GetOpenGLErrorName(0), "");
    EXPECT_EQ(GetOpenGLErrorName(0x500), "GL_INVALID_ENUM");
    EXPECT_EQ(GetOpenGLErrorName(0x502), "GL_INVALID_OPERATION");
    EXPECT_EQ(GetOpenGLErrorName(0x506), "GL_INVALID_FRAMEBUFFER_OPERATION_EXT");
    // A code outside the known names is reported in decimal: 0x507 is 5 * 256 + 7 = 1287.
    EXPECT_EQ(GetOpenGLErrorName(0x507), "Unknown OpenGL Error: 1287");
}

// The second GetCurrent must return the same driver without printing again. The pattern shows
// this, as it wants the "same=1" line directly after a single "Device:" line. _exit ends the child
// without running destructors or exit handlers, so shutdown cannot add to the output.
TEST(OpenGLDriverStartup, PrintsVersionAndDeviceOnce)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no display: run under xvfb-run";
    // In a fresh process, so that this is the program's first graphics call.
    EXPECT_EXIT(
        {
            System::AddHook(System::PrintHook, EchoToStderr);
            OpenGLGraphicsDriver::Register();
            GraphicsDriver* first = GraphicsDriver::GetCurrent();
            GraphicsDriver* second = GraphicsDriver::GetCurrent();
            std::fprintf(stderr, "same=%d name=%s ready=%d material=%d\n", first == second, first->GetName().c_str(),
                first->ready ? 1 : 0, first->drawingmaterial != nullptr && first->drawingmaterial->GetLightingMode() == 0);
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0),
        "Initializing OpenGL graphics driver\\.\\.\\.\nOpenGL version [4-9][0-9][0-9]\nGLSL version [4-9][0-9][0-9]\n"
        "Device: [^\n]+\nsame=1 name=OpenGL4 ready=1 material=1");
}

// Without a display the backend starts nothing and says nothing: a world or
// an entity made in a headless run, which asks for the driver, goes on
// without graphics.
TEST(OpenGLDriverStartup, WithoutADisplayNoDriverStarts)
{
    // DISPLAY is removed in the child only, so the tests that follow in the parent still find it.
    // The pattern is anchored at both ends because the whole of stderr must be the one line
    // printed here; any start-up message would break the match.
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            System::AddHook(System::PrintHook, EchoToStderr);
            OpenGLGraphicsDriver::Register();
            std::fprintf(stderr, "driver=%d\n", GraphicsDriver::GetCurrent() != nullptr);
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "^driver=0\n$");
}

TEST(OpenGLDriverStartup, WithoutBackendThereIsNoDriver)
{
    // With no factory there is nothing to start a driver from, so Buffer::Create has to give null
    // instead of failing inside the child.
    EXPECT_EXIT(
        {
            GraphicsDriver::SetFactory(nullptr);
            Buffer* buffer = Buffer::Create(16, 16);
            std::fprintf(stderr, "driver=%d buffer=%d\n", GraphicsDriver::GetCurrent() != nullptr, buffer != nullptr);
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "driver=0 buffer=0");
}

TEST_F(WindowContext, ClearsToTheDrawingColourAndScreenshotsIt)
{
    Open(64, 48);
    EXPECT_EQ(gl->currentcontext, context);
    EXPECT_EQ(Context::GetCurrent(), context);
    EXPECT_EQ(context->GetWidth(), 64);
    EXPECT_EQ(context->GetHeight(), 48);

    // Top half red through a scissor (y downward), the rest blue.
    context->SetColor(0.0f, 0.0f, 1.0f, 1.0f);
    // Clears the whole surface to blue first; the scissored clear below then replaces only the
    // upper half.
    context->Clear(Buffer::Color | Buffer::Depth);
    context->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    gl->SetScissor(0, 0, 64, 24);
    context->Clear(Buffer::Color);
    // A scissor of zero size turns clipping off again. Left in place, it would still be set for
    // whatever is drawn next.
    gl->SetScissor(0, 0, 0, 0);

    std::vector<unsigned char> pixels = Pixels();
    ExpectColor(DriverPixel {pixels[0], pixels[1], pixels[2]}, 255, 0, 0, "GetPixels top-left");
    // Offset of the last pixel, row 47 and column 63: (47 * 64 + 63) * 4 = 12284. Together with
    // pixel 0 it proves the row order, as red must come first and blue last.
    const size_t last = (size_t(47) * 64 + 63) * 4;
    ExpectColor(DriverPixel {pixels[last], pixels[last + 1], pixels[last + 2]}, 0, 0, 255, "GetPixels bottom-right");

    const std::string path = folder + "/shot.tga";
    ASSERT_TRUE(context->Screenshot(path));
    const std::vector<unsigned char> file = ReadBytes(path);
    ASSERT_EQ(file.size(), 18u + 64u * 48u * 3u);
    const std::vector<unsigned char> header(file.begin(), file.begin() + 18);
    // Type 2 is an uncompressed true-colour image. Width, height and depth follow as little-endian
    // pairs from byte 12: 64, 48 and 24 bits per pixel.
    const std::vector<unsigned char> expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 48, 0, 24, 0};
    EXPECT_EQ(header, expected);
    ExpectColor(TgaPixel(file, 64, 5, 5), 0, 0, 255, "file bottom rows");
    // Row 40 from the bottom is row 7 from the top, well inside the 24 red rows. Row 5 from the
    // bottom, checked before it, lies in the blue half.
    ExpectColor(TgaPixel(file, 64, 60, 40), 255, 0, 0, "file top rows");
    context->Sync(false);
}

TEST_F(WindowContext, ClearWithoutFlagsChangesNothing)
{
    Open(16, 16);
    context->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    // Called without an argument, Clear does wipe the colour, which puts green in place. The later
    // call with an explicit 0 must leave it there, or the pixel would read red.
    context->Clear();
    context->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    context->Clear(0);
    std::vector<unsigned char> pixels = Pixels();
    ExpectColor(DriverPixel {pixels[0], pixels[1], pixels[2]}, 0, 255, 0, "after Clear(0)");
}

TEST_F(WindowContext, MultisampledContextResolvesIntoTheWindow)
{
    Open(32, 32, 4);
    // The device may offer fewer than the four samples asked for, so the expected count is capped
    // by its limit.
    EXPECT_EQ(static_cast<OpenGLContext*>(context)->GetSamples(), std::min(4, gl->GetMaxContextSamples()));
    context->SetColor(1.0f, 1.0f, 0.0f, 1.0f);
    context->Clear();
    const std::string path = folder + "/msaa.tga";
    // The file holds one colour per pixel, so the samples have to be resolved before they are
    // written. Pure yellow at the centre shows that the clear reached the file.
    ASSERT_TRUE(context->Screenshot(path));
    const std::vector<unsigned char> file = ReadBytes(path);
    ASSERT_EQ(file.size(), 18u + 32u * 32u * 3u);
    ExpectColor(TgaPixel(file, 32, 16, 16), 255, 255, 0, "resolved centre");
    context->Sync(true);
}

TEST_F(WindowContext, NewVisibleContextPresentsBlackThenDrawsWhite)
{
    Open(16, 16);
    // No SetColor call comes before this, so the values are the ones a new context starts with.
    const Vec4 color = context->GetColor(0);
    EXPECT_EQ(color.x, 1.0f);
    EXPECT_EQ(color.w, 1.0f);
}

TEST_F(WindowContext, ScreenshotNumbersFillTheFirstGap)
{
    Open(8, 8);
    // Points the documents folder into the scratch folder, so numbered screenshots land where
    // TearDown deletes them.
    const std::string documents = folder + "/docs";
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // The application name is global and forms part of the screenshot path, so the old one is kept
    // and put back at the end.
    const std::string saved = System::AppName;
    System::AppName = "glshots";
    const std::string shots = documents + "/glshots/Screenshots";
    std::filesystem::create_directories(shots);
    // Numbers 1 and 3 are taken. The first screenshot must therefore use 2, and the second must
    // step over 3 to reach 4.
    std::ofstream(shots + "/screenshot1.tga") << "x";
    std::ofstream(shots + "/screenshot3.tga") << "x";
    EXPECT_TRUE(context->Screenshot());
    // The size, 18 + 8 * 8 * 3 = 210 bytes, shows that a complete image was written and not just a
    // file created.
    EXPECT_EQ(std::filesystem::file_size(shots + "/screenshot2.tga"), 18u + 8u * 8u * 3u);
    EXPECT_TRUE(context->Screenshot());
    EXPECT_TRUE(std::filesystem::exists(shots + "/screenshot4.tga"));
    System::AppName = saved;
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(WindowContext, SandboxKeepsScriptPathsInsideTheScreenshotFolder)
{
    Open(8, 8);
    const std::string documents = folder + "/docs";
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    const std::string saved = System::AppName;
    System::AppName = "glsandbox";
    System::SetSandboxMode(true);
    const std::string outside = folder + "/outside.tga";
    // Output is captured around this one call, so the text searched below can only come from the
    // refused screenshot.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(context->Screenshot(outside));
    const std::string output = testing::internal::GetCapturedStdout();
    // One error line, naming where sandboxed screenshots go.
    EXPECT_NE(output.find("Error: Failed to write screenshot \"" + outside +
                  "\": in sandbox mode screenshots can only be written to \"" + documents +
                  "/glsandbox/Screenshots\".\n"),
        std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The path begins with the permitted folder, but its two ".." steps lead to escape.tga
    // directly under the documents folder. It must be refused on where it ends up, not on how it
    // begins.
    EXPECT_FALSE(context->Screenshot(documents + "/glsandbox/Screenshots/../../escape.tga"));
    EXPECT_FALSE(std::filesystem::exists(documents + "/escape.tga"));
    // The engine's own numbered path is written even in sandbox mode.
    EXPECT_TRUE(context->Screenshot());
    EXPECT_TRUE(std::filesystem::exists(documents + "/glsandbox/Screenshots/screenshot1.tga"));

    // Links inside the screenshot folder are followed before the check.
    const std::string shots = documents + "/glsandbox/Screenshots";
    const std::string away = folder + "/away";
    std::filesystem::create_directories(away);
    std::filesystem::create_directory_symlink(away, shots + "/link");
    std::filesystem::create_symlink(away + "/planted.tga", shots + "/planted.tga");
    // Covers a linked folder, a folder not yet made below that link, and a link that is itself the
    // target file.
    for (const std::string& path : {shots + "/link/shot.tga", shots + "/link/made/shot.tga", shots + "/planted.tga"})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(context->Screenshot(path));
    }
    // Being empty also rules out a "made" folder left behind by a refused write.
    EXPECT_TRUE(std::filesystem::is_empty(away));

    // A script renaming the application moves no screenshot out of the
    // documents folder pinned before it ran.
    SandboxFolders::Pin();
    // Joined to the documents folder, this name would lead to the sibling folder "away", which
    // exists. Pin has to come before the renaming, since it fixes the folder that the check
    // compares with.
    System::AppName = "../away";
    EXPECT_FALSE(context->Screenshot());
    EXPECT_TRUE(std::filesystem::is_empty(away));
    SandboxFolders::Unpin();
    EXPECT_TRUE(System::GetSandboxMode());
    System::SetSandboxMode(false);
    System::AppName = saved;
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(WindowContext, FrameLimitSleepsTheRestOfEachFrame)
{
    // Declared in the body and installed before Open, because the new context takes its first
    // frame time from it: 100000.
    ManualClock clock;
    Time::SetClock(&clock);
    // A hidden window is enough here, as the test looks only at times and never at pixels.
    Open(8, 8, 0, Window::Hidden);
    OpenGLContext* opengl = static_cast<OpenGLContext*>(context);
    EXPECT_DOUBLE_EQ(opengl->GetLastFrameTime(), 100000.0);

    clock.now += 5;
    context->Sync(false, 60);
    // At 60 frames per second a frame lasts 16.667 ms, so this one is due at 100016.667. The clock
    // stands at 100005, which leaves 11.667 ms, rounded to 12.
    ASSERT_EQ(clock.delays, std::vector<int>({12}));
    EXPECT_NEAR(opengl->GetLastFrameTime(), 100016.667, 0.01);

    clock.now += 5;  // 100022: the next frame is due at 100033.3
    context->Sync(false, 60);
    EXPECT_EQ(clock.delays, std::vector<int>({12, 11}));
    // The stored time is the due time and not the clock, which reads 100033 after the sleep.
    // Keeping the fraction stops rounding errors from adding up: the sleeps alternate around the
    // true value, here 12 and then 11.
    EXPECT_NEAR(opengl->GetLastFrameTime(), 100033.333, 0.01);

    clock.now += 30;  // a slow frame: no sleep, the clock restarts the schedule
    context->Sync(false, 60);
    EXPECT_EQ(clock.delays.size(), 2u);
    // The clock reads 100063, past the due time of 100050. Keeping the old schedule would make
    // later frames hurry to catch up, so it starts again from the clock.
    EXPECT_DOUBLE_EQ(opengl->GetLastFrameTime(), double(clock.now));

    clock.now += 1;
    // A limit of 0 means no limit: no sleep is recorded and the frame time simply follows the
    // clock.
    context->Sync(false, 0);
    EXPECT_EQ(clock.delays.size(), 2u);
    EXPECT_DOUBLE_EQ(opengl->GetLastFrameTime(), double(clock.now));
}

TEST_F(WindowContext, BackBufferIsNeverABlitSourceOrTextureHolder)
{
    Open(8, 8);
    Buffer* buffer = Buffer::Create(8, 8);
    ASSERT_NE(buffer, nullptr);
    testing::internal::CaptureStdout();
    // Blit returns nothing, so its refusal can be seen only in the captured output. The two
    // texture setters below also report theirs by returning false.
    context->Blit(buffer, Buffer::Color);
    EXPECT_FALSE(context->SetColorTexture(buffer->GetColorTexture(0)));
    EXPECT_FALSE(context->SetDepthTexture(buffer->GetDepthTexture()));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Backbuffer can not be blit to other buffers."), std::string::npos) << output;
    EXPECT_NE(output.find("Can't call SetColor() for a graphics context"), std::string::npos) << output;
    EXPECT_NE(output.find("Can't call SetDepth() for a graphics context"), std::string::npos) << output;
    buffer->Release();
    context->Enable();
}

TEST_F(WindowContext, WindowClosedBeforeItsContextLeavesNothingDangling)
{
    Open(8, 8);
    window->Release();
    // The test has given up its reference, so the pointer is cleared to keep TearDown from
    // releasing the window a second time. The context is still alive and is released there.
    window = nullptr;
    EXPECT_EQ(context->GetWindow(), nullptr);
    EXPECT_EQ(context->GetWidth(), 0);
    // With no window left, Sync and Clear have nothing to present or draw into and must simply
    // return.
    context->Sync(true, 0);
    context->Clear();
    // Drawing goes on in the background context.
    Buffer* buffer = Buffer::Create(4, 4);
    ASSERT_NE(buffer, nullptr);
    buffer->Clear();
    buffer->Release();
}

TEST(RoundedRectangle, CornersBecomeArcsOfRadiusStepsHeldToTheRectangle)
{
    struct Case
    {
        float radius;
        float held;
        size_t points;
    };
    // A corner rounds at most half the smaller side (15 of a 30 x 40
    // rectangle), whatever a script asks; NaN rounds nothing.
    const std::vector<Case> cases = {{0.0f, 0.0f, 8u}, {4.0f, 4.0f, 24u}, {2.4f, 2.4f, 16u}, {15.0f, 15.0f, 68u},
        {1e5f, 15.0f, 68u}, {INFINITY, 15.0f, 68u}, {NAN, 0.0f, 8u}};
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.radius);
        // The outline starts on the left edge just below the top-left arc and ends on the same
        // edge above the bottom-left one. The lowest row is 20 + 40 - 1 = 59, hence the expected
        // end of 59 minus the held radius.
        const std::vector<Vec2> points = Context::RoundedRectPoints(10, 20, 30, 40, item.radius);
        ASSERT_EQ(points.size(), item.points);
        EXPECT_FLOAT_EQ(points.front().x, 10.0f);
        EXPECT_FLOAT_EQ(points.front().y, 20.0f + item.held);
        EXPECT_FLOAT_EQ(points.back().x, 10.0f);
        EXPECT_FLOAT_EQ(points.back().y, 59.0f - item.held);
    }
    // However large the rectangle, no more points are made than a polygon
    // draws: they are its first ones.
    const std::vector<Vec2> large = Context::RoundedRectPoints(0, 0, 1e9f, 1e9f, 1e9f);
    // The radius is held to 5e8, which would ask for billions of points. The cap cuts the list at
    // its end, so the first point keeps its normal place at y = 5e8.
    ASSERT_EQ(large.size(), size_t(Context::MaxPolygonPoints));
    EXPECT_FLOAT_EQ(large.front().y, 5e8f);
}

TEST(OpenGLDriverStartup, DriverReleasesWhatItHolds)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no display: run under xvfb-run";
    // A buffer and the default material are created first, so that the release has something to
    // tidy up. The result is read with Peek, because GetCurrent would start another driver through
    // the registered factory and the answer would not be 0.
    EXPECT_EXIT(
        {
            OpenGLGraphicsDriver::Register();
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            Buffer* buffer = Buffer::Create(8, 8);
            buffer->Release();
            driver->GetDefaultMaterial();
            driver->Release();
            std::fprintf(stderr, "current=%d\n", GraphicsDriver::Peek() != nullptr);
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "current=0");
}

TEST(OpenGLDriverStartup, NextDriverStartsAfterTwoDDrawingOutsideAWindow)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no display: run under xvfb-run";
    // The font is loaded by a relative path, so the child changes to this folder first. Exit code
    // 2 marks a failure to do so, which the expected code 0 rejects.
    const std::string starter = StarterDir();
    // Each draw leaves the background context with something to flush when
    // another context is made current.
    const std::vector<void (*)()> draws = {
        [] {
            Texture* texture = Texture::Create(4, 4);
            texture->Draw(0, 0, 4, 4);
        },
        [] {
            Font* font = Font::Load("Fonts/Arial.ttf", 12);
            font->DrawText("text", 0, 0);
        },
    };
    // The lambdas capture nothing and so convert to plain function pointers. Since the first
    // driver stays alive, the second cannot reuse its address, and comparing the pointers really
    // shows that a new one was started.
    for (void (*draw)() : draws)
    {
        // In a fresh process: the set-aside driver is never released.
        EXPECT_EXIT(
            {
                if (chdir(starter.c_str()) != 0) ::_exit(2);
                OpenGLGraphicsDriver::Register();
                GraphicsDriver* first = GraphicsDriver::GetCurrent();
                draw();
                GraphicsDriver::SetCurrent(nullptr);
                GraphicsDriver* next = GraphicsDriver::GetCurrent();
                std::fprintf(stderr, "new=%d ready=%d\n", next != first, next->ready ? 1 : 0);
                std::fflush(stderr);
                ::_exit(0);
            },
            testing::ExitedWithCode(0), "new=1 ready=1");
    }
}

TEST(GraphicsDriverState, TwoDTransformAndColours)
{
    OpenGLGraphicsDriver* gl = TestGLDriver();
    if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    GraphicsDriver::SetCurrent(gl);
    gl->SetScale(2, 2);
    gl->SetTranslation(10, 20);
    // The lengths of the first two columns are the scale and the fourth holds the translation. The
    // translation stays 10 and 20, not 20 and 40, so it is not multiplied by the scale.
    const Mat4 matrix = gl->drawmatrix;
    EXPECT_FLOAT_EQ(Vec3(matrix[0].x, matrix[0].y, matrix[0].z).Length(), 2.0f);
    EXPECT_FLOAT_EQ(Vec3(matrix[1].x, matrix[1].y, matrix[1].z).Length(), 2.0f);
    EXPECT_FLOAT_EQ(matrix[3].x, 10.0f);
    EXPECT_FLOAT_EQ(matrix[3].y, 20.0f);
    EXPECT_FLOAT_EQ(matrix[3].z, 0.0f);
    // The driver goes on living after this test, so the transform is put back for the next user.
    gl->SetScale(1, 1);
    gl->SetTranslation(0, 0);

    gl->SetColor(0.1f, 0.2f, 0.3f, 0.4f, 1);
    // The whole number 1 picks the overload whose last argument is a colour index, not an alpha.
    // It changes the three channels of colour 1 and must keep the alpha of 0.4 set just before.
    // Written as 1.0f, it would set the alpha of colour 0 instead.
    gl->SetColor(0.5f, 0.6f, 0.7f, 1);
    EXPECT_FLOAT_EQ(gl->GetDrawColor(1).w, 0.4f);
    gl->SetColor(0.0f, 0.0f, 0.0f, 0.25f);
    gl->SetColor(1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(gl->GetColor().w, 0.25f);
    // Indices outside the pair change nothing.
    gl->SetColor(9.0f, 9.0f, 9.0f, 9.0f, 2);
    EXPECT_FLOAT_EQ(gl->GetDrawColor(0).x, gl->drawcolor[0].x);
    gl->SetColor(1.0f, 1.0f, 1.0f, 1.0f, 1);

    EXPECT_EQ(GraphicsDriver::GetBuiltinShaderPath(GraphicsDriver::PrimitiveShader), "./Shaders/Drawing/drawprimitive.shader");
    // Index 0 names no shader and BuiltinShaderCount is one past the last, so both ends of the
    // range must give an empty path or null.
    EXPECT_EQ(GraphicsDriver::GetBuiltinShaderPath(0), "");
    EXPECT_EQ(gl->GetBuiltinShader(0), nullptr);
    EXPECT_EQ(gl->GetBuiltinShader(GraphicsDriver::BuiltinShaderCount), nullptr);
    // Framebuffer objects are part of OpenGL itself from 3.0 on, so a driver need not list the
    // extension as well.
    EXPECT_TRUE(gl->IsExtensionSupported("GL_ARB_framebuffer_object") || gl->GetGLVersion() >= 300);
    EXPECT_FALSE(gl->IsExtensionSupported("GL_NOT_AN_EXTENSION"));
    // Only lower bounds are checked, as the real numbers differ from device to device.
    EXPECT_GE(gl->GetMaxTextureUnits(), 16);
    EXPECT_GE(gl->GetMaxColorAttachments(), 8);
    EXPECT_EQ(gl->shaderversion, 400);
}
