/*
 * Each factory checks its input, makes a cairo surface and passes it to the private constructor,
 * so a CairoSurface that is handed out starts with a working surface it alone must destroy. Images
 * are kept as ARGB32 or RGB24, both one native-endian 32-bit word per pixel, and GetPixel relies
 * on that when it reads their memory directly. Window surfaces draw through the shared X11Display
 * connection, take their size once at creation and give no pixels back. Drawing on a window should
 * end with Flush, which also sends the queued X requests.
 */
#include "platform/cairosurface.h"

#include <cairo/cairo-xlib.h>
#include <X11/Xlib.h>

#include <cairo/cairo.h>
#include "platform/x11display.h"

namespace Orvane
{
    namespace
    {
        bool ValidSide(int side) { return side >= 1 && side <= CairoSurface::MaxSide; }

        // A surface cairo could not make comes back in an error state, never null.
        cairo_surface_t* Checked(cairo_surface_t* surface)
        {
            // Checked takes over the reference it is given: a failed surface is destroyed here, so
            // callers test for null and have nothing to release.
            if (surface == nullptr) return nullptr;
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
            cairo_surface_destroy(surface);
            return nullptr;
        }

        unsigned char Premultiply(unsigned char value, unsigned char alpha)
        {
            // Adding 127 rounds to the nearest value: 3 at alpha 128 gives (384 + 127) / 255 = 2,
            // where plain division would give 1. The result never exceeds alpha, as premultiplied
            // colour requires, and alpha 255 leaves the value unchanged.
            return static_cast<unsigned char>((unsigned(value) * alpha + 127) / 255);
        }

        // Rows of cairo images are padded to the stride; pixels are native-endian words.
        void WritePixels(cairo_surface_t* surface, int width, int height, const unsigned char* pixels, int bytesperpixel)
        {
            // Cairo requires a flush before its image memory is touched from outside and a
            // mark_dirty afterwards, otherwise it may work from stale data.
            cairo_surface_flush(surface);
            unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < height; ++y)
            {
                // Offsets are computed in size_t because the largest image, 32767 rows of 32767
                // four-byte pixels, passes the range of a 32-bit int.
                uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
                const unsigned char* source = pixels + size_t(y) * size_t(width) * size_t(bytesperpixel);
                for (int x = 0; x < width; ++x, source += bytesperpixel)
                {
                    // Three-byte pixels have no alpha; source[3] would be the next pixel's red, or
                    // lie past the end of the buffer for the last one.
                    const unsigned char alpha = bytesperpixel == 4 ? source[3] : 255;
                    // Half-transparent red, bytes 255, 0, 0, 128, becomes 0x80800000: alpha 0x80
                    // on top, then red scaled to 0x80.
                    row[x] = uint32_t(alpha) << 24 | uint32_t(Premultiply(source[0], alpha)) << 16 |
                        uint32_t(Premultiply(source[1], alpha)) << 8 | uint32_t(Premultiply(source[2], alpha));
                }
            }
            cairo_surface_mark_dirty(surface);
        }

        // Images in any other format are redrawn as 32-bit ones, so pixel reads
        // and blits meet only the two formats they know.
        cairo_surface_t* AsArgb(cairo_surface_t* surface)
        {
            const cairo_format_t format = cairo_image_surface_get_format(surface);
            // The same pointer comes back here, so ownership simply passes through.
            if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) return surface;
            const int width = cairo_image_surface_get_width(surface);
            const int height = cairo_image_surface_get_height(surface);
            cairo_surface_t* converted = Checked(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
            if (converted != nullptr)
            {
                cairo_t* cr = cairo_create(converted);
                // The new image starts transparent, so painting with the default operator
                // reproduces the source, alpha included.
                cairo_set_source_surface(cr, surface, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
            }
            // The original is released even when the conversion failed; callers must go on with
            // the returned pointer alone.
            cairo_surface_destroy(surface);
            return converted;
        }
    }

    CairoSurface::CairoSurface(cairo_surface_t* surface, int width, int height, bool window)
        : surface(surface), width(width), height(height), window(window)
    {
    }

    CairoSurface::~CairoSurface()
    {
        if (surface != nullptr) cairo_surface_destroy(surface);
    }

    std::unique_ptr<CairoSurface> CairoSurface::CreateImage(int width, int height)
    {
        if (!ValidSide(width) || !ValidSide(height)) return nullptr;
        cairo_surface_t* surface = Checked(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (surface == nullptr) return nullptr;
        return std::unique_ptr<CairoSurface>(new CairoSurface(surface, width, height, false));
    }

    std::unique_ptr<CairoSurface> CairoSurface::FromPixels(int width, int height, const unsigned char* pixels, size_t size, int bytesperpixel)
    {
        if (pixels == nullptr || (bytesperpixel != 3 && bytesperpixel != 4)) return nullptr;
        if (!ValidSide(width) || !ValidSide(height)) return nullptr;
        // Dividing instead of multiplying cannot overflow, and the side checks above rule out a
        // zero width. For 10 by 4 pixels of 3 bytes, 119 bytes give 119 / 3 / 10 = 3 rows and are
        // refused, while 120 give 4 and pass.
        if (size / size_t(bytesperpixel) / size_t(width) < size_t(height)) return nullptr;
        // RGB24 also occupies 32 bits per pixel and ignores the top byte, so WritePixels can store
        // the same words in both formats.
        const cairo_format_t format = bytesperpixel == 4 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        cairo_surface_t* surface = Checked(cairo_image_surface_create(format, width, height));
        if (surface == nullptr) return nullptr;
        WritePixels(surface, width, height, pixels, bytesperpixel);
        return std::unique_ptr<CairoSurface>(new CairoSurface(surface, width, height, false));
    }

    std::unique_ptr<CairoSurface> CairoSurface::LoadPng(const std::string& path)
    {
        if (path.empty()) return nullptr;
        cairo_surface_t* surface = Checked(cairo_image_surface_create_from_png(path.c_str()));
        if (surface == nullptr) return nullptr;
        surface = AsArgb(surface);
        if (surface == nullptr) return nullptr;
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        if (width < 1 || height < 1)
        {
            // No CairoSurface owns the surface yet, so it has to be destroyed by hand.
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return std::unique_ptr<CairoSurface>(new CairoSurface(surface, width, height, false));
    }

    std::unique_ptr<CairoSurface> CairoSurface::ForWindow(unsigned long handle)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || handle == 0) return nullptr;
        XWindowAttributes attributes {};
        // The window may already be gone, and Xlib's default error handler would end the process;
        // the trap turns that into a count to test.
        X11Display::TrapErrors();
        const Status known = XGetWindowAttributes(display, ::Window(handle), &attributes);
        if (X11Display::UntrapErrors() != 0 || known == 0) return nullptr;
        if (attributes.width < 1 || attributes.height < 1) return nullptr;
        cairo_surface_t* surface = Checked(
            cairo_xlib_surface_create(display, ::Window(handle), attributes.visual, attributes.width, attributes.height));
        if (surface == nullptr) return nullptr;
        // The size is a snapshot. After the window is resized, a new surface is needed to cover
        // it.
        return std::unique_ptr<CairoSurface>(new CairoSurface(surface, attributes.width, attributes.height, true));
    }

    void CairoSurface::InvalidateWindow(unsigned long handle, int x, int y, int width, int height)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || handle == 0 || width < 1 || height < 1) return;
        XEvent event {};
        event.xexpose.type = Expose;
        event.xexpose.display = display;
        event.xexpose.window = ::Window(handle);
        event.xexpose.x = x;
        event.xexpose.y = y;
        event.xexpose.width = width;
        event.xexpose.height = height;
        // A count of 0 tells the receiver that no further expose events follow in this series, so
        // it can repaint at once.
        event.xexpose.count = 0;
        X11Display::TrapErrors();
        // With the ExposureMask and no propagation, the event reaches only clients that selected
        // exposure events on this very window.
        XSendEvent(display, ::Window(handle), False, ExposureMask, &event);
        XFlush(display);
        X11Display::UntrapErrors();
    }

    uint32_t CairoSurface::GetPixel(int x, int y) const
    {
        if (window || x < 0 || y < 0 || x >= width || y >= height) return 0;
        // Pending drawing must reach the image memory before it is read.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        if (data == nullptr) return 0;
        // The row is found in bytes through the stride, and only then is x counted in whole
        // pixels.
        uint32_t pixel = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
        // Cairo leaves the top byte of RGB24 words undefined, so it is forced to opaque.
        if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) pixel |= 0xFF000000u;
        return pixel;
    }

    void CairoSurface::CopyFrom(const CairoSurface& source, int x, int y, int width, int height)
    {
        if (width < 1 || height < 1) return;
        cairo_t* cr = cairo_create(surface);
        // SOURCE overwrites alpha as well, where the default operator would blend. Parts of the
        // rectangle beyond the source image therefore become transparent on a target with alpha.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source.surface, 0, 0);
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    void CairoSurface::Flush()
    {
        cairo_surface_flush(surface);
        if (!window) return;
        Display* display = X11Display::Get();
        // Cairo's flush only issues the X requests; they can wait in Xlib's buffer until XFlush
        // sends them.
        if (display != nullptr) XFlush(display);
    }
}
