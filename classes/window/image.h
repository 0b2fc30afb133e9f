#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/ivec2.h"

namespace Orvane
{
    class Asset;
    class CairoSurface;

    // A bitmap that window GUIs draw, or, for GUIs drawn through a graphics
    // context, the texture standing in for one.
    class Image : public Object
    {
    public:
        Image();
        ~Image() override;

        // A new image of the pixels (see SetPixels); null when they cannot be taken.
        static Image* Create(int width, int height, const unsigned char* pixels, int bytesperpixel);

        // Tightly packed rows of red, green, blue and, with 4 bytes per pixel,
        // straight alpha: the order textures keep them in. 3 or 4 bytes per
        // pixel and sides of 1 to 32767 pixels; anything else is refused. The
        // caller provides width × height × bytes per pixel bytes.
        bool SetPixels(int width, int height, const unsigned char* pixels, int bytesperpixel);
        // A PNG file; false when it cannot be read.
        bool Load(const std::wstring& path);

        // Reads an image file into pixels as SetPixels takes them; false when
        // it cannot. The graphics layer installs its texture reader; until it
        // does, no file is read.
        typedef bool (*FileReader)(const std::string& path, std::vector<unsigned char>& pixels, int& width, int& height,
                                   int& bytesperpixel);
        static void SetFileReader(FileReader reader);
        // A new image of the file as the installed reader reads it; null when
        // it cannot be read or held.
        static Image* ReadFile(const std::string& path);

        // The bitmap's size; 0 without a bitmap.
        int GetWidth();
        int GetHeight();
        iVec2 GetSize();

        // Takes over the caller's reference to the texture (released with the
        // image or when another texture takes its place). The window room
        // holds it as an asset; the GUI draws it as the texture it is.
        void SetTexture(Asset* texture);
        Asset* GetTexture() const { return texture; }

        // The pixels drawn; null without a bitmap.
        CairoSurface* GetBitmap() const { return bitmap.get(); }
        // The size recorded when the image was made.
        int GetRecordedWidth() const { return width; }
        int GetRecordedHeight() const { return height; }

    private:
        std::unique_ptr<CairoSurface> bitmap;
        Asset* texture = nullptr;
        int width = 0;
        int height = 0;
    };
}
