#pragma once

#include <memory>

#include "drivers/opengl/openglerror.h"
#include "graphics/context.h"
#include "platform/glxrendercontext.h"

namespace Orvane
{
    class OpenGLGraphicsDriver;

    // The OpenGL context of one window (or, without a window, the driver's
    // background context on a pbuffer). The window's visual is fixed when the
    // window is made, so a multisampled context draws into a multisampled
    // framebuffer of its own that Sync resolves into the back buffer.
    class OpenGLContext : public Context
    {
    public:
        OpenGLContext(OpenGLGraphicsDriver* driver, Window* window, GLXRenderContext* glx, int samples);
        ~OpenGLContext() override;

        void SetMask(bool red, bool green, bool blue, bool alpha) override;
        void GetPixels(char* destination, int component) override;
        void Clear(int flags = Color + Depth) override;
        void Enable() override;
        int GetWidth() override;
        int GetHeight() override;
        Texture* GetColorTexture(int index = 0) override;
        void Blit(Buffer* destination, int mask) override;
        bool Screenshot(const std::string path = "") override;
        void Sync(bool sync = true, float framerate = 0) override;
        void SetMultisample(bool mode) override;
        void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, int style) override;
        void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, int style) override;
        void DrawPolygon(const std::vector<Vec2>& points, int style) override;
        void WindowDestroyed(Window* destroyed) override;

        // Makes the GL context current without touching the driver's state.
        bool MakeCurrent();
        bool IsCurrent() const;
        int GetSamples() const { return samples; }
        GLXRenderContext* GetGLX() const { return glx.get(); }
        // The frame-limit bookkeeping, in milliseconds.
        double GetLastFrameTime() const { return lastframetime; }

        GLuint vertexarray = 0;

    private:
        std::unique_ptr<GLXRenderContext> glx;
        OpenGLGraphicsDriver* opengl = nullptr;
        int samples = 0;
        GLuint msaaframebuffer = 0;
        GLuint msaacolor = 0;
        GLuint msaadepth = 0;
        int msaawidth = 0;
        int msaaheight = 0;

        // The framebuffer 2D and 3D drawing of this context go to.
        GLuint DrawFramebuffer();
        GLenum DefaultBuffer() const;
        void UpdateMultisampleTarget(int width, int height);
        void DeleteMultisampleTarget();
        // Copies the multisampled picture into the back buffer.
        void Resolve();
        // Reads the finished picture: GL_RGB or GL_RGBA rows, bottom first.
        void ReadFinishedPixels(GLenum format, GLenum type, void* destination);
        void UpdateProjection(int width, int height);
    };
}
