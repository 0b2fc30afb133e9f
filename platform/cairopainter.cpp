/*
 * Draws rectangles, lines, polygons, images and text on a cairo surface, within fixed bounds.
 * Drawing calls that change cairo's state do so inside a SavedState, so colour, clip and
 * antialiasing do not leak into the next call. Coordinates come from scripts and may be any int:
 * square shapes are cut to the bounds in 64 bits, while the other shapes are checked against Reach
 * and left out when beyond it.
 */
#include "platform/cairopainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <cairo/cairo.h>

#include "platform/cairofont.h"
#include "platform/cairosurface.h"

namespace Orvane
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

        double Channel(unsigned char value) { return value / 255.0; }

        // Cairo keeps coordinates in 24.8 fixed point; shapes reaching beyond
        // this could never touch a surface, and cairo would mangle them.
        constexpr double Reach = 1 << 20;

        // Takes a double so that callers can add a position and a size without int overflow; a NaN
        // fails the test.
        bool InRange(double value) { return value >= -Reach && value <= Reach; }

        // Keeps the cairo state it was made on for its own scope.
        class SavedState
        {
        public:
            // Restoring in the destructor covers the early returns too. The current path is not
            // part of what cairo saves, so a half-built one must be cleared by hand.
            explicit SavedState(cairo_t* cr) : cr(cr) { cairo_save(cr); }
            ~SavedState() { cairo_restore(cr); }
            SavedState(const SavedState&) = delete;
            SavedState& operator=(const SavedState&) = delete;

        private:
            cairo_t* cr;
        };
    }

    CairoPainter::CairoPainter(CairoSurface& surface, const CairoRect& bounds) : bounds(bounds)
    {
        cr = cairo_create(surface.Get());
        ResetClip();
    }

    CairoPainter::~CairoPainter()
    {
        cairo_destroy(cr);
    }

    void CairoPainter::SetClip(const CairoRect& clip)
    {
        // Cairo can only narrow a clip, so the old one is dropped first; otherwise a clip on the
        // left half followed by one on the right would leave nothing. The result is the overlap of
        // clip and bounds.
        ResetClip();
        cairo_rectangle(cr, clip.x, clip.y, std::max(0, clip.width), std::max(0, clip.height));
        cairo_clip(cr);
    }

    void CairoPainter::ResetClip()
    {
        cairo_reset_clip(cr);
        // Resetting opens the whole surface, so the bounds are applied again. A negative size
        // counts as zero, which clips everything away.
        cairo_rectangle(cr, bounds.x, bounds.y, std::max(0, bounds.width), std::max(0, bounds.height));
        cairo_clip(cr);
    }

    void CairoPainter::SetColor(CairoColor color)
    {
        cairo_set_source_rgb(cr, Channel(color.r), Channel(color.g), Channel(color.b));
    }

    void CairoPainter::Clear(CairoColor color)
    {
        SavedState saved(cr);
        // Replaces the pixels instead of blending over them; the current clip still limits the
        // area.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        SetColor(color);
        cairo_paint(cr);
    }

    void CairoPainter::RoundedPath(double left, double top, double right, double bottom, double radius)
    {
        cairo_new_path(cr);
        cairo_new_sub_path(cr);
        // The arcs run clockwise on screen from the top right corner, as y grows downwards and 1.5
        // Pi points up. Cairo joins each arc to the previous one with a line, which makes the
        // straight sides.
        cairo_arc(cr, right - radius, top + radius, radius, 1.5 * Pi, 2.0 * Pi);
        cairo_arc(cr, right - radius, bottom - radius, radius, 0.0, 0.5 * Pi);
        cairo_arc(cr, left + radius, bottom - radius, radius, 0.5 * Pi, Pi);
        cairo_arc(cr, left + radius, top + radius, radius, Pi, 1.5 * Pi);
        cairo_close_path(cr);
    }

    void CairoPainter::FillVerticalGradient(double top, double bottom, CairoColor primary, CairoColor secondary)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0.0, top, 0.0, bottom);
        cairo_pattern_add_color_stop_rgb(pattern, 0.0, Channel(primary.r), Channel(primary.g), Channel(primary.b));
        cairo_pattern_add_color_stop_rgb(pattern, 1.0, Channel(secondary.r), Channel(secondary.g), Channel(secondary.b));
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        // The context keeps its own reference while the pattern is its source, so the caller's
        // SavedState has to put the old source back.
        cairo_pattern_destroy(pattern);
    }

    // Fills the part of the rectangle inside the bounds, or nothing when they do not meet. With
    // bounds from 0 to 100, x = -5 and width 10 fill columns 0 to 4. In 64 bits x + width cannot
    // wrap, even for the largest ints.
    void CairoPainter::FillClamped(int64_t x, int64_t y, int64_t width, int64_t height, CairoColor color)
    {
        const int64_t left = std::max<int64_t>(x, bounds.x);
        const int64_t top = std::max<int64_t>(y, bounds.y);
        const int64_t right = std::min<int64_t>(x + width, int64_t(bounds.x) + bounds.width);
        const int64_t bottom = std::min<int64_t>(y + height, int64_t(bounds.y) + bounds.height);
        if (right <= left || bottom <= top) return;
        SetColor(color);
        cairo_rectangle(cr, double(left), double(top), double(right - left), double(bottom - top));
        cairo_fill(cr);
    }

    void CairoPainter::DrawRect(int x, int y, int width, int height, int style, int radius, CairoColor primary, CairoColor secondary,
        bool gradientfill)
    {
        if (width < 0 || height < 0) return;
        if (style != Filled && style != Outline && style != Gradient) return;
        // Holds the radius to half the shorter side: 40 on a 50 by 20 rectangle becomes 25, then
        // 10. Zero or less leads to the square path below.
        radius = std::min(radius, width / 2);
        radius = std::min(radius, height / 2);
        SavedState saved(cr);
        if (radius > 0)
        {
            DrawRoundedRect(x, y, width, height, style, radius, primary, secondary, gradientfill);
            return;
        }
        // Square shapes are cut to the bounds first, so any int a script
        // passes stays exact and cheap.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const int64_t x0 = x, y0 = y, w = width, h = height;
        if (style == Outline)
        {
            if (w < 1 || h < 1) return;
            // Four bars one pixel thick. They overlap at the corners, which does not show because
            // the colour is opaque.
            FillClamped(x0, y0, w, 1, primary);
            FillClamped(x0, y0 + h - 1, w, 1, primary);
            FillClamped(x0, y0, 1, h, primary);
            FillClamped(x0 + w - 1, y0, 1, h, primary);
            return;
        }
        // A single row has no gradient, and h - 1 would divide by zero below.
        if (style == Filled || h < 2)
        {
            FillClamped(x0, y0, w, h, primary);
            return;
        }
        // The first row is exactly the primary colour, the last the secondary.
        const int64_t first = std::max<int64_t>(y0, bounds.y);
        // Only rows within the bounds are visited, so a huge height costs no more than the bounds
        // are tall.
        const int64_t last = std::min<int64_t>(y0 + h, int64_t(bounds.y) + bounds.height);
        for (int64_t row = first; row < last; ++row)
        {
            // Measured from the rectangle's own top, not the first visible row, so cutting does
            // not shift the colours. With h = 5 the second row has t = 0.25, and a channel going
            // from 0 to 200 gets 50 there.
            const double t = double(row - y0) / double(h - 1);
            auto mix = [t](unsigned char a, unsigned char b) {
                return static_cast<unsigned char>(std::lround(a + (double(b) - a) * t));
            };
            FillClamped(x0, row, w, 1, CairoColor {mix(primary.r, secondary.r), mix(primary.g, secondary.g), mix(primary.b, secondary.b)});
        }
    }

    void CairoPainter::DrawRoundedRect(int x, int y, int width, int height, int style, int radius, CairoColor primary,
        CairoColor secondary, bool gradientfill)
    {
        // Curves this far out could never reach a surface.
        if (!InRange(x) || !InRange(y) || !InRange(double(x) + width) || !InRange(double(y) + height)) return;
        // Rounded shapes run through pixel centres: the outline of a w-wide
        // rectangle covers columns x to x + w - 1.
        const double left = x + 0.5, top = y + 0.5;
        // For x = 10 and width 5 the path runs from 10.5 to 14.5, the centres of the first and
        // last columns.
        const double right = double(x) + width - 0.5, bottom = double(y) + height - 0.5;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        RoundedPath(left, top, right, bottom, radius);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        if (style == Outline)
        {
            SetColor(primary);
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
        else if (style == Gradient || gradientfill)
        {
            FillVerticalGradient(top, double(y) + height + 0.5, primary, secondary);
        }
        else
        {
            SetColor(primary);
            cairo_fill(cr);
        }
    }

    void CairoPainter::DrawLine(int x1, int y1, int x2, int y2, CairoColor color)
    {
        if (!InRange(x1) || !InRange(y1) || !InRange(x2) || !InRange(y2)) return;
        SavedState saved(cr);
        const bool straight = x1 == x2 || y1 == y2;
        // Straight lines are crisp and include both end pixels; slanted ones
        // are smoothed.
        cairo_set_antialias(cr, straight ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
        // Square caps add half a pixel at each end: from 2 to 6 the line covers 2.0 to 7.0, five
        // whole pixels.
        cairo_set_line_cap(cr, straight ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_width(cr, 1.0);
        SetColor(color);
        cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
        cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
        cairo_stroke(cr);
    }

    void CairoPainter::DrawPolygon(const std::vector<CairoPoint>& points, int style, CairoColor color)
    {
        if (points.empty()) return;
        SavedState saved(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        // Areas enclosed twice stay empty, such as the middle of a five-pointed star drawn in one
        // stroke.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_new_path(cr);
        for (const CairoPoint& point : points)
        {
            if (!InRange(point.x) || !InRange(point.y))
            {
                // One point out of range drops the whole polygon. The points added so far must go,
                // or they would join the next shape's path.
                cairo_new_path(cr);
                return;
            }
            cairo_line_to(cr, point.x, point.y);
        }
        cairo_close_path(cr);
        SetColor(color);
        // Any style other than Filled draws the outline.
        if (style == Filled)
        {
            cairo_fill(cr);
            return;
        }
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    void CairoPainter::DrawImage(const CairoSurface& image, int x, int y, int width, int height)
    {
        // Image sizes of zero would divide by zero in the scale below.
        if (width < 1 || height < 1 || image.GetWidth() < 1 || image.GetHeight() < 1) return;
        if (!InRange(x) || !InRange(y) || !InRange(double(x) + width) || !InRange(double(y) + height)) return;
        SavedState saved(cr);
        cairo_rectangle(cr, x, y, width, height);
        // Set before the scaling, in target pixels. The paint below fills the whole clip, and the
        // padded image would otherwise spread over everything around it.
        cairo_clip(cr);
        // Moved before scaling, so that x and y are not scaled themselves: an image 100 wide drawn
        // at x = 10 with width 200 puts its column 50 at 110.
        cairo_translate(cr, x, y);
        cairo_scale(cr, double(width) / image.GetWidth(), double(height) / image.GetHeight());
        cairo_set_source_surface(cr, image.Get(), 0.0, 0.0);
        // Borrowed from the context, so it must not be destroyed here.
        cairo_pattern_t* pattern = cairo_get_source(cr);
        // Smoothing at the border then blends with the edge pixels instead of transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
    }

    void CairoPainter::DrawText(const std::string& text, int x, int y, int width, int height, int flags, const CairoFont& font,
        CairoColor color, const CairoRect& clip)
    {
        if (width < 1 || height < 1) return;
        const std::vector<CairoFont::Line> lines = font.Layout(text, width, (flags & WordWrap) != 0);
        const int lineheight = font.GetHeight();
        // Positions in 64 bits: boxes near the ends of the int range must not wrap.
        int64_t top = y;
        // Two lines of 20 in a box of 100 start 30 down. Text taller than the box gets a negative
        // offset and sticks out equally above and below.
        if ((flags & VerticalCenter) != 0) top += (int64_t(height) - int64_t(lines.size()) * lineheight) / 2;
        SavedState saved(cr);
        // Replaces the current clip until the function ends; the text box itself does not clip.
        SetClip(clip);
        SetColor(color);
        cairo_set_scaled_font(cr, font.Get());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const CairoFont::Line& line = lines[i];
            // Nothing to draw, but the line keeps its place because the baseline is counted from
            // i.
            if (line.text.empty()) continue;
            int64_t left = x;
            // Right alignment wins when both flags are set.
            if ((flags & AlignRight) != 0)
                left = int64_t(x) + width - line.width;
            else if ((flags & AlignCenter) != 0)
                left = x + (int64_t(width) - line.width) / 2;
            // Cairo places text by its baseline: with top 30, line height 20 and ascent 15, the
            // second line sits at 65.
            const int64_t baseline = top + int64_t(i) * lineheight + font.GetAscent();
            // Leaves out only this line; others may still be in range.
            if (!InRange(double(left)) || !InRange(double(baseline)) || !InRange(double(left) + line.width)) continue;
            cairo_move_to(cr, double(left), double(baseline));
            cairo_show_text(cr, line.text.c_str());
        }
    }
}
