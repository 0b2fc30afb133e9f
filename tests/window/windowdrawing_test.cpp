/*
 * Opens real X11 windows and checks what their drawing primitives leave on screen, which areas get
 * repainted, and what images loaded from textures hold. A recording GUI attached to the window
 * notes the rectangle of each paint event and then runs the test's own drawing callback, so
 * drawing happens inside a paint. Tests call Open first, request a redraw, pump events until a
 * paint is recorded, and then compare the rectangles or read pixels back from the X server. The
 * last test needs no window and checks images made from memory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "graphics/glfixture.h"
#include "graphics/texture.h"
#include "platform/cairosurface.h"
#include "platform/x11display.h"
#include "tools/texwriter.h"
#include "support/x11windowtest.h"
#include "window/event.h"
#include "window/eventqueue.h"
#include "window/image.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    // A GUI that draws through the window's primitives whenever it is painted.
    class DrawingGUI : public Orvane::Window::GUILink
    {
    public:
        struct Paint
        {
            int x, y, width, height;
        };
        std::vector<Paint> paints;
        // Runs inside the paint event, after the rectangle is recorded; while it is empty, the GUI
        // only records.
        std::function<void()> draw;

        bool GetHidden() override { return false; }
        void ProcessEvent(int id, int data, int x, int y, int width, int height) override
        {
            if (id != Event::WindowPaint) return;
            paints.push_back({x, y, width, height});
            if (draw) draw();
        }
        void UpdateCursorBlink() override {}
        void UpdateLayout() override {}
    };

    class WindowDrawingTest : public X11WindowTest
    {
    protected:
        DrawingGUI gui;

        void TearDown() override
        {
            // Null when a test has already released its window, as the first one does at the end
            // of each round.
            if (window != nullptr)
            {
                // The window holds a pointer to gui, a member of this fixture, so it is detached
                // before the fixture goes away.
                window->RemoveGUI(&gui);
                window->Release();
            }
            EventQueue::Flush();
        }

        void Open(int style)
        {
            window = Orvane::Window::Create("Drawing", 0, 0, 200, 150, style);
            ASSERT_NE(window, nullptr);
            window->AddGUI(&gui);
            // The first paint comes with mapping; let it pass.
            PumpUntil([&] { return !gui.paints.empty(); });
            Settle();
            // Drops the paints caused by opening, so that tests count only those they ask for.
            gui.paints.clear();
        }

        // The colour on screen, 0xRRGGBB.
        unsigned long ScreenPixel(int x, int y)
        {
            // The leading :: picks Xlib's window id type; Orvane::Window is visible here too, and
            // the bare name would be ambiguous.
            XImage* image = XGetImage(display, ::Window(window->GetHandle()), x, y, 1, 1, AllPlanes, ZPixmap);
            // Wider than 24 bits, so a failed read can't equal any masked colour.
            if (image == nullptr) return 0xDEADBEEF;
            // Keeps the three colour bytes; bits above them would spoil the comparisons.
            unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
            XDestroyImage(image);
            return pixel;
        }
    };
}

TEST_F(WindowDrawingTest, PaintsReachTheGUIsAndShowWhatTheyDraw)
{
    struct Case
    {
        const char* name;
        int style;
    };
    for (const Case& c : std::vector<Case> {{"double-buffered", Orvane::Window::Titlebar | Orvane::Window::DoubleBuffered},
             {"direct", Orvane::Window::Titlebar}})
    {
        SCOPED_TRACE(c.name);
        Open(c.style);
        gui.draw = [&] {
            window->SetColor(0, 0, 0);
            window->Clear();
            window->SetColor(255, 0, 0);
            window->DrawRect(10, 10, 20, 20);
            // Clipping holds for shapes drawn while it is on.
            window->SetClipMode(true);
            window->SetClipRegion(100, 100, 10, 10);
            window->SetColor(0, 0, 255);
            window->DrawRect(90, 90, 40, 40);
            window->SetClipMode(false);
            // Boxes at the ends of the int range draw nothing and break nothing.
            window->DrawText("edge", INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX, 1 | 2 | 4 | 16);
            window->DrawRect(INT_MAX - 1, INT_MIN, INT_MAX, INT_MAX, 2, INT_MAX);
            window->DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX - 1);
        };
        window->Redraw(0, 0, 200, 150);
        ASSERT_TRUE(PumpUntil([&] { return !gui.paints.empty(); }));
        XSync(display, False);
        EXPECT_EQ(ScreenPixel(15, 15), 0xFF0000u);
        // The square starts at 10 and is 20 wide, so it covers 10 to 29: pixel 29 is its last red
        // one and 30 is background.
        EXPECT_EQ(ScreenPixel(29, 29), 0xFF0000u);
        EXPECT_EQ(ScreenPixel(30, 30), 0x000000u);
        // The blue square spans 90 to 129 but the clip region only 100 to 109, so 105 is blue
        // while 95 and 115, inside the square, stay black.
        EXPECT_EQ(ScreenPixel(105, 105), 0x0000FFu);
        EXPECT_EQ(ScreenPixel(95, 95), 0x000000u);
        EXPECT_EQ(ScreenPixel(115, 115), 0x000000u);
        EXPECT_EQ(window->GetDoubleBufferMode(), (c.style & Orvane::Window::DoubleBuffered) != 0);
        window->RemoveGUI(&gui);
        window->Release();
        window = nullptr;
        gui.paints.clear();
        // Otherwise the first paint of the next round's window would already run this drawing.
        gui.draw = nullptr;
    }
}

TEST_F(WindowDrawingTest, RedrawsBetweenPumpsBecomeOnePaintOfTheirUnion)
{
    Open(Orvane::Window::Titlebar | Orvane::Window::DoubleBuffered);
    window->Redraw(10, 10, 5, 5);
    window->Redraw(40, 30, 10, 10);
    // With no width it must add nothing; counted in, its corner would pull the union to (0, 0).
    // The other two span x 10 to 50 and y 10 to 40, hence 40 by 30 at (10, 10).
    window->Redraw(0, 0, 0, 10);
    ASSERT_TRUE(PumpUntil([&] { return !gui.paints.empty(); }));
    // Gives a wrongly separate second paint time to arrive before the count is checked.
    Settle();
    ASSERT_EQ(gui.paints.size(), 1u);
    EXPECT_EQ(gui.paints[0].x, 10);
    EXPECT_EQ(gui.paints[0].y, 10);
    EXPECT_EQ(gui.paints[0].width, 40);
    EXPECT_EQ(gui.paints[0].height, 30);

    // Parts outside the client area are not painted; sides near the end of
    // the int range neither wrap nor paint.
    gui.paints.clear();
    window->Redraw(INT_MAX - 1, 0, INT_MAX, 5);
    // Spans x -50 to 50 and y 140 to 240; cut to the 200 by 150 client area, that leaves 50 by 10
    // at (0, 140).
    window->Redraw(-50, 140, 100, 100);
    ASSERT_TRUE(PumpUntil([&] { return !gui.paints.empty(); }));
    EXPECT_EQ(gui.paints[0].x, 0);
    EXPECT_EQ(gui.paints[0].y, 140);
    EXPECT_EQ(gui.paints[0].width, 50);
    EXPECT_EQ(gui.paints[0].height, 10);
}

TEST_F(WindowDrawingTest, OutsideAPaintShapesDrawNothingButTextMeasures)
{
    Open(Orvane::Window::Titlebar);
    window->SetColor(255, 255, 255);
    window->DrawRect(0, 0, 50, 50);
    window->DrawText("text", 0, 0, 100, 20, 0);
    window->DrawPolygon({Vec2(0, 0), Vec2(50, 0), Vec2(0, 50)}, 0);
    window->Clear();
    XSync(display, False);
    // White would show here if the rectangle, the polygon or the clear had drawn, since all three
    // cover this pixel.
    EXPECT_EQ(ScreenPixel(5, 5), 0x000000u);

    const int height = window->GetFontHeight();
    EXPECT_GT(height, 8);
    EXPECT_GE(window->GetLineHeight(), height);
    EXPECT_GT(window->GetTextWidth("Wide text"), window->GetTextWidth("W"));
    // The scale doubles the font and halves the client size scripts see.
    window->SetScale(2.0f);
    // The tolerance leaves room for rounding in the font's metrics.
    EXPECT_NEAR(window->GetFontHeight(), 2 * height, 2);
    EXPECT_EQ(window->GetClientWidth(), 100);
    // A scale of zero is refused and the earlier one stays.
    window->SetScale(0.0f);
    EXPECT_EQ(window->GetScale(), 2.0f);
    EXPECT_FALSE(window->SetFont(4));
    EXPECT_TRUE(window->SetFont(3));
}

TEST_F(WindowDrawingTest, LoadImageKeepsTheTexturesByteOrder)
{
    REQUIRE_GL();
    Open(Orvane::Window::Titlebar | Orvane::Window::Hidden);
    std::string folder = testing::TempDir() + "orvane_imageXXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr);

    TexWriter::File rgba = TexWriter::Make(Texture::RGBA, 2, 1);
    rgba.levels[0].data = {255, 0, 0, 255, 0, 0, 255, 128};
    ASSERT_TRUE(TexWriter::Write(folder + "/rgba.tex", rgba));
    TexWriter::File rgb = TexWriter::Make(Texture::RGB, 1, 1);
    rgb.levels[0].data = {10, 20, 30};
    ASSERT_TRUE(TexWriter::Write(folder + "/rgb.tex", rgb));
    ASSERT_TRUE(TexWriter::Write(folder + "/alpha.tex", TexWriter::Make(Texture::Alpha, 4, 4)));

    Image* image = window->LoadImage(folder + "/rgba.tex");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSize().x, 2);
    EXPECT_EQ(image->GetSize().y, 1);
    ASSERT_NE(image->GetBitmap(), nullptr);
    EXPECT_EQ(image->GetBitmap()->GetPixel(0, 0), 0xFFFF0000u) << "red stays red";
    // Pixels read as 0xAARRGGBB with colour multiplied by alpha: blue 255 * 128 / 255 = 128, which
    // is 0x80.
    EXPECT_EQ(image->GetBitmap()->GetPixel(1, 0), 0x80000080u) << "half-transparent blue, premultiplied";
    image->Release();

    Image* opaque = window->LoadImage(folder + "/rgb.tex");
    ASSERT_NE(opaque, nullptr);
    // 10, 20, 30 are 0A, 14, 1E in hex; a texture without alpha comes out fully opaque.
    EXPECT_EQ(opaque->GetBitmap()->GetPixel(0, 0), 0xFF0A141Eu);
    opaque->Release();

    // An alpha-only texture is refused just like a missing file, with null.
    EXPECT_EQ(window->LoadImage(folder + "/alpha.tex"), nullptr);
    EXPECT_EQ(window->LoadImage(folder + "/missing.tex"), nullptr);
    std::filesystem::remove_all(folder);
}

TEST(Image, CreateRefusesWhatItCannotHold)
{
    // Exactly 2 * 2 pixels of 4 bytes.
    const std::vector<unsigned char> pixels(16, 7);
    Image* image = Image::Create(2, 2, pixels.data(), 4);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetRecordedHeight(), 2);
    image->Release();
    // Each refusal changes one argument of the call that worked: two channels, no width, no
    // pixels.
    EXPECT_EQ(Image::Create(2, 2, pixels.data(), 2), nullptr);
    EXPECT_EQ(Image::Create(0, 2, pixels.data(), 4), nullptr);
    EXPECT_EQ(Image::Create(2, 2, nullptr, 4), nullptr);

    Image empty;
    EXPECT_EQ(empty.GetSize().x, 0);
    // A failed load leaves the image empty, with its size still zero.
    EXPECT_FALSE(empty.Load(L"/nonexistent/picture.png"));
    EXPECT_EQ(empty.GetHeight(), 0);
}
