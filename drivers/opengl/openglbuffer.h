#pragma once

#include "drivers/opengl/openglerror.h"
#include "graphics/buffer.h"

namespace Orvane
{
    class Context;
    class Shader;
    class OpenGLGraphicsDriver;

    // An off-screen render target: one framebuffer object with up to eight
    // colour textures and a depth texture. Framebuffer objects are not shared
    // between GL contexts, so every one lives in the driver's background
    // context and drawing into it happens there.
    class OpenGLBuffer : public Buffer
    {
    public:
        explicit OpenGLBuffer(OpenGLGraphicsDriver* driver);
        ~OpenGLBuffer() override;

        void SetMask(bool red, bool green, bool blue, bool alpha) override;
        void GetPixels(char* destination, int component) override;
        void Clear(int mask = Color + Depth) override;
        void Enable() override;
        void Disable() override;
        int GetWidth() override;
        int GetHeight() override;
        bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int miplevel = 0) override;
        bool SetDepthTexture(Texture* texture, int face = 0) override;
        void Blit(Buffer* destination, int mask) override;
        bool Screenshot(const std::string path = "") override;
        virtual bool Initialize(int width, int height, int colorcount, bool depth, int samples);

        GLuint GetFramebuffer() const { return framebuffer; }

    private:
        OpenGLGraphicsDriver* opengl = nullptr;
        int miplevel = 0;
        GLuint framebuffer = 0;

        // Attaches the texture (or nothing) to the attachment point.
        void Attach(GLenum attachment, Texture* texture, int face, int level);
        void SetDrawBuffers();
        // Framebuffer complete, or the attempt ends "Framebuffer incomplete".
        bool CheckComplete(bool fatal);
        Texture* MakeTexture(int width, int height, int format, int samples);
        // Binds no framebuffer here and enables the buffer drawing went to.
        void RestoreBuffer(Buffer* previous);
        bool CanUseTexture(Texture* texture);
        // Blits into a window draw the textures with the blit shaders.
        void BlitToWindow(Buffer* destination, int mask);
        void DrawBlit(Buffer* destination, Shader* shader, Texture* first, Texture* second);
    };
}
