#pragma once

#include "graphics/texture.h"

namespace Orvane
{
    // A texture held in one GL texture object: allocation of every face and
    // level, upload, download, level release, mipmap generation and binding
    // with all sampling state.
    class OpenGLTexture : public Texture
    {
    public:
        OpenGLTexture();
        ~OpenGLTexture() override;

        void Reset() override;
        Asset* Copy() override;
        void GetPixels(void* buffer, int level = 0, int frame = 0, int face = 0) override;
        void SetPixels(const void* pixels, int level = 0, int frame = 0, int face = 0) override;
        void SetPixel(int x, int y, unsigned short value, int level = 0) override;
        void SetPixel(int x, int y, int r, int g, int b, int a, int level = 0) override;
        bool Initialize(int width, int height, int format, int flags, int frames, int samples) override;
        void FreeMipmap(int level) override;
        void SetFilter(int mode) override;
        void Bind(int unit) override;
        bool BuildMipmaps() override;
        virtual unsigned int GetGLTarget();

        // The GL formats of an engine pixel format; false for formats the
        // device does not take.
        struct GLFormat
        {
            unsigned int internal = 0;
            unsigned int pixel = 0;
            unsigned int type = 0;
            bool compressed = false;
        };
        static bool GetUploadFormat(int format, GLFormat& out);
        static bool GetDownloadFormat(int format, GLFormat& out);

        unsigned int name = 0;
        // Frames the texture was initialised with (all share the GL levels).
        int frames = 1;

    private:
        void SetPixelStore(int rowlength);
        void AccountLevel(int level, int64_t bytes);
        void Specify(unsigned int target, int level, int w, int h, int d, const void* pixels, const GLFormat& gl);
        bool FitsDevice(int width, int height, int format, int samples);
        void ApplyFilter(bool trilinear);
        // glFinish through the driver, which readies the context for the flush.
        void FinishGL();
    };
}
