/*
 * Drives one GL context from becoming current to showing a frame. Enable switches to the context,
 * brings the multisampled target to size, binds it or the back buffer, sets up 2D state and, for
 * an on-screen context, records it as the driver's current buffer, which Clear and Screenshot
 * compare against. With samples above 0, drawing lands in the multisampled framebuffer, and
 * Resolve copies its colour to the back buffer before a colour read or the swap in Sync. When
 * samples drops to 0, the same steps use the back buffer directly.
 */
#include "drivers/opengl/openglcontext.h"

#include <cstring>
#include <vector>

#include "core/system.h"
#include "core/time.h"
#include "drivers/opengl/openglclear.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/screenshotfile.h"
#include "steam/steamworks.h"
#include "math/math.h"

namespace Orvane
{
    // Rounded rectangles make no more points than a polygon here draws.
    static_assert(Context::MaxPolygonPoints == OpenGLGraphicsDriver::MaxPolygonPoints);

    // Takes ownership of the GLX context through the unique_ptr; the driver and window are only
    // pointed to. The base class's driver and opengl hold the same object, the latter typed for
    // the OpenGL-only calls.
    OpenGLContext::OpenGLContext(OpenGLGraphicsDriver* graphics, Window* owner, GLXRenderContext* context, int count)
        : glx(context), opengl(graphics), samples(count)
    {
        driver = graphics;
        window = owner;
        // The first limited Sync measures its frame from here.
        lastframetime = Time::Millisecs();
    }

    OpenGLContext::~OpenGLContext()
    {
        // Vertex arrays and framebuffers are not shared between contexts, so they can be deleted
        // by name only while this one is current.
        if (glx && IsCurrent())
        {
            if (opengl != nullptr) opengl->ReleaseHeldState();
            if (vertexarray != 0) glDeleteVertexArrays(1, &vertexarray);
            DeleteMultisampleTarget();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glReadBuffer(DefaultBuffer());
            glGetError();
            // The background context takes over unless it is the one being destroyed, so the
            // driver still has a current context for later GL work.
            if (opengl != nullptr && opengl->GetBackgroundContext() != this) opengl->EnableBackgroundContext();
        }
        else if (glx && opengl != nullptr && opengl->GetBackgroundContext() != nullptr && opengl->GetBackgroundContext()->IsCurrent())
        {
            // Renderbuffers belong to the shared object space; the vertex array
            // and framebuffer objects end with the GL context itself.
            if (msaacolor != 0) glDeleteRenderbuffers(1, &msaacolor);
            if (msaadepth != 0) glDeleteRenderbuffers(1, &msaadepth);
        }
        // Still current here only if no background context took over. It is released first so that
        // the GLX context is not destroyed while in use.
        if (glx && glx->IsCurrent()) GLXRenderContext::ReleaseCurrent();
        glx.reset();
        // The driver's plain pointers would dangle after this, and Clear and Sync call through
        // currentbuffer.
        if (opengl != nullptr && opengl->currentcontext == this) opengl->currentcontext = nullptr;
        if (opengl != nullptr && opengl->currentbuffer == this) opengl->currentbuffer = nullptr;
    }

    bool OpenGLContext::MakeCurrent()
    {
        if (!glx) return false;
        // Once WindowDestroyed has cleared the window there is no drawable left to bind; only a
        // pbuffer context works without one.
        if (window == nullptr && !glx->IsOffscreen()) return false;
        // A program or attribute held by the context being left would still
        // be in use when that context is current again.
        if (opengl != nullptr && !IsCurrent())
        {
            opengl->ReleaseHeldState();
            opengl->ParkPrograms();
        }
        return glx->MakeCurrent();
    }

    bool OpenGLContext::IsCurrent() const
    {
        return glx && glx->IsCurrent();
    }

    GLenum OpenGLContext::DefaultBuffer() const
    {
        // The && binds before the ?:, so a missing GLX context gives GL_FRONT just as a
        // single-buffered one does.
        return glx && glx->IsDoubleBuffered() ? GL_BACK : GL_FRONT;
    }

    GLuint OpenGLContext::DrawFramebuffer()
    {
        // Callers ask again after UpdateMultisampleTarget, because a failed build sets samples to
        // 0 and changes the answer.
        return samples > 0 ? msaaframebuffer : 0;
    }

    void OpenGLContext::SetMask(bool red, bool green, bool blue, bool alpha)
    {
        if (opengl != nullptr) opengl->SetColorMask(red, green, blue, alpha);
    }

    // Fills destination with width * height * 4 bytes, top row first. Nothing is written for a
    // null destination, a component other than Color or Depth, an empty size or a context that
    // can't be made current.
    void OpenGLContext::GetPixels(char* destination, int component)
    {
        if (destination == nullptr || (component != Color && component != Depth)) return;
        const int width = GetWidth();
        const int height = GetHeight();
        if (width < 1 || height < 1 || !MakeCurrent()) return;
        // Four bytes fit both formats: RGBA at one byte a channel, and depth as one 32-bit
        // unsigned integer.
        const size_t row = size_t(width) * 4;
        std::vector<unsigned char> pixels(row * size_t(height));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (component == Color) ReadFinishedPixels(GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        else ReadFinishedPixels(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, pixels.data());
        // GL hands rows over bottom first, so they are copied in reverse: with a height of 3,
        // output row 0 comes from row 2 and output row 2 from row 0.
        for (int y = 0; y < height; ++y)
        {
            std::memcpy(destination + row * size_t(y), pixels.data() + row * size_t(height - 1 - y), row);
        }
        CheckOpenGLError();
    }

    // Expects the context to be current and the caller to have set the pack row length and
    // alignment, which decide how rows are laid out in destination.
    void OpenGLContext::ReadFinishedPixels(GLenum format, GLenum type, void* destination)
    {
        const int width = GetWidth();
        const int height = GetHeight();
        // Resolve blits colour only, so a depth read gains nothing from it.
        if (samples > 0 && msaaframebuffer != 0 && format != GL_DEPTH_COMPONENT) Resolve();
        GLint framebuffer = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
        // A multisampled framebuffer cannot be read directly: colour comes from
        // the resolved back buffer, depth from the window's own.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(DefaultBuffer());
        glReadPixels(0, 0, width, height, format, type, destination);
        // Puts back the caller's read framebuffer, so a read in the middle of a frame doesn't
        // redirect later reads.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
        glReadBuffer(framebuffer != 0 ? GL_COLOR_ATTACHMENT0 : DefaultBuffer());
    }

    void OpenGLContext::Clear(int flags)
    {
        GLbitfield mask = 0;
        if (flags & Depth) mask |= GL_DEPTH_BUFFER_BIT;
        if (flags & Color) mask |= GL_COLOR_BUFFER_BIT;
        // Returns before any binding, so flags with neither bit leave the current buffer alone.
        if (mask == 0 || driver == nullptr) return;
        Buffer* previous = driver->currentbuffer;
        // Clearing acts on whatever is bound, so this buffer is enabled first if another is
        // current, and the other is enabled again afterwards. With no previous buffer, this one
        // stays bound.
        if (previous != this) Enable();
        ClearOpenGLBuffers(driver->GetDrawColor(0), mask);
        if (previous != nullptr && previous != this) previous->Enable();
    }

    void OpenGLContext::Enable()
    {
        CheckOpenGLError();
        const int width = GetWidth();
        const int height = GetHeight();
        if (!MakeCurrent()) return;
        // Must come before the bind below: it may replace the framebuffer, or give up on
        // multisampling and leave 0 to bind.
        if (samples > 0) UpdateMultisampleTarget(width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, DrawFramebuffer());
        if (DrawFramebuffer() != 0)
        {
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        }
        else
        {
            glDrawBuffer(DefaultBuffer());
            glReadBuffer(DefaultBuffer());
        }
        glViewport(0, 0, width, height);
        // The background context is the driver's private workspace: scripts
        // must never get it back as the current context or buffer.
        if (driver != nullptr && !glx->IsOffscreen())
        {
            driver->currentcontext = this;
            driver->currentbuffer = this;
        }
        CheckOpenGLError();
        // 2D drawing starts without depth testing or depth writes, and with clockwise faces as the
        // front.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        CheckOpenGLError();
        UpdateProjection(width, height);
        glDisable(GL_SCISSOR_TEST);
        // The colour mask is state of each GL context, so the one the driver keeps has to be
        // applied again after a switch.
        if (opengl != nullptr) opengl->ApplyColorMask();
    }

    void OpenGLContext::UpdateProjection(int width, int height)
    {
        if (driver == nullptr) return;
        // Spans the client area in pixels, so one unit is one pixel; it has to be redone whenever
        // the size changes.
        driver->projectionmatrix.MakeOrtho(0, float(width), 0, float(height), -1, 1);
    }

    int OpenGLContext::GetWidth()
    {
        // Asked of the window each time, so a resize shows up at the next Enable or Sync. Without
        // a window the pbuffer's size is used, or 0 without a GLX context.
        if (window != nullptr) return window->GetClientWidth();
        return glx ? glx->GetOffscreenWidth() : 0;
    }

    int OpenGLContext::GetHeight()
    {
        if (window != nullptr) return window->GetClientHeight();
        return glx ? glx->GetOffscreenHeight() : 0;
    }

    Texture* OpenGLContext::GetColorTexture(int)
    {
        // The picture is held in a renderbuffer or the window's own buffers, so there is no
        // texture to give out.
        return nullptr;
    }

    void OpenGLContext::Blit(Buffer*, int)
    {
        // A script can ask for this; the back buffer is never a blit source.
        System::Print("Error: Backbuffer can not be blit to other buffers.");
    }

    bool OpenGLContext::Screenshot(const std::string path)
    {
        // Only the engine's own numbered path gets its folder made; a path a
        // script gives is written where it says or fails to open.
        const std::string target = path.empty() ? NextScreenshotPath() : path;
        if (driver != nullptr && driver->currentbuffer != this) Enable();
        const int width = GetWidth();
        const int height = GetHeight();
        if (!MakeCurrent()) return false;
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        // RGB rows need not be a multiple of four bytes: a width of 5 gives 15, which GL's default
        // alignment of 4 would pad to 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const bool written = WriteScreenshot(target, width, height,
            [&](unsigned char* pixels) { ReadFinishedPixels(GL_RGB, GL_UNSIGNED_BYTE, pixels); });
        CheckOpenGLError();
        // Steam is given the file by path, so it is told only once the file has been written.
        if (written && Steamworks::GetInitialized()) Steamworks::AddScreenshot(target, width, height);
        return written;
    }

    void OpenGLContext::Sync(bool sync, float framerate)
    {
        CheckOpenGLError();
        // GUIs drawn off-screen are laid over the finished frame before it is
        // shown.
        for (Window::GUILink* gui : guis)
        {
            if (!gui->GetHidden()) gui->Composite();
        }
        CheckOpenGLError();
        const double now = Time::Millisecs();
        if (framerate > 0)
        {
            const double frametime = 1000.0 / double(framerate);
            // At 60 frames a second a frame is 16.67 ms. With the last at 1000, next is 1016.67;
            // at 1010 the wait is 6.67 rounded to 7.
            const double next = lastframetime + frametime;
            if (now < next)
            {
                // A script's rate near zero asks for more than an int of
                // milliseconds; the wait is held to what the clock can take.
                Time::Delay(Math::SaturatedInt(Math::Round(float(next - now))));
                // Stores the planned time rather than the actual one, so rounding in the wait
                // doesn't add up over frames.
                lastframetime = next;
            }
            else
            {
                // A late frame restarts the schedule from now, so the frames after it don't rush
                // to catch up.
                lastframetime = now;
            }
        }
        else
        {
            lastframetime = now;
        }
        CheckOpenGLError();
        // The frame limit above has already been applied; only presenting needs a window.
        if (!glx || window == nullptr) return;
        const bool wascurrent = IsCurrent();
        if (!wascurrent && !MakeCurrent()) return;
        // HTML paints and Workshop download results arrive here, once a frame.
        if (Steamworks::GetInitialized())
        {
            Steamworks::Update();
            Steamworks::RunCallbacks();
        }
        glx->SetSwapInterval(sync ? 1 : 0);
        CheckOpenGLError();
        // The swap shows the back buffer, so the multisampled picture has to be there first.
        if (samples > 0 && msaaframebuffer != 0) Resolve();
        if (opengl != nullptr) opengl->ParkPrograms();
        glx->SwapBuffers();
        CheckOpenGLError();
        const int width = GetWidth();
        const int height = GetHeight();
        if (samples > 0)
        {
            // The window may have been resized since the last frame; the next one then draws into
            // a target of the new size.
            UpdateMultisampleTarget(width, height);
            glBindFramebuffer(GL_FRAMEBUFFER, DrawFramebuffer());
        }
        UpdateProjection(width, height);
        glViewport(0, 0, width, height);
        CheckOpenGLError();
        // If Sync had to switch contexts, the buffer that was in use is enabled again so that
        // drawing carries on there.
        if (!wascurrent && driver != nullptr && driver->currentbuffer != nullptr && driver->currentbuffer != this)
            driver->currentbuffer->Enable();
    }

    void OpenGLContext::SetMultisample(bool mode)
    {
        // GL_MULTISAMPLE is set per context, so this one must be current. The toggle leaves the
        // sample count and the target as they are.
        Enable();
        if (mode) glEnable(GL_MULTISAMPLE);
        else glDisable(GL_MULTISAMPLE);
    }

    void OpenGLContext::DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, int style)
    {
        DrawPolygon(std::vector<Vec2> {p0, p1, p2, p3}, style);
    }

    void OpenGLContext::DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, int style)
    {
        DrawPolygon(std::vector<Vec2> {p0, p1, p2}, style);
    }

    void OpenGLContext::DrawPolygon(const std::vector<Vec2>& points, int style)
    {
        if (opengl != nullptr) opengl->DrawPolygon(points, style, gradientmode);
    }

    void OpenGLContext::WindowDestroyed(Window* destroyed)
    {
        // Windows other than this context's own are ignored.
        if (destroyed != window) return;
        // The drawable goes with the window: never leave it current.
        if (IsCurrent() && opengl != nullptr && opengl->GetBackgroundContext() != this)
        {
            DeleteMultisampleTarget();
            if (vertexarray != 0) glDeleteVertexArrays(1, &vertexarray);
            // Zeroed so the destructor doesn't delete the name a second time.
            vertexarray = 0;
            glGetError();
            opengl->EnableBackgroundContext();
        }
        // From here on MakeCurrent fails for an on-screen context, which stops Enable, GetPixels
        // and Screenshot from touching the lost drawable.
        window = nullptr;
    }

    // Needs this context current. A rebuild leaves the new framebuffer bound while an early return
    // leaves the binding alone, so callers bind DrawFramebuffer() themselves afterwards.
    void OpenGLContext::UpdateMultisampleTarget(int width, int height)
    {
        // Renderbuffers can't usefully have an empty size; a window shrunk to nothing keeps its
        // old target.
        if (width < 1 || height < 1) return;
        // Going from 800x600 to 1024x600 rebuilds the target; an unchanged size costs only this
        // test.
        if (msaaframebuffer != 0 && width == msaawidth && height == msaaheight) return;
        DeleteMultisampleTarget();
        glGenFramebuffers(1, &msaaframebuffer);
        glGenRenderbuffers(1, &msaacolor);
        glGenRenderbuffers(1, &msaadepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msaacolor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, msaadepth);
        // Colour and depth use the same sample count, which a framebuffer needs to be complete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaframebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaacolor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaadepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            // Fall back to the plain back buffer rather than draw nowhere.
            System::Print("Error: Failed to create multisampled framebuffer.");
            DeleteMultisampleTarget();
            // Ends multisampling for this context: later calls skip the target and GetSamples
            // reports 0.
            samples = 0;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return;
        }
        msaawidth = width;
        msaaheight = height;
        CheckOpenGLError();
    }

    void OpenGLContext::DeleteMultisampleTarget()
    {
        if (msaaframebuffer != 0) glDeleteFramebuffers(1, &msaaframebuffer);
        if (msaacolor != 0) glDeleteRenderbuffers(1, &msaacolor);
        if (msaadepth != 0) glDeleteRenderbuffers(1, &msaadepth);
        // Zero marks the names as gone, so a second call deletes nothing and the next update
        // builds afresh.
        msaaframebuffer = 0;
        msaacolor = 0;
        msaadepth = 0;
        msaawidth = 0;
        msaaheight = 0;
    }

    // Needs a built target and this context current. Both framebuffer bindings are saved and put
    // back, so it can run in the middle of drawing.
    void OpenGLContext::Resolve()
    {
        GLint draw = 0;
        GLint read = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaframebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(DefaultBuffer());
        // Uses the target's stored size, since the window may have changed since it was built.
        // Both rectangles match because a multisampled blit can't scale.
        glBlitFramebuffer(0, 0, msaawidth, msaaheight, 0, 0, msaawidth, msaaheight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        if (draw != 0) glDrawBuffer(GL_COLOR_ATTACHMENT0);
        if (read != 0) glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
}
