/*
 * Draws shapes, text and images into small in-memory cairo surfaces and reads single pixels back,
 * so the checks are on what was painted and not on the calls made. Canvas ties a surface to a
 * painter over its whole area: drawing goes in through the painter and comes out through GetPixel
 * as 32-bit values with alpha in the top byte. A fresh surface reads as zero, so a non-zero pixel
 * counts as painted. Tests that need a font look up Arial on the machine and stop at once if none
 * can be made. No surface is shared between tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cairofont.h"
#include "platform/fontfinder.h"
#include <cairo/cairo.h>
#include "platform/cairopainter.h"
#include "platform/cairosurface.h"

using namespace Orvane;

namespace
{
    const CairoColor Red {255, 0, 0};
    const CairoColor Blue {0, 0, 255};
    const CairoColor White {255, 255, 255};

    struct Rgba
    {
        int r, g, b, a;
    };

    // Shifts bind tighter than &, so each colour is moved down and then masked; alpha needs no
    // mask, as nothing lies above it. 0xFF0A141E gives r 10, g 20, b 30, a 255. The colours stay
    // multiplied by alpha.
    Rgba Unpack(uint32_t pixel)
    {
        return Rgba {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF), int(pixel >> 24)};
    }

    // An image surface with a painter over all of it; tests draw in white or
    // red on transparent black.
    class Canvas
    {
    public:
        Canvas(int width, int height) : surface(CairoSurface::CreateImage(width, height))
        {
            // CreateImage gives null for a size it refuses, and painter then stays null too. The
            // reading methods below do not check surface, so a Canvas is only for sizes known to
            // work.
            if (surface != nullptr) painter.reset(new CairoPainter(*surface, CairoRect {0, 0, width, height}));
        }
        // Must stay above painter: members are made in this order and destroyed in reverse, so the
        // painter, which is built on *surface, goes first.
        std::unique_ptr<CairoSurface> surface;
        std::unique_ptr<CairoPainter> painter;

        // True for the faintest trace as well: a smoothed edge pixel with a small alpha is not
        // zero.
        bool Painted(int x, int y) const { return surface->GetPixel(x, y) != 0; }
        Rgba At(int x, int y) const { return Unpack(surface->GetPixel(x, y)); }

        // Every pixel, for comparing two drawings.
        std::vector<uint32_t> Pixels() const
        {
            // Goes row by row and keeps no width or height, so only canvases of the same size can
            // be compared this way.
            std::vector<uint32_t> pixels;
            for (int y = 0; y < surface->GetHeight(); ++y)
                for (int x = 0; x < surface->GetWidth(); ++x) pixels.push_back(surface->GetPixel(x, y));
            return pixels;
        }

        // Counts from the given column to the right edge over all rows: 0 takes in the whole
        // surface, and 12 on a canvas 200 wide looks at columns 12 to 199.
        int CountPaintedFrom(int column) const
        {
            int count = 0;
            for (int y = 0; y < surface->GetHeight(); ++y)
                for (int x = column; x < surface->GetWidth(); ++x) count += Painted(x, y) ? 1 : 0;
            return count;
        }
    };

    class CairoTest : public testing::Test
    {
    };

    struct PixelCase
    {
        int x, y;
        bool painted;
    };

    void ExpectPixels(const Canvas& canvas, const std::vector<PixelCase>& cases)
    {
        for (const PixelCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
            // EXPECT and not ASSERT, so one run lists every wrong pixel, each with its coordinates
            // from the trace.
            EXPECT_EQ(canvas.Painted(c.x, c.y), c.painted);
        }
    }
}

TEST_F(CairoTest, FilledAndOutlinedRectanglesCoverExactPixels)
{
    Canvas filled(20, 20);
    // Left 2 and width 5 cover columns 2 to 6, top 3 and height 4 cover rows 3 to 6. The pixels
    // tested are two opposite corners and their neighbours just outside.
    filled.painter->DrawRect(2, 3, 5, 4, CairoPainter::Filled, 0, White, Blue, false);
    ExpectPixels(filled, {{2, 3, true}, {6, 6, true}, {1, 3, false}, {2, 2, false}, {7, 6, false}, {6, 7, false}});

    // A 10 × 10 outline lights columns and rows 0 to 9 and nothing inside.
    Canvas outline(20, 20);
    outline.painter->DrawRect(0, 0, 10, 10, CairoPainter::Outline, 0, White, Blue, false);
    ExpectPixels(outline, {{0, 0, true}, {9, 0, true}, {0, 9, true}, {9, 9, true}, {5, 0, true}, {0, 5, true}, {9, 5, true},
        {5, 9, true}, {1, 1, false}, {5, 5, false}, {8, 8, false}, {10, 5, false}, {5, 10, false}});
    EXPECT_EQ(outline.surface->GetPixel(0, 0), 0xFFFFFFFFu) << "axis-aligned outlines are not smoothed";

    // Negative sides and unknown styles draw nothing.
    Canvas nothing(20, 20);
    nothing.painter->DrawRect(15, 15, -5, -5, CairoPainter::Filled, 0, White, Blue, false);
    nothing.painter->DrawRect(0, 0, 10, 10, 3, 0, White, Blue, false);
    EXPECT_EQ(nothing.CountPaintedFrom(0), 0);
}

TEST_F(CairoTest, CornerRadiusIsHeldToHalfTheShorterSide)
{
    struct Case
    {
        int style;
        bool gradient;
    };
    for (const Case& c : std::vector<Case> {{CairoPainter::Filled, false}, {CairoPainter::Outline, false}, {CairoPainter::Gradient, false},
             {CairoPainter::Filled, true}})
    {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " gradient " << c.gradient);
        // The box is 30 × 10, so half the shorter side is 5. A radius of 20 has to give the same
        // pixels as 5, and 3 has to differ, which shows that the radius has an effect in the style
        // under test.
        Canvas asked(40, 20), clamped(40, 20), smaller(40, 20);
        asked.painter->DrawRect(2, 2, 30, 10, c.style, 20, White, Red, c.gradient);
        clamped.painter->DrawRect(2, 2, 30, 10, c.style, 5, White, Red, c.gradient);
        smaller.painter->DrawRect(2, 2, 30, 10, c.style, 3, White, Red, c.gradient);
        EXPECT_EQ(asked.Pixels(), clamped.Pixels());
        EXPECT_NE(asked.Pixels(), smaller.Pixels());
        // The rounded ends leave the corners empty and stay inside the box.
        ExpectPixels(asked, {{2, 2, false}, {31, 11, false}, {17, 2, true}, {1, 7, false}, {33, 7, false}, {17, 12, false}});
    }
}

TEST_F(CairoTest, GradientsRunFromThePrimaryToTheSecondaryColour)
{
    Canvas flat(8, 12);
    flat.painter->DrawRect(1, 1, 6, 10, CairoPainter::Gradient, 0, Red, Blue, false);
    // The box covers rows 1 to 10, so top and bottom are its first and last rows, where the
    // colours have to be pure; row 5, in between, has to hold a good share of both.
    const Rgba top = flat.At(3, 1), bottom = flat.At(3, 10), middle = flat.At(3, 5);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.b, 0);
    EXPECT_EQ(bottom.r, 0);
    EXPECT_EQ(bottom.b, 255);
    EXPECT_GT(middle.r, 60);
    EXPECT_GT(middle.b, 60);
    EXPECT_FALSE(flat.Painted(3, 11));
    EXPECT_TRUE(flat.Painted(6, 10)) << "the last column and row belong to the rectangle";

    // Gradient fill mode turns only rounded filled rectangles into gradients.
    Canvas square(8, 12);
    // With radius 0 the gradient flag has no effect, and even the bottom row is still the primary
    // red.
    square.painter->DrawRect(0, 0, 8, 12, CairoPainter::Filled, 0, Red, Blue, true);
    EXPECT_EQ(square.At(4, 11).r, 255);
    Canvas rounded(20, 40);
    rounded.painter->DrawRect(0, 0, 20, 40, CairoPainter::Filled, 4, Red, Blue, true);
    // Rows 1 and 38 are one step in from the ends, where a little of the other colour may already
    // be mixed in, hence a limit of 200 and not exactly 255.
    EXPECT_GT(rounded.At(10, 1).r, 200);
    EXPECT_GT(rounded.At(10, 38).b, 200);
}

TEST_F(CairoTest, ClipsCutEveryPrimitiveInsideTheBounds)
{
    auto surface = CairoSurface::CreateImage(30, 30);
    ASSERT_NE(surface, nullptr);
    CairoPainter painter(*surface, CairoRect {0, 0, 15, 15});
    // The shape is as large as the surface, so only the painter's own bounds can stop it: column
    // 14 is the last one in, 15 the first one out.
    painter.DrawRect(0, 0, 30, 30, CairoPainter::Filled, 0, White, Blue, false);
    EXPECT_NE(surface->GetPixel(14, 14), 0u);
    EXPECT_EQ(surface->GetPixel(15, 14), 0u) << "nothing leaves the bounds";

    auto clipped = CairoSurface::CreateImage(30, 30);
    CairoPainter clipper(*clipped, CairoRect {0, 0, 30, 30});
    clipper.SetClip(CairoRect {5, 5, 5, 5});
    // Clear keeps to the clip as well: left and top 5 with sides of 5 leave pixels 5 to 9. The
    // line on row 20 lies wholly outside and must vanish.
    clipper.Clear(White);
    clipper.DrawLine(0, 20, 29, 20, White);
    EXPECT_EQ(clipped->GetPixel(4, 4), 0u);
    EXPECT_NE(clipped->GetPixel(5, 5), 0u);
    EXPECT_NE(clipped->GetPixel(9, 9), 0u);
    EXPECT_EQ(clipped->GetPixel(10, 10), 0u);
    EXPECT_EQ(clipped->GetPixel(15, 20), 0u);
    // A clip larger than the bounds does not widen them.
    clipper.ResetClip();
    // The same line again, now without the clip, shows that it was the clip that held it back
    // before.
    clipper.DrawLine(0, 20, 29, 20, White);
    EXPECT_NE(clipped->GetPixel(15, 20), 0u);
}

TEST_F(CairoTest, TextStaysInsideItsClip)
{
    auto font = CairoFont::Create(FindSystemFont("Arial"), 16);
    ASSERT_NE(font, nullptr);
    Canvas canvas(200, 40);
    // The text box is the full 200 wide, and ten letters of this size run well past column 12, so
    // the cut there can come only from the clip rectangle.
    canvas.painter->DrawText("WWWWWWWWWW", 0, 0, 200, 40, 0, *font, White, CairoRect {0, 0, 12, 40});
    EXPECT_GT(canvas.CountPaintedFrom(0), 0);
    EXPECT_EQ(canvas.CountPaintedFrom(12), 0);
}

TEST_F(CairoTest, PolygonsFillEvenOddOrOutline)
{
    Canvas triangle(30, 30);
    // The slanted side is the line x + y = 20: (15, 1) adds up to 16 and is inside, (12, 12) to 24
    // and is outside.
    triangle.painter->DrawPolygon({{0, 0}, {20, 0}, {0, 20}}, CairoPainter::Filled, White);
    ExpectPixels(triangle, {{3, 3, true}, {1, 15, true}, {15, 1, true}, {17, 17, false}, {12, 12, false}});

    // A five-pointed star drawn in one stroke leaves its middle empty.
    Canvas star(40, 40);
    star.painter->DrawPolygon({{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}}, CairoPainter::Filled, White);
    // The stroke winds around the middle twice, an even count, so it stays empty; a tip such as
    // (20, 8) is enclosed once. A nonzero winding rule would fill both.
    ExpectPixels(star, {{20, 20, false}, {20, 8, true}, {8, 15, true}});

    Canvas outline(30, 30);
    outline.painter->DrawPolygon({{5, 5}, {25, 5}, {25, 25}, {5, 25}}, 1, White);
    // The right edge is painted at column 25, the corner's own coordinate, whereas a DrawRect
    // outline with left 0 and width 10 ends at column 9.
    ExpectPixels(outline, {{15, 5, true}, {25, 15, true}, {15, 15, false}});

    Canvas empty(10, 10);
    empty.painter->DrawPolygon({}, CairoPainter::Filled, White);
    EXPECT_EQ(empty.CountPaintedFrom(0), 0);
}

TEST_F(CairoTest, StraightLinesIncludeBothEnds)
{
    Canvas canvas(12, 12);
    canvas.painter->DrawLine(2, 5, 8, 5, White);
    // This line is given from bottom to top, so the order of the ends must not matter: rows 2 to 9
    // are painted, rows 1 and 10 are not.
    canvas.painter->DrawLine(10, 9, 10, 2, White);
    ExpectPixels(canvas, {{2, 5, true}, {8, 5, true}, {1, 5, false}, {9, 5, false}, {5, 4, false}, {5, 6, false}, {10, 2, true},
        {10, 9, true}, {10, 1, false}, {10, 10, false}});
}

TEST_F(CairoTest, PixelsKeepTheirByteOrderAndArePremultiplied)
{
    const std::vector<unsigned char> rgba = {200, 100, 50, 128, 10, 20, 30, 255};
    auto image = CairoSurface::FromPixels(2, 1, rgba.data(), rgba.size(), 4);
    ASSERT_NE(image, nullptr);
    // Cairo's ARGB format holds colours already multiplied by alpha: 200 × 128 / 255 is about
    // 100.4, kept as 100; likewise 100 becomes 50 and 50 becomes 25.
    const Rgba first = Unpack(image->GetPixel(0, 0));
    EXPECT_EQ(first.a, 128);
    EXPECT_EQ(first.r, 100);
    EXPECT_EQ(first.g, 50);
    EXPECT_EQ(first.b, 25);
    // Alpha 255 leaves the colours as they were: 10, 20, 30 are 0A, 14, 1E.
    EXPECT_EQ(image->GetPixel(1, 0), 0xFF0A141Eu);

    const std::vector<unsigned char> rgb = {1, 2, 3};
    auto opaque = CairoSurface::FromPixels(1, 1, rgb.data(), rgb.size(), 3);
    ASSERT_NE(opaque, nullptr);
    // Three bytes per pixel carry no alpha, so the pixel has to come out fully opaque.
    EXPECT_EQ(opaque->GetPixel(0, 0), 0xFF010203u);

    struct Bad
    {
        const char* why;
        int width, height, bytesperpixel;
        size_t size;
    };
    // A 2 × 2 image at 4 bytes per pixel needs 16, so 15 is one short. The next three rows get 8
    // bytes, which is enough, so there it is the format or the side that is refused.
    for (const Bad& bad : std::vector<Bad> {{"too few bytes", 2, 2, 4, 15}, {"two bytes per pixel", 1, 1, 2, 8},
             {"no width", 0, 1, 4, 8}, {"negative height", 1, -1, 4, 8}, {"too wide", CairoSurface::MaxSide + 1, 1, 4, size_t(1) << 20}})
    {
        SCOPED_TRACE(bad.why);
        std::vector<unsigned char> bytes(bad.size);
        EXPECT_EQ(CairoSurface::FromPixels(bad.width, bad.height, bytes.data(), bytes.size(), bad.bytesperpixel), nullptr);
    }
}

TEST_F(CairoTest, ImagesScaleWithClampedEdgesAndSkipEmptyBoxes)
{
    const std::vector<unsigned char> pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    auto image = CairoSurface::FromPixels(2, 1, pixels.data(), pixels.size(), 4);
    ASSERT_NE(image, nullptr);
    Canvas canvas(10, 10);
    // Two pixels are stretched over columns 1 to 8 and rows 1 to 4. The outermost ones must be
    // pure red and pure blue: a filter reading past the image's edge would mix in transparent
    // black there.
    canvas.painter->DrawImage(*image, 1, 1, 8, 4);
    EXPECT_EQ(canvas.surface->GetPixel(1, 1), 0xFFFF0000u) << "the edge is not blended with transparent surroundings";
    EXPECT_EQ(canvas.surface->GetPixel(8, 4), 0xFF0000FFu);
    EXPECT_FALSE(canvas.Painted(0, 0));
    EXPECT_FALSE(canvas.Painted(9, 5));

    Canvas none(10, 10);
    none.painter->DrawImage(*image, 0, 0, 0, 5);
    none.painter->DrawImage(*image, 0, 0, 5, -1);
    EXPECT_EQ(none.CountPaintedFrom(0), 0);
}

TEST_F(CairoTest, TextIsMadeValidUtf8BeforeCairoSeesIt)
{
    struct Case
    {
        // std::string because one input holds a zero byte, at which a plain C string would end;
        // that input is built with its length, 3, for the same reason.
        std::string in, out;
    };
    // Valid UTF-8 passes unchanged. A byte outside a valid sequence is read as a Latin-1 character
    // and encoded by itself, so the two bytes of the cut-off sequence become two characters, C3 A2
    // and C2 82. A zero byte is dropped.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xC3\xA9"},                       // Latin-1 byte
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},                  // cut-off sequence
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // overlong slash
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},      // surrogate
        {std::string("a\0b", 3), "ab"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CairoFont::ValidUtf8(c.in), c.out);
    }
    EXPECT_EQ(CairoFont::WideToUtf8(L"A\u00E9"), "A\xC3\xA9");
    // A lone surrogate is no character, nor is 0x110000, one past the last code point; both turn
    // into U+FFFD, encoded EF BF BD. The second case needs a 32-bit wchar_t, as 16 bits would cut
    // the value to 0.
    EXPECT_EQ(CairoFont::WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(CairoFont::WideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");

    // Bad text neither fails to draw nor spoils later drawing.
    auto font = CairoFont::Create(FindSystemFont("Arial"), 14);
    ASSERT_NE(font, nullptr);
    Canvas canvas(100, 40);
    canvas.painter->DrawText("\xFF\xFE bad \xC0", 0, 0, 100, 20, 0, *font, White, CairoRect {0, 0, 100, 20});
    EXPECT_GT(canvas.CountPaintedFrom(0), 0);
    EXPECT_GT(font->GetTextWidth("\xFF\xFE"), 0);
    // A cairo context that has met an error keeps it and ignores later drawing, so this rectangle
    // appears only if the bad text caused none. It lies below the text's clip, which ends at row
    // 19.
    canvas.painter->DrawRect(0, 30, 10, 10, CairoPainter::Filled, 0, Red, Blue, false);
    EXPECT_EQ(canvas.surface->GetPixel(5, 35), 0xFFFF0000u);
}

TEST_F(CairoTest, LinesBreakAtNewlinesAndWrapBetweenWords)
{
    auto font = CairoFont::Create(FindSystemFont("Arial"), 14);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->GetHeight(), 10);
    // The width of a text is that of its widest line, so the short first line and its line ending
    // add nothing.
    EXPECT_EQ(font->GetTextWidth("a\r\nWWWW"), font->GetTextWidth("WWWW"));
    EXPECT_GT(font->GetTextWidth("WW"), font->GetTextWidth("W"));
    EXPECT_EQ(font->GetTextWidth(""), 0);

    // The limit is the exact width of two words: a line that just fits stays whole, and the third
    // word starts the next line without the space before it.
    const int width = font->GetTextWidth("aa bb");
    const auto wrapped = font->Layout("aa bb cc dd", width, true);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].text, "aa bb");
    EXPECT_EQ(wrapped[1].text, "cc dd");
    EXPECT_EQ(font->Layout("aa bb cc dd", width, false).size(), 1u);
    // The newline at the end opens a third line although no text follows it.
    EXPECT_EQ(font->Layout("one\ntwo\n", 1000, false).size(), 3u);
    // A word wider than the box keeps a line of its own.
    const auto lone = font->Layout("x wwwwwwwwwwwwwwww y", font->GetTextWidth("x y"), true);
    // x and y would fit on one line, but the long word between them parts them and is not itself
    // split.
    ASSERT_EQ(lone.size(), 3u);
    EXPECT_EQ(lone[1].text, "wwwwwwwwwwwwwwww");

    // Vertical centring puts a one-line block in the middle of a tall box.
    Canvas canvas(60, 100);
    canvas.painter->DrawText("H", 0, 0, 60, 100, CairoPainter::VerticalCenter | CairoPainter::AlignRight, *font, White,
        CairoRect {0, 0, 60, 100});
    // Both start one past the last row or column. If nothing is painted, topmost stays 100 and the
    // check against 50 fails.
    int topmost = 100, leftmost = 60;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 60; ++x)
            if (canvas.Painted(x, y))
            {
                topmost = std::min(topmost, y);
                leftmost = std::min(leftmost, x);
            }
    // A line of height h centred in 100 rows starts at 50 - h / 2, so the top of the letter has to
    // fall between 50 - h and 50.
    EXPECT_GT(topmost, 50 - font->GetHeight());
    EXPECT_LT(topmost, 50);
    // Right-aligned, the letter starts about its own width before column 60; the extra 1 leaves a
    // pixel of slack.
    EXPECT_GT(leftmost, 60 - font->GetTextWidth("H") - 1);
}

TEST_F(CairoTest, FontsAndSurfacesRefuseImpossibleSizes)
{
    // A refusal is a null pointer, for a size out of range as for a file that does not exist, so
    // the result has to be tested before use.
    EXPECT_EQ(CairoFont::Create(FindSystemFont("Arial"), 0), nullptr);
    EXPECT_EQ(CairoFont::Create(FindSystemFont("Arial"), 100000), nullptr);
    EXPECT_EQ(CairoSurface::CreateImage(0, 10), nullptr);
    EXPECT_EQ(CairoSurface::CreateImage(10, CairoSurface::MaxSide + 1), nullptr);
    EXPECT_EQ(CairoSurface::LoadPng("/nonexistent/file.png"), nullptr);
    EXPECT_EQ(CairoFont::Create("/nonexistent/font.ttf", 12), nullptr);
    EXPECT_EQ(CairoFont::Create("", 12), nullptr);
}

TEST_F(CairoTest, ExtremeCoordinatesNeitherWrapNorSpoilThePainter)
{
    auto font = CairoFont::Create(FindSystemFont("Arial"), 12);
    ASSERT_NE(font, nullptr);
    Canvas canvas(20, 20);
    CairoPainter& painter = *canvas.painter;
    // Left plus width is far above INT_MAX; wrapped to 32 bits it would be -3. The box starts
    // right of the canvas and ends above it, so nothing may appear.
    painter.DrawRect(INT_MAX - 1, INT_MIN, INT_MAX, INT_MAX, CairoPainter::Gradient, INT_MAX, White, Red, true);
    // INT_MIN + INT_MAX is -1, so this box ends just left of and above pixel 0.
    painter.DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, CairoPainter::Filled, 1 << 29, White, Red, false);
    painter.DrawRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX, CairoPainter::Outline, 0, White, Red, false);
    // The exact line would pass through the canvas close to its diagonal, so the count of 0 below
    // asks that a line this long be left out.
    painter.DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX - 1, White);
    painter.DrawPolygon({{-1e30f, 0}, {1e30f, 5}, {0, std::nanf("")}}, CairoPainter::Filled, White);
    // The clip ends at INT_MIN + INT_MAX = -1 both ways, which leaves no part of the canvas open.
    painter.DrawText("edge", INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX, CairoPainter::AlignCenter | CairoPainter::VerticalCenter,
        *font, White, CairoRect {INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    EXPECT_EQ(canvas.CountPaintedFrom(0), 0);

    // A rectangle far larger than the surface still fills it, and the painter
    // still works afterwards.
    painter.DrawRect(-1000000000, -1000000000, 2000000000, 2000000000, CairoPainter::Filled, 0, Red, White, false);
    EXPECT_EQ(canvas.surface->GetPixel(19, 19), 0xFFFF0000u);
    // Only the top side of this outline crosses the canvas, on row 5; the other three lie a
    // billion pixels or more away. Row 6 therefore keeps the red of the fill before it.
    painter.DrawRect(-1000000000, 5, 2000000000, 2000000000, CairoPainter::Outline, 0, White, White, false);
    EXPECT_EQ(canvas.surface->GetPixel(10, 5), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.surface->GetPixel(10, 6), 0xFFFF0000u);
}
