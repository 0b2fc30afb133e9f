#pragma once

#include <memory>
#include <string>
#include <vector>

struct _cairo_scaled_font;

namespace Orvane
{
    // A font file at one pixel size, with the metrics and
    // line breaking that window text needs. Text is UTF-8; anything else is
    // made valid first (see ValidUtf8), since cairo refuses a whole string
    // over one bad byte.
    class CairoFont
    {
    public:
        struct Line
        {
            std::string text;
            int width = 0;
        };

        // pixelsize is the em height in pixels; null when the file is no font
        // or the size is not 1 … 4096.
        static std::unique_ptr<CairoFont> Create(const std::string& path, int pixelsize);

        ~CairoFont();
        CairoFont(const CairoFont&) = delete;
        CairoFont& operator=(const CairoFont&) = delete;

        _cairo_scaled_font* Get() const { return font; }
        int GetPixelSize() const { return pixelsize; }
        // Ascent plus descent, each rounded up: the advance from line to line.
        int GetHeight() const { return ascent + descent; }
        int GetAscent() const { return ascent; }
        // Extra spacing the font asks for between lines.
        int GetExternalLeading() const { return leading; }
        // The widest line of the text (lines end at "\n").
        int GetTextWidth(const std::string& text) const;
        // The lines the text is drawn as: broken at "\n" and, with wrap, between
        // words wherever a line would grow wider than width. A word wider than
        // width keeps a line of its own. Each line is valid UTF-8.
        std::vector<Line> Layout(const std::string& text, int width, bool wrap) const;

        // Valid UTF-8 is kept; every byte that is not part of a valid sequence
        // is read as Latin-1, as narrow text from older data usually is.
        static std::string ValidUtf8(const std::string& text);
        // Wide text as UTF-8; code points that cannot be characters become U+FFFD.
        static std::string WideToUtf8(const std::wstring& text);

    private:
        CairoFont() = default;

        int Measure(const std::string& utf8) const;

        _cairo_scaled_font* font = nullptr;
        int pixelsize = 0;
        int ascent = 0;
        int descent = 0;
        int leading = 0;
    };
}
