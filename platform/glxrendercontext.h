#pragma once

#include <string>

namespace Orvane
{
    // One GLX rendering context and the drawable it draws to: an X window made
    // elsewhere (not owned) or a pbuffer of its own. The window's visual is
    // fixed when the window is made, so a window context takes the frame-buffer
    // configuration that matches that visual; anything more (multisampling)
    // is left to framebuffer objects.
    class GLXRenderContext
    {
    public:
        // A compatibility context on a small pbuffer, made current; enough to
        // read the version strings and load the extension entry points. Null
        // when there is no display or no GLX.
        static GLXRenderContext* CreateLegacy();
        // A core, forward-compatible major.minor context for the window,
        // sharing its objects with share (may be null). Not made current.
        static GLXRenderContext* CreateForWindow(unsigned long window, GLXRenderContext* share, int major, int minor);
        // Likewise on a pbuffer of the given size, for work no window shows.
        static GLXRenderContext* CreateOffscreen(int width, int height, GLXRenderContext* share, int major, int minor);
        // No context is current on this thread afterwards.
        static void ReleaseCurrent();

        ~GLXRenderContext();
        GLXRenderContext(const GLXRenderContext&) = delete;
        GLXRenderContext& operator=(const GLXRenderContext&) = delete;

        bool MakeCurrent();
        bool IsCurrent() const;
        void SwapBuffers();
        // Through GLX_EXT_swap_control, else GLX_MESA_swap_control; false when
        // neither is offered.
        bool SetSwapInterval(int interval);
        unsigned long GetDrawable() const { return drawable; }
        bool IsOffscreen() const { return pbuffer != 0; }
        int GetOffscreenWidth() const { return width; }
        int GetOffscreenHeight() const { return height; }
        // Bits of the depth buffer the drawable has.
        int GetDepthBits() const { return depthbits; }
        bool IsDoubleBuffered() const { return doublebuffered; }

    private:
        GLXRenderContext() = default;
        // Drawing to a pbuffer of its own, which goes with it.
        static GLXRenderContext* OnPbuffer(void* context, unsigned long pbuffer, int width, int height, int depthbits,
            bool doublebuffered);

        void* context = nullptr;
        unsigned long drawable = 0;
        unsigned long pbuffer = 0;
        int width = 0;
        int height = 0;
        int depthbits = 0;
        bool doublebuffered = false;
    };
}
