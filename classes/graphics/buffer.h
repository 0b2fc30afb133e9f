#pragma once

#include <string>

#include "core/object.h"
#include "math/vec4.h"

namespace Orvane
{
    class GraphicsDriver;
    class Texture;

    // A render target: up to eight colour textures and one depth texture, and
    // the choice of the buffer every draw call goes to. A window's context is a
    // Buffer too. The drawing colours belong to the driver, so all buffers
    // share them.
    class Buffer : public Object
    {
    public:
        static constexpr int Depth = 1;
        static constexpr int Color = 2;
        static constexpr int Color0 = 2;
        static constexpr int Color1 = 4;
        static constexpr int Color2 = 8;
        static constexpr int Color3 = 16;
        static constexpr int Color4 = 32;
        static constexpr int Color5 = 64;
        static constexpr int Color6 = 128;
        static constexpr int Color7 = 256;
        static constexpr int MaxColorTextures = 8;

        // Null (with "No graphics driver!!!") when no driver can be had.
        static Buffer* Create(int width, int height, int colortextures = 1, int depth = 1, int samples = 0);
        static Buffer* GetCurrent();
        static void SetCurrent(Buffer* buffer);

        Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        ~Buffer() override;

        std::string GetClassName() override;

        virtual void SetGradientMode(bool mode);
        virtual void SetMask(bool red, bool green, bool blue, bool alpha) = 0;
        virtual void SetColor(double r, double g, double b, double a, int index = 0);
        virtual void SetColor(double r, double g, double b, int index = 0);
        virtual void SetColor(float r, float g, float b, float a, int index = 0);
        virtual void SetColor(int r, int g, int b, int a, int index = 0);
        virtual void SetColor(float r, float g, float b, int index = 0);
        virtual void SetColor(const Vec4& color, int index = 0);
        // Copies the attachment the mask bit names into memory the caller sized.
        virtual void GetPixels(char* destination, int component) = 0;
        virtual int CountColorTextures();
        virtual void Clear(int mask = Color + Depth) = 0;
        virtual void Enable();
        virtual void Disable();
        virtual int GetWidth() = 0;
        virtual int GetHeight() = 0;
        virtual bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int miplevel = 0) = 0;
        virtual bool SetDepthTexture(Texture* texture, int face = 0) = 0;
        // Null for an empty slot or an index outside 0-7.
        virtual Texture* GetColorTexture(int index = 0);
        virtual Texture* GetDepthTexture();
        virtual void Blit(Buffer* destination, int mask) = 0;
        virtual bool Screenshot(const std::string path = "") = 0;

        bool GetGradientMode() const { return gradientmode; }
        bool IsBackBuffer() const { return backbuffer; }
        bool GetVerticalFlip() const { return verticalflip; }

        GraphicsDriver* driver = nullptr;

    protected:
        Texture* colortextures[MaxColorTextures] = {};
        Texture* depthtexture = nullptr;
        bool backbuffer = false;
        bool gradientmode = false;
        // Contexts draw with y downward; the 2D shaders' offset honours it.
        bool verticalflip = false;

        // Puts the texture in the slot with one reference, dropping the old one.
        void StoreColorTexture(int index, Texture* texture);
        void StoreDepthTexture(Texture* texture);
    };
}
