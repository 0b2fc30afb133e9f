#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _cairo;

namespace Orvane
{
    class CairoFont;
    class CairoSurface;

    struct CairoColor
    {
        unsigned char r = 0;
        unsigned char g = 0;
        unsigned char b = 0;
    };

    struct CairoRect
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    struct CairoPoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    // Draws the window GUI's shapes, images and text on one surface. Shapes
    // are described in the coordinates window GUIs were written for: whole
    // numbers name pixels, so a one-pixel line at x covers exactly column x.
    // Everything drawn stays inside the bounds given at construction.
    class CairoPainter
    {
    public:
        // Rectangle styles.
        static constexpr int Filled = 0;
        static constexpr int Outline = 1;
        static constexpr int Gradient = 2;

        // Polygon styles: Filled, anything else outlines.

        // Text flags.
        static constexpr int AlignCenter = 1;
        static constexpr int AlignRight = 2;
        static constexpr int VerticalCenter = 4;
        static constexpr int WordWrap = 16;

        // The painter keeps a reference to the surface for its own life.
        CairoPainter(CairoSurface& surface, const CairoRect& bounds);
        ~CairoPainter();
        CairoPainter(const CairoPainter&) = delete;
        CairoPainter& operator=(const CairoPainter&) = delete;

        // Later drawing is cut to the rectangle (within the bounds), replacing
        // the previous clip; ResetClip leaves only the bounds.
        void SetClip(const CairoRect& clip);
        void ResetClip();

        // Fills everything inside the clip with the colour, opaque.
        void Clear(CairoColor color);
        // Style Filled, Outline or Gradient (top primary, bottom secondary);
        // radius rounds the corners and is held to half of the shorter side.
        // gradientfill makes rounded Filled rectangles gradients too. Negative
        // sides and other styles draw nothing.
        void DrawRect(int x, int y, int width, int height, int style, int radius, CairoColor primary, CairoColor secondary,
            bool gradientfill);
        void DrawLine(int x1, int y1, int x2, int y2, CairoColor color);
        // A closed figure through the points, filled even-odd or outlined.
        void DrawPolygon(const std::vector<CairoPoint>& points, int style, CairoColor color);
        // The whole image scaled into the rectangle; edge pixels are clamped
        // rather than blended with what lies beyond.
        void DrawImage(const CairoSurface& image, int x, int y, int width, int height);
        // Text laid out in the box by the flags, cut to clip (within the bounds).
        void DrawText(const std::string& text, int x, int y, int width, int height, int flags, const CairoFont& font, CairoColor color,
            const CairoRect& clip);

    private:
        _cairo* cr = nullptr;
        CairoRect bounds;

        void SetColor(CairoColor color);
        void FillClamped(int64_t x, int64_t y, int64_t width, int64_t height, CairoColor color);
        void DrawRoundedRect(int x, int y, int width, int height, int style, int radius, CairoColor primary, CairoColor secondary,
            bool gradientfill);
        void RoundedPath(double x, double y, double width, double height, double radius);
        void FillVerticalGradient(double top, double bottom, CairoColor primary, CairoColor secondary);
    };
}
