// 2D drawing through the OpenGL driver into an off-screen buffer, read back.
#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "platform/fontfinder.h"
#include "support/starterdir.h"
#include "scene/world.h"
#include "window/window.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // Colour channels as read back, from 0 to 255.
        struct DrawnPixel
        {
            int r, g, b, a;
        };

        // Gives each test a black 64 by 48 target that is already enabled, with the starter
        // directory as working directory. Subclasses replace MakeTarget to draw somewhere else,
        // and the helpers ask the target whether it is flipped, so the same coordinates work for
        // both kinds.
        class Drawing : public ::testing::Test
        {
        protected:
            static constexpr int W = 64;
            static constexpr int H = 48;
            OpenGLGraphicsDriver* driver = nullptr;
            Buffer* buffer = nullptr;
            // Stays an empty string until SetUp has stored the directory, which tells TearDown
            // whether there is one to go back to.
            char olddir[PATH_MAX] = {};

            Window* window = nullptr;
            Context* context = nullptr;

            // An off-screen buffer, or with a window the window's own context
            // (which flips vertically).
            virtual Buffer* MakeTarget() { return driver->CreateBuffer(W, H, 1, 0, 0); }

            void SetUp() override
            {
                driver = TestGLDriver();
                // The skip leaves driver null, and TearDown still runs after it, which is why
                // TearDown tests the pointer first.
                if (driver == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
                GraphicsDriver::SetCurrent(driver);
                ASSERT_NE(getcwd(olddir, sizeof(olddir)), nullptr);
                ASSERT_EQ(chdir(StarterDir().c_str()), 0);
                buffer = MakeTarget();
                ASSERT_NE(buffer, nullptr);
                buffer->Enable();
                driver->SetBlendMode(Blend::Solid);
                // The clear below uses the driver's drawing colour, so black is set before it.
                // Tests that clear again in mid-run do the same.
                driver->SetColor(0.0f, 0.0f, 0.0f, 1.0f, 0);
                buffer->Clear(Buffer::Color);
            }

            void TearDown() override
            {
                if (driver == nullptr) return;
                // The driver is not released here, so a colour or clip left in it could reach the
                // next test.
                driver->SetColor(1.0f, 1.0f, 1.0f, 1.0f, 0);
                driver->SetScissor(0, 0, 0, 0);
                if (buffer != nullptr)
                {
                    buffer->Disable();
                    buffer->Release();
                }
                // In a window test the buffer is the context made for this window, so it goes
                // first and the window after it.
                if (window != nullptr) window->Release();
                if (olddir[0] != 0) { EXPECT_EQ(chdir(olddir), 0); }
            }

            // Sets colour slot 0, the one the drawing calls in these tests use.
            void Color(float r, float g, float b, float a = 1.0f) { driver->SetColor(r, g, b, a, 0); }

            // Pixel at (x, y) in 2D coordinates (top-left origin).
            DrawnPixel At(int x, int y)
            {
                std::vector<unsigned char> pixels(size_t(W) * H * 4);
                // With no row length and an alignment of 1 the rows come back tightly packed, as
                // the index computation below expects.
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                // On a vertically flipped target y = 0 is the last row read back, 47. Off screen,
                // row and y are the same.
                const int row = buffer->GetVerticalFlip() ? H - 1 - y : y;
                const unsigned char* p = &pixels[(size_t(row) * W + size_t(x)) * 4];
                return DrawnPixel {p[0], p[1], p[2], p[3]};
            }

            // Returns the rows in the order GL delivers them, without correcting the flip. That is
            // enough for comparing two snapshots of the same target; anything that looks up a
            // pixel has to turn the row round itself.
            std::vector<unsigned char> Snapshot()
            {
                std::vector<unsigned char> pixels(size_t(W) * H * 4);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                return pixels;
            }

            // A script's drawing shader that paints each primitive with the
            // "offset" it was drawn with: red = offset.x + 0.5, green = offset.y + 0.5.
            Shader* OffsetPainter(const std::string& folder)
            {
                const std::string path = folder + "/offsetpainter.shader";
                // The vertex's x is taken as a corner number from 0 to 3 that picks from position.
                // The stream is a temporary, closed at the end of this statement, so the file is
                // complete before Load opens it.
                std::ofstream(path) << "@OpenGL4.Vertex\n#version 400\nuniform mat4 projectionmatrix;\nuniform mat4 drawmatrix;\n"
                                       "uniform vec2 offset;\nuniform vec2 position[4];\nin vec3 vertex_position;\n"
                                       "void main() { int corner = clamp(int(vertex_position.x + 0.5), 0, 3);\n"
                                       "gl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0)); }\n"
                                       "@OpenGL4.Fragment\n#version 400\nuniform vec2 offset;\nout vec4 fragData0;\n"
                                       "void main() { fragData0 = vec4(offset + 0.5, 0.0, 1.0); }\n";
                return Shader::Load(path);
            }

            // Draws each kind of rectangle with OffsetPainter bound and checks the colours;
            // filly: the green of a filled rectangle.
            void ExpectOffsetsSeenByAScriptShader(int filly);
            // A smoothly filtered image at its own size shows each texel on one pixel, unblended.
            void ExpectSmoothImageTexelsOnPixels();

            // Counts the lit pixels from x0, y0 up to but not including x1, y1. The area must lie
            // inside the target, because the index is not checked.
            int CountLit(int x0, int y0, int x1, int y1)
            {
                const std::vector<unsigned char> pixels = Snapshot();
                int lit = 0;
                for (int y = y0; y < y1; ++y)
                {
                    for (int x = x0; x < x1; ++x)
                    {
                        const int row = buffer->GetVerticalFlip() ? H - 1 - y : y;
                        const unsigned char* p = &pixels[(size_t(row) * W + size_t(x)) * 4];
                        // Black gives no channel above 40, and the threshold also ignores faint
                        // smoothing at the edges of glyphs.
                        if (p[0] > 40 || p[1] > 40 || p[2] > 40) ++lit;
                    }
                }
                return lit;
            }
        };

        // Repeats the drawing on a real window, whose context is flipped vertically. The context
        // is also the fixture's buffer, so TearDown releases it through that pointer.
        class WindowDrawing : public Drawing
        {
        protected:
            Buffer* MakeTarget() override
            {
                window = Window::Create("drawing", 0, 0, W, H, Window::Titlebar);
                // A null target makes the ASSERT_NE in SetUp fail, so the test body does not run.
                if (window == nullptr) return nullptr;
                context = Context::Create(window, 0);
                return context;
            }

            // Lit rows and columns of the whole target: {left, top, right, bottom}, or all -1.
            std::vector<int> LitBox()
            {
                std::vector<int> box = {-1, -1, -1, -1};
                for (int y = 0; y < H; ++y)
                {
                    for (int x = 0; x < W; ++x)
                    {
                        // Tests a single pixel at a time; each call reads the whole target back,
                        // which is affordable at this size.
                        if (CountLit(x, y, x + 1, y + 1) == 0) continue;
                        // Rows are walked from the top, so the first lit row is the top edge and
                        // the latest one the bottom. Columns need a real minimum and maximum. All
                        // four edges are inclusive.
                        if (box[0] < 0 || x < box[0]) box[0] = x;
                        if (box[1] < 0) box[1] = y;
                        box[2] = std::max(box[2], x);
                        box[3] = y;
                    }
                }
                return box;
            }
        };

        // Allows a difference of 3 per channel for rounding in the driver. Alpha is not compared,
        // so the alpha in an expected value has no effect.
        void ExpectNear(const DrawnPixel& got, const DrawnPixel& want, const char* what)
        {
            SCOPED_TRACE(what);
            EXPECT_NEAR(got.r, want.r, 3);
            EXPECT_NEAR(got.g, want.g, 3);
            EXPECT_NEAR(got.b, want.b, 3);
        }
    }

    TEST_F(Drawing, FilledRectCoversItsPixelsOnly)
    {
        Color(1, 0, 0);
        driver->DrawRect(10, 8, 6, 4, 0);
        ExpectNear(At(10, 8), {255, 0, 0, 255}, "top-left corner");
        // The last covered pixel is at 10 + 6 - 1 = 15 and 8 + 4 - 1 = 11.
        ExpectNear(At(15, 11), {255, 0, 0, 255}, "bottom-right corner");
        ExpectNear(At(9, 8), {0, 0, 0, 255}, "left of it");
        ExpectNear(At(16, 8), {0, 0, 0, 255}, "right of it");
        ExpectNear(At(10, 12), {0, 0, 0, 255}, "below it");
        EXPECT_EQ(CountLit(0, 0, W, H), 24);
    }

    // A quad's own shader is gone when the next draw comes: a shader without
    // a program then finds no program in use, and draws nothing.
    TEST_F(Drawing, AQuadLeavesNoProgramForAShaderWithoutOne)
    {
        Color(1, 0, 0);
        driver->DrawRect(2, 2, 4, 4, 0);
        EXPECT_EQ(Shader::GetCurrent(), nullptr);
        Shader* empty = driver->CreateShader();
        ASSERT_NE(empty, nullptr);
        driver->SetShader(empty);
        EXPECT_EQ(GetOpenGLInteger(GL_CURRENT_PROGRAM), 0);
        {
            // The capture covers this one draw, so the message must come from it and not from an
            // earlier call.
            PrintCapture capture;
            driver->DrawRect(20, 20, 4, 4, 0);
            EXPECT_TRUE(capture.Contains("Error: Surface drawn with no active shader."));
        }
        driver->SetShader(nullptr);
        empty->Release();
        // Just the 4 by 4 pixels of the first rectangle are lit: the draw without a program has
        // added nothing.
        EXPECT_EQ(CountLit(0, 0, W, H), 16);
        // Drawn again after that, quad after quad, with the program held between them.
        driver->DrawRect(20, 20, 4, 4, 0);
        driver->DrawRect(30, 20, 4, 4, 0);
        // Three separate squares of 16 pixels. The second one now appears where the draw without a
        // program left the target black.
        EXPECT_EQ(CountLit(0, 0, W, H), 48);
    }

    TEST_F(Drawing, NegativeSizesDrawTheSamePixels)
    {
        Color(0, 1, 0);
        // From x = 10 a width of -5 reaches back over columns 5 to 9, the same as a width of 5
        // from x = 5.
        driver->DrawRect(10, 10, -5, 4, 0);
        const std::vector<unsigned char> negative = Snapshot();
        Color(0, 0, 0);
        buffer->Clear(Buffer::Color);
        Color(0, 1, 0);
        driver->DrawRect(5, 10, 5, 4, 0);
        EXPECT_EQ(Snapshot(), negative);
        EXPECT_EQ(CountLit(0, 0, W, H), 20);
    }

    TEST_F(Drawing, ThinRectsLinesAndPoints)
    {
        struct Case
        {
            const char* name;
            float x, y, w, h;
            int style;
            int lit;
        };
        // The last two numbers are the style, where 1 means outline, and the expected lit pixels.
        // The 4 by 3 outline has 12 pixels less the 2 inside it, which leaves 10.
        const std::vector<Case> cases = {
            {"one pixel", 3, 4, 1, 1, 0, 1},
            {"vertical line of five", 3, 4, 1, 5, 0, 5},
            {"horizontal line of seven", 3, 4, 7, 1, 0, 7},
            {"outline 4x3", 2, 2, 4, 3, 1, 10},
            {"zero width", 2, 2, 0, 3, 0, 0},
        };
        Color(1, 1, 1);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Color(0, 0, 0);
            buffer->Clear(Buffer::Color);
            Color(1, 1, 1);
            driver->DrawRect(c.x, c.y, c.w, c.h, c.style);
            EXPECT_EQ(CountLit(0, 0, W, H), c.lit);
        }
        // The outline's last column and row are inside the rectangle.
        driver->DrawRect(2, 2, 4, 3, 1);
        // The zero-width case before has left the target black, so this outline stands alone. Its
        // far corner is at 2 + 4 - 1 = 5 and 2 + 3 - 1 = 4.
        ExpectNear(At(5, 4), {255, 255, 255, 255}, "outline corner");
        ExpectNear(At(3, 3), {0, 0, 0, 255}, "outline inside");
    }

    // What a script's shader sees: filled rectangles and batches move to pixel
    // centres (up instead of down on a window, which is drawn upside down),
    // outlines and one-pixel-wide rectangles are lines on pixel centres.
    void Drawing::ExpectOffsetsSeenByAScriptShader(int filly)
    {
        std::string folder = testing::TempDir() + "orvane_offsetsXXXXXX";
        // mkdtemp replaces the X characters inside the string itself, so folder holds the real
        // name from here on.
        ASSERT_NE(::mkdtemp(&folder[0]), nullptr);
        Shader* shader = OffsetPainter(folder);
        ASSERT_NE(shader, nullptr);
        driver->SetShader(shader);
        // The shader adds 0.5 to the offset, so an offset of 0.5 is painted as 255 and one of -0.5
        // as 0. Filled shapes therefore show green 255 off screen and 0 in a window, while red is
        // 255 in both.
        driver->DrawRect(4, 4, 6, 4, 0);
        const Vec4 rects[2] = {Vec4(20, 4, 4, 4), Vec4(30, 4, 4, 4)};
        driver->DrawRects(rects, nullptr, 2);
        driver->DrawRect(4, 20, 6, 5, 1);
        driver->DrawRect(20, 20, 1, 6, 0);
        // The shader is taken out of the driver before it is released, so the driver is not left
        // drawing with it.
        driver->SetShader(nullptr);
        shader->Release();
        std::filesystem::remove_all(folder);
        struct Case
        {
            const char* name;
            int x, y;
            DrawnPixel want;
        };
        // The batch is sampled in its second rectangle, to show that the offset holds beyond the
        // first. The outline is sampled on its top edge, since its inside is not painted.
        const std::vector<Case> cases = {
            {"filled rectangle", 6, 6, {255, filly, 0, 255}},
            {"rectangle batch", 31, 5, {255, filly, 0, 255}},
            {"outline edge", 6, 20, {255, 255, 0, 255}},
            {"one pixel wide", 20, 22, {255, 255, 0, 255}},
        };
        for (const Case& c : cases) ExpectNear(At(c.x, c.y), c.want, c.name);
    }

    TEST_F(Drawing, AScriptShaderSeesThePixelCentreOffsets)
    {
        ExpectOffsetsSeenByAScriptShader(255);
    }

    TEST_F(WindowDrawing, AScriptShaderSeesThePixelCentreOffsets)
    {
        // The expected green of 0 holds for a flipped target alone.
        ASSERT_TRUE(buffer->GetVerticalFlip());
        ExpectOffsetsSeenByAScriptShader(0);
    }

    void Drawing::ExpectSmoothImageTexelsOnPixels()
    {
        Texture* texture = Texture::Create(4, 1, Texture::RGBA, 0, 1, 0);
        ASSERT_NE(texture, nullptr);
        // With smooth filtering a sampling position half a pixel off would mix neighbouring
        // texels, and the pure colours expected below would not come back.
        texture->SetFilter(Texture::Smooth);
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        texture->SetPixels(texels, 0, 0, 0);
        Color(1, 1, 1);
        // A width and height of 0 draw the image at its own size, here 4 by 1.
        driver->DrawImage(texture, 4, 4, 0, 0);
        const std::vector<DrawnPixel> want = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        for (int i = 0; i < 4; ++i) ExpectNear(At(4 + i, 4), want[size_t(i)], "texel");
        EXPECT_EQ(CountLit(0, 0, W, H), 4);
        texture->Release();
    }

    TEST_F(Drawing, SmoothImagesKeepTheirTexelsOnThePixels) { ExpectSmoothImageTexelsOnPixels(); }

    TEST_F(WindowDrawing, SmoothImagesKeepTheirTexelsOnThePixels) { ExpectSmoothImageTexelsOnPixels(); }

    TEST_F(Drawing, LineEndsAndPlot)
    {
        Color(1, 1, 0);
        driver->DrawLine(2, 5, 12, 5, false);
        // Columns 2 to 11 make 10 pixels; column 12, the end point, is left out.
        EXPECT_EQ(CountLit(0, 0, W, H), 10);
        ExpectNear(At(12, 5), {0, 0, 0, 255}, "end not plotted");
        driver->DrawLine(2, 9, 12, 9, true);
        ExpectNear(At(12, 9), {255, 255, 0, 255}, "end plotted");
        // Even with the end left out, a line whose ends are equal still lights its one pixel.
        driver->DrawLine(20, 20, 20, 20, false);
        ExpectNear(At(20, 20), {255, 255, 0, 255}, "equal ends plot");
        driver->Plot(30, 40);
        ExpectNear(At(30, 40), {255, 255, 0, 255}, "plot");
        // The sum follows the four draws: the open line, the closed line, the equal ends and the
        // plot.
        EXPECT_EQ(CountLit(0, 0, W, H), 10 + 11 + 1 + 1);
    }

    TEST_F(Drawing, BlendModes)
    {
        Color(0.5f, 0.5f, 0.5f);
        driver->DrawRect(0, 0, 8, 8, 0);
        struct Case
        {
            const char* name;
            int mode;
            float r, g, b, a;
            DrawnPixel want;
        };
        // The backdrop is 0.5 grey. Alpha gives 0.5 * 1 + 0.5 * 0.5 = 0.75, or 191, in red and
        // 0.25, or 64, elsewhere. Light adds, 0.5 + 0.25 = 0.75. Shade multiplies, 0.5 * 0.5 =
        // 0.25. Lighten keeps the larger value of each channel and Darken the smaller.
        const std::vector<Case> cases = {
            {"alpha", Blend::Alpha, 1, 0, 0, 0.5f, {191, 64, 64, 255}},
            {"light", Blend::Light, 0.25f, 0.25f, 0.25f, 1, {191, 191, 191, 255}},
            {"shade", Blend::Shade, 0.5f, 1, 0, 1, {64, 128, 0, 255}},
            {"lighten", Blend::Lighten, 0.75f, 0.25f, 0.5f, 1, {191, 128, 128, 255}},
            {"darken", Blend::Darken, 0.75f, 0.25f, 0.5f, 1, {128, 64, 128, 255}},
        };
        int x = 10;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The backdrop is laid in Solid mode so that the previous case's mode cannot tint it.
            // Cases are 6 pixels apart and 4 wide, so they do not overlap.
            driver->SetBlendMode(Blend::Solid);
            Color(0.5f, 0.5f, 0.5f);
            driver->DrawRect(float(x), 0, 4, 4, 0);
            driver->SetBlendMode(c.mode);
            Color(c.r, c.g, c.b, c.a);
            driver->DrawRect(float(x), 0, 4, 4, 0);
            ExpectNear(At(x + 1, 1), c.want, c.name);
            x += 6;
        }
        driver->SetBlendMode(Blend::Solid);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }

    TEST_F(Drawing, ImageAtOwnSizeAndStretched)
    {
        Texture* texture = Texture::Create(2, 2, Texture::RGBA, 0, 1, 0);
        ASSERT_NE(texture, nullptr);
        // Without filtering a stretched texel keeps its pure colour, which the samples below
        // depend on.
        texture->SetFilter(Texture::Pixel);
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        texture->SetPixels(texels, 0, 0, 0);
        Color(1, 1, 1);
        driver->DrawImage(texture, 4, 4, 0, 0);
        ExpectNear(At(4, 4), {255, 0, 0, 255}, "top-left texel");
        ExpectNear(At(5, 4), {0, 255, 0, 255}, "top-right texel");
        ExpectNear(At(4, 5), {0, 0, 255, 255}, "bottom-left texel");
        ExpectNear(At(6, 4), {0, 0, 0, 255}, "outside");
        // Stretched from 2 to 10 pixels, each texel covers 5 by 5, so 21, 21 lies in the first and
        // 28, 28 in the last. All four colours count as lit, which gives 100.
        driver->DrawImage(texture, 20, 20, 10, 10);
        ExpectNear(At(21, 21), {255, 0, 0, 255}, "stretched top-left");
        ExpectNear(At(28, 28), {255, 255, 255, 255}, "stretched bottom-right");
        EXPECT_EQ(CountLit(20, 20, 30, 30), 100);
        texture->Release();
    }

    TEST_F(Drawing, ScissorClipsAndSwitchesOff)
    {
        driver->SetScissor(0, 0, 4, 4);
        Color(1, 1, 1);
        driver->DrawRect(0, 0, 10, 10, 0);
        // Only the 4 by 4 part of the square under the clip is drawn.
        EXPECT_EQ(CountLit(0, 0, W, H), 16);
        // A clip of all zeros switches clipping off instead of hiding everything, and TearDown
        // relies on this too.
        driver->SetScissor(0, 0, 0, 0);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        driver->DrawRect(0, 0, 10, 10, 0);
        EXPECT_EQ(CountLit(0, 0, W, H), 100);
    }

    TEST_F(Drawing, FontTextLightsPixelsInsideItsBoxOnly)
    {
        const std::string file = FindSystemFont("Arial");
        if (file.empty()) GTEST_SKIP() << "no system font";
        Font* font = Font::Load(file, 12, Font::Smooth);
        ASSERT_NE(font, nullptr);
        Color(1, 1, 1);
        driver->SetBlendMode(Blend::Alpha);
        font->DrawText("Hi", 5, 5, 0);
        const int width = font->GetTextWidth("Hi");
        const int height = font->GetHeight();
        // Glyphs may rise a little above the "M" height the origin is set by.
        const int inside = CountLit(4, 5 - height / 2, 6 + width, 5 + height * 2);
        // The first check rules out empty output. The second compares the whole target with the
        // slightly wider box, so a pixel lit outside that box would make the counts differ.
        EXPECT_GT(CountLit(5, 5, 5 + width, 5 + height), 10);
        EXPECT_EQ(CountLit(0, 0, W, H), inside);
        driver->SetBlendMode(Blend::Solid);
        font->Release();
    }

    TEST_F(WindowDrawing, StatsNeedAWorldAndDrawElevenLines)
    {
        // Without a current world nothing is drawn and y comes back truncated.
        EXPECT_EQ(context->DrawStats(2, 3.7f), 3);
        EXPECT_EQ(CountLit(0, 0, W, H), 0);
        World* world = World::Create();
        ASSERT_NE(world, nullptr);
        // The start of 3.7 is cut to 3, and eleven lines of 18 pixels follow: 3 + 198 = 201. The
        // result goes on counting below the bottom of the 48 pixel target.
        EXPECT_EQ(context->DrawStats(2, 3.7f), 3 + 11 * 18);
        EXPECT_GT(CountLit(0, 0, W, H), 0);
        // A script's number past every int, or none, never overflows a line.
        EXPECT_EQ(context->DrawStats(2, 2147483520.0f), 2147483647);
        // Sums beyond the int range stop at the largest int. Not-a-number counts as a start of 0,
        // which leaves the 198 of the lines.
        EXPECT_EQ(context->DrawStats(2, 1e30f), 2147483647);
        EXPECT_EQ(context->DrawStats(2, std::nanf("")), 11 * 18);
        // DrawStats leaves Alpha blending on, so the test sets Solid again itself.
        EXPECT_EQ(driver->GetBlendMode(), Blend::Alpha);
        driver->SetBlendMode(Blend::Solid);
        world->Release();
    }

    TEST_F(WindowDrawing, RectAndImageLandTopDownInAWindow)
    {
        ASSERT_TRUE(buffer->GetVerticalFlip());
        Color(0, 0, 1);
        context->DrawRect(10, 8, 6, 4);
        ExpectNear(At(10, 8), {0, 0, 255, 255}, "top-left corner");
        ExpectNear(At(15, 11), {0, 0, 255, 255}, "bottom-right corner");
        EXPECT_EQ(CountLit(0, 0, W, H), 24);
        Texture* texture = Texture::Create(1, 2, Texture::RGBA, 0, 1, 0);
        ASSERT_NE(texture, nullptr);
        texture->SetFilter(Texture::Pixel);
        // One column, red above green. If the window's flip reached the image, the two checks
        // below would find the colours swapped.
        const unsigned char texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
        texture->SetPixels(texels, 0, 0, 0);
        Color(1, 1, 1);
        context->DrawImage(texture, 30, 30);
        ExpectNear(At(30, 30), {255, 0, 0, 255}, "image top row");
        ExpectNear(At(30, 31), {0, 255, 0, 255}, "image bottom row");
        texture->Release();
    }

    TEST_F(WindowDrawing, BoxedTextLayout)
    {
        Font* font = context->GetFont();
        ASSERT_NE(font, nullptr);
        Color(1, 1, 1);
        context->SetBlendMode(Blend::Alpha);
        // Lines are one and a half glyph heights apart, cut to whole pixels: a height of 9 gives
        // 13.
        const int line = int(float(font->GetHeight()) * 1.5f);

        // Nothing at all for an empty box, and the scissor is left as it was.
        context->DrawText("M", 0, 0, 0, 20, 0);
        EXPECT_EQ(CountLit(0, 0, W, H), 0);

        // Three lines centred vertically: the first "M" starts where the
        // block of two full lines and a last glyph-high one is centred.
        context->DrawText("M\nM\nM", 0, 0, W, H, Text::VCenter);
        // For a height of 9 the line is 13, and the last glyph counts as 13 / 1.5, cut to 8. The
        // block is then 26 + 8 = 34 pixels and starts at (48 - 34) / 2 = 7.
        const int block = 2 * line + int(float(line) / 1.5f);
        std::vector<int> box = LitBox();
        EXPECT_NEAR(box[1], (H - block) / 2, 1);
        // The last "M" starts two lines below the first. The 1 is taken off because LitBox returns
        // the last lit row, not the one after it.
        EXPECT_NEAR(box[3], (H - block) / 2 + 2 * line + font->GetHeight() - 1, 1);
        // The boxed text clips while it draws, so this checks that the clip has been switched off
        // again.
        EXPECT_FALSE(driver->scissorenabled);

        // A centred word loses its surrounding blanks.
        Color(0, 0, 0);
        buffer->Clear(Buffer::Color);
        Color(1, 1, 1);
        context->DrawText("  M  ", 0, 0, W, 20, Text::Center);
        box = LitBox();
        // Compares the middle of the lit columns with the middle of the box, within 2 pixels
        // because a glyph need not fill its own width evenly.
        EXPECT_NEAR((box[0] + box[2]) / 2, W / 2, 2);

        // Text is clipped to its box.
        Color(0, 0, 0);
        buffer->Clear(Buffer::Color);
        Color(1, 1, 1);
        context->DrawText("MMMMMMMMMM", 5, 5, 10, 20, 0);
        EXPECT_GT(CountLit(5, 5, 15, 25), 0);
        // Ten letters are far wider than the 10 pixel box. Equal counts for the target and the box
        // mean that nothing was lit outside it.
        EXPECT_EQ(CountLit(0, 0, W, H), CountLit(5, 5, 15, 25));
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        context->SetBlendMode(Blend::Solid);
    }

    // A label centred in a box lands on whole pixels: it looks exactly like the
    // same text drawn at the integer place (a half pixel would smear it).
    TEST_F(WindowDrawing, CentredTextSitsOnWholePixels)
    {
        Font* font = context->GetFont();
        ASSERT_NE(font, nullptr);
        const int glyphwidth = font->GetTextWidth("M");
        const int glyph = font->GetHeight();
        const int line = int(float(glyph) * 1.5f);
        // One full line and a last one of glyph height, as in the two-line case below.
        const int block = line + int(float(line) / 1.5f);
        struct Case
        {
            const char* what;
            std::string text;
            int x, y, width, height, style;
            // Where each line is drawn by itself, under the box as scissor.
            std::vector<std::pair<int, int>> places;
        };
        // Half of the space left over is cut to a whole number and added to the corner. A spare
        // width of 21 gives 10, so x is 10 + 10 = 20; a spare height of 11 gives 5, so y is 8 + 5
        // = 13. When the text is 3 pixels taller than its box, half of -3 becomes -1 and not -2,
        // and y is 10 - 1 = 9.
        const std::vector<Case> cases = {
            {"odd width left over", "M", 10, 8, glyphwidth + 21, glyph + 10, Text::Center, {{20, 8}}},
            {"odd height left over", "M", 10, 8, glyphwidth + 10, glyph + 11, Text::VCenter, {{10, 13}}},
            {"both", "M", 9, 7, glyphwidth + 13, glyph + 9, Text::Center | Text::VCenter, {{15, 11}}},
            {"two lines taller than the box", "M\nM", 10, 10, 30, block - 3, Text::VCenter, {{10, 9}, {10, 9 + line}}},
        };
        context->SetBlendMode(Blend::Alpha);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Color(0, 0, 0);
            buffer->Clear(Buffer::Color);
            Color(1, 1, 1);
            context->DrawText(c.text, c.x, c.y, c.width, c.height, c.style);
            const std::vector<unsigned char> boxed = Snapshot();
            // Without this check two blank pictures would pass as equal.
            EXPECT_GT(CountLit(0, 0, W, H), 0);

            Color(0, 0, 0);
            buffer->Clear(Buffer::Color);
            Color(1, 1, 1);
            // The clip is set after the clear, since GL clips clears too, and is switched off
            // before the next case clears the target.
            driver->SetScissor(c.x, c.y, c.width, c.height);
            for (const std::pair<int, int>& place : c.places)
                context->DrawText("M", float(place.first), float(place.second), 1.0f);
            driver->SetScissor(0, 0, 0, 0);
            // Compared inside EXPECT_TRUE so that a failure does not print the 12288 bytes of both
            // pictures.
            EXPECT_TRUE(Snapshot() == boxed);
        }
        context->SetBlendMode(Blend::Solid);
    }

    // A clip as large as int allows comes back whole after boxed text: the
    // drawing after it still shows.
    TEST_F(WindowDrawing, BoxedTextRestoresAClipAsLargeAsIntAllows)
    {
        driver->SetScissor(0, 0, INT_MAX, INT_MAX);
        Color(1, 1, 1);
        context->SetBlendMode(Blend::Alpha);
        context->DrawText("M", 0, 0, W, H, Text::Center | Text::VCenter);
        context->SetBlendMode(Blend::Solid);
        // Here the clip was on before the text, so it must be on afterwards, unlike in the layout
        // test where it was off.
        EXPECT_TRUE(driver->scissorenabled);
        EXPECT_EQ(Math::SaturatedInt(driver->scissor.x), 0);
        EXPECT_EQ(Math::SaturatedInt(driver->scissor.z), INT_MAX);
        GLint box[4] = {};
        // Asks GL as well, because the driver's own fields do not show which box GL really clips
        // with.
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[0], 0);
        Color(0, 0, 0);
        buffer->Clear(Buffer::Color);
        Color(0, 1, 0);
        context->DrawRect(0, 0, W, H);
        // All 3072 pixels must be lit; a clip that came back damaged would cut some of them off.
        EXPECT_EQ(CountLit(0, 0, W, H), W * H);
    }

    TEST_F(WindowDrawing, ShadowTextAndFonts)
    {
        context->SetBlendMode(Blend::Alpha);
        Color(1, 0, 0);
        context->DrawTextShadow("M", 10, 10);
        EXPECT_GT(CountLit(10, 10, 30, 30), 0);
        // The shadow leaves the drawing colour white.
        const Vec4 color = context->GetColor(0);
        // White with full alpha adds up to 4, although the text was drawn with red set.
        EXPECT_EQ(color.x + color.y + color.z + color.w, 4.0f);
        context->SetBlendMode(Blend::Solid);

        Font* current = context->GetFont();
        ASSERT_NE(current, nullptr);
        Font* foreign = dynamic_cast<Font*>(current->Copy());
        ASSERT_NE(foreign, nullptr);
        // A font without this driver counts as foreign to the context. SetFont then leaves the
        // driver with no current font, so the copy can be released below without the driver still
        // pointing at it.
        foreign->driver = nullptr;
        context->SetFont(foreign);
        EXPECT_EQ(driver->currentfont, nullptr);
        foreign->Release();
        // Asking again brings the default font back.
        EXPECT_EQ(context->GetFont(), current);
    }
}
