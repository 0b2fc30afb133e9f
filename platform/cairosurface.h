#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _cairo_surface;

namespace Orvane
{
    // One cairo surface, owned: an image in memory (back buffers, bitmaps) or
    // an X window's drawable for the length of a paint.
    class CairoSurface
    {
    public:
        // Cairo refuses larger image sides.
        static constexpr int MaxSide = 32767;

        // A cleared (transparent black) 32-bit image; null when the size is
        // not 1 … MaxSide on both sides.
        static std::unique_ptr<CairoSurface> CreateImage(int width, int height);
        // An image from tightly packed pixels in red, green, blue (, alpha)
        // order with straight alpha: 3 bytes per pixel make an opaque 24-bit
        // image, 4 a premultiplied 32-bit one. size is the byte count behind
        // pixels; too few bytes, another pixel size or a bad side give null.
        static std::unique_ptr<CairoSurface> FromPixels(int width, int height, const unsigned char* pixels, size_t size, int bytesperpixel);
        // A PNG file; null when it cannot be read.
        static std::unique_ptr<CairoSurface> LoadPng(const std::string& path);
        // The drawable of an X window (client area); null without a display or
        // for a window the server does not know.
        static std::unique_ptr<CairoSurface> ForWindow(unsigned long handle);
        // Asks the X server to send the window an expose notice for the
        // rectangle; its contents are left as they are.
        static void InvalidateWindow(unsigned long handle, int x, int y, int width, int height);

        ~CairoSurface();
        CairoSurface(const CairoSurface&) = delete;
        CairoSurface& operator=(const CairoSurface&) = delete;

        _cairo_surface* Get() const { return surface; }
        int GetWidth() const { return width; }
        int GetHeight() const { return height; }
        bool IsWindow() const { return window; }

        // An image pixel as cairo stores it: premultiplied 0xAARRGGBB (alpha
        // 0xFF for 24-bit images). 0 outside the image or for a window.
        uint32_t GetPixel(int x, int y) const;
        // Copies a rectangle of the source to the same place here, replacing
        // what was there.
        void CopyFrom(const CairoSurface& source, int x, int y, int width, int height);
        // Hands finished drawing on to its destination (the X server for a window).
        void Flush();

    private:
        CairoSurface(_cairo_surface* surface, int width, int height, bool window);

        _cairo_surface* surface = nullptr;
        int width = 0;
        int height = 0;
        bool window = false;
    };
}
