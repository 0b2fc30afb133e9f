/*
 * Holds a picture as a bitmap, as a texture, or as both, each set independently of the other.
 * Bitmaps come from raw pixels, from a PNG file or through the installed reader, whose result goes
 * through Create and so meets the same checks as any other pixels. A new bitmap is built
 * completely before it replaces the old one, so a failed call leaves the image as it was.
 */
#include "window/image.h"

#include <cstddef>

#include "core/asset.h"
#include "platform/cairofont.h"
#include "platform/cairosurface.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        Image::FileReader filereader = nullptr;
    }

    // Defined here, not in the header, because the unique_ptr member needs the complete
    // CairoSurface type.
    Image::Image() = default;

    Image::~Image()
    {
        SetTexture(nullptr);
    }

    Image* Image::Create(int width, int height, const unsigned char* pixels, int bytesperpixel)
    {
        Image* image = new Image();
        if (image->SetPixels(width, height, pixels, bytesperpixel)) return image;
        // Gives up the only reference, which deletes the image.
        image->Release();
        return nullptr;
    }

    bool Image::SetPixels(int width, int height, const unsigned char* pixels, int bytesperpixel)
    {
        Window::RegisterClass();
        if (width < 1 || height < 1 || width > CairoSurface::MaxSide || height > CairoSurface::MaxSide) return false;
        if (bytesperpixel != 3 && bytesperpixel != 4) return false;
        // Widened before multiplying: 32767 × 32767 × 4 is 4294705156, more than an int holds.
        const size_t size = size_t(width) * size_t(height) * size_t(bytesperpixel);
        std::unique_ptr<CairoSurface> made = CairoSurface::FromPixels(width, height, pixels, size, bytesperpixel);
        if (made == nullptr) return false;
        bitmap = std::move(made);
        this->width = width;
        this->height = height;
        return true;
    }

    bool Image::Load(const std::wstring& path)
    {
        Window::RegisterClass();
        std::unique_ptr<CairoSurface> loaded = CairoSurface::LoadPng(CairoFont::WideToUtf8(path));
        if (loaded == nullptr) return false;
        bitmap = std::move(loaded);
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
        return true;
    }

    void Image::SetFileReader(FileReader reader) { filereader = reader; }

    Image* Image::ReadFile(const std::string& path)
    {
        if (filereader == nullptr) return nullptr;
        std::vector<unsigned char> pixels;
        int width = 0, height = 0, bytesperpixel = 0;
        if (!filereader(path, pixels, width, height, bytesperpixel)) return nullptr;
        // The reader's sizes must agree with its data, so 10 × 10 at 3 bytes needs exactly 300.
        // Zero sides with no data pass here and are refused by SetPixels.
        if (pixels.size() != size_t(width) * size_t(height) * size_t(bytesperpixel)) return nullptr;
        return Create(width, height, pixels.data(), bytesperpixel);
    }

    int Image::GetWidth() { return bitmap != nullptr ? bitmap->GetWidth() : 0; }

    int Image::GetHeight() { return bitmap != nullptr ? bitmap->GetHeight() : 0; }

    iVec2 Image::GetSize() { return iVec2(GetWidth(), GetHeight()); }

    void Image::SetTexture(Asset* newtexture)
    {
        if (newtexture == texture) return;
        Asset* old = texture;
        texture = newtexture;
        // Released last, when the member already holds the new texture.
        if (old != nullptr) old->Release();
    }
}
