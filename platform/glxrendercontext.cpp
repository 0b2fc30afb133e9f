/*
 * Creates OpenGL contexts through GLX on the shared X display, then binds, swaps and destroys
 * them. Each factory picks a framebuffer configuration, makes a context from it and returns null
 * after releasing whatever it had already made. CreateLegacy returns its context already current,
 * while the window and offscreen factories leave that to a later MakeCurrent. Windows are
 * borrowed, whereas pbuffers are owned and destroyed with the object. X calls that may raise
 * protocol errors run between TrapErrors and UntrapErrors, which must stay paired.
 */
#include "platform/glxrendercontext.h"

#include <cstring>
#include <vector>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include "platform/x11display.h"

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
// Fallbacks for GL headers without these tokens. The values are fixed by the GLX extensions and
// are sent to the driver as they are.
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_FLAGS_ARB 0x2094
#define GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB 0x0002
#endif
#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#endif

namespace Orvane
{
    namespace
    {
        // These extension functions are fetched at run time, so their signatures must match the
        // driver's exactly; nothing checks the casts.
        typedef GLXContext (*CreateContextAttribsFunction)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
        typedef void (*SwapIntervalEXTFunction)(Display*, GLXDrawable, int);
        // Unlike the EXT variant this one names no drawable: it acts on the current context and
        // returns 0 on success.
        typedef int (*SwapIntervalMESAFunction)(unsigned int);

        // Frees the array GLX allocated on every way out of a function. The GLXFBConfig handles
        // copied from it stay usable, which lets both configuration pickers return one after the
        // list is gone.
        struct ConfigList
        {
            GLXFBConfig* configs = nullptr;
            int count = 0;
            ~ConfigList()
            {
                if (configs != nullptr) XFree(configs);
            }
        };

        int Attribute(Display* display, GLXFBConfig config, int attribute)
        {
            // The value stays 0 if the query fails, so an unknown attribute reads as absent.
            int value = 0;
            glXGetFBConfigAttrib(display, config, attribute, &value);
            return value;
        }

        bool HasGLX(Display* display)
        {
            int errorbase = 0;
            int eventbase = 0;
            if (!glXQueryExtension(display, &errorbase, &eventbase)) return false;
            int major = 0;
            int minor = 0;
            if (!glXQueryVersion(display, &major, &minor)) return false;
            // GLX 1.3 brought framebuffer configurations, pbuffers and glXMakeContextCurrent,
            // which the rest of the code depends on. So 1.2 is refused, while 1.3, 1.4 and any 2.x
            // pass.
            return major > 1 || (major == 1 && minor >= 3);
        }

        bool HasExtension(Display* display, const char* name)
        {
            const char* list = glXQueryExtensionsString(display, DefaultScreen(display));
            if (list == nullptr) return false;
            const size_t length = std::strlen(name);
            // Matches whole words only. GLX_ARB_create_context is also the beginning of
            // GLX_ARB_create_context_profile, so a plain substring search could report the first
            // when just the second is listed; the search moves on after such a partial hit.
            for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name))
            {
                // The test for the list's start comes first, which keeps at[-1] from reading
                // before the string.
                const bool startsword = at == list || at[-1] == ' ';
                const bool endsword = at[length] == ' ' || at[length] == '\0';
                if (startsword && endsword) return true;
            }
            return false;
        }

        // Double-buffered RGBA configurations of the visual, preferring a 24-bit
        // depth buffer, no stencil and no samples.
        GLXFBConfig ConfigForVisual(Display* display, VisualID visualid, int& depthbits)
        {
            ConfigList list;
            list.configs = glXGetFBConfigs(display, DefaultScreen(display), &list.count);
            GLXFBConfig best = nullptr;
            int bestscore = -1;
            for (int i = 0; i < list.count; ++i)
            {
                GLXFBConfig config = list.configs[i];
                // A context can be bound to a window only if their visuals agree, so other visuals
                // are skipped whatever their qualities.
                if (VisualID(Attribute(display, config, GLX_VISUAL_ID)) != visualid) continue;
                if (!(Attribute(display, config, GLX_RENDER_TYPE) & GLX_RGBA_BIT)) continue;
                if (!(Attribute(display, config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
                // Each weight exceeds the sum of the smaller ones, which makes this a strict
                // ranking: a double-buffered configuration with 16 depth bits, samples and stencil
                // scores 1000 and still beats a single-buffered one with everything else right, at
                // 111.
                int score = 0;
                if (Attribute(display, config, GLX_DOUBLEBUFFER)) score += 1000;
                const int depth = Attribute(display, config, GLX_DEPTH_SIZE);
                if (depth >= 24) score += 100;
                if (Attribute(display, config, GLX_SAMPLES) == 0) score += 10;
                if (Attribute(display, config, GLX_STENCIL_SIZE) == 0) score += 1;
                // Ties keep the earlier configuration. Starting from -1 lets even a score of 0 be
                // chosen, so null means that nothing usable has this visual.
                if (score <= bestscore) continue;
                bestscore = score;
                best = config;
                // Written together with best, so the depth reported belongs to the configuration
                // returned; without a match the caller's value is untouched.
                depthbits = depth;
            }
            return best;
        }

        GLXFBConfig ConfigForPbuffer(Display* display, int& depthbits)
        {
            // Name and value pairs, ended by None. The sizes are minimums, so the real depth is
            // read back below, and since double buffering is not requested, callers query it
            // themselves.
            const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
            ConfigList list;
            list.configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &list.count);
            if (list.configs == nullptr || list.count < 1) return nullptr;
            depthbits = Attribute(display, list.configs[0], GLX_DEPTH_SIZE);
            // glXChooseFBConfig sorts its matches by the GLX rules, best first, so the first one
            // is taken.
            return list.configs[0];
        }

        GLXContext CreateCoreContext(Display* display, GLXFBConfig config, GLXContext share, int major, int minor)
        {
            auto create = reinterpret_cast<CreateContextAttribsFunction>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
            // A non-null address alone proves little, since GLX may return one for functions the
            // driver does not support; the extension list decides.
            if (create == nullptr || !HasExtension(display, "GLX_ARB_create_context")) return nullptr;
            // The profile mask belongs to a separate extension, and a server without it may reject
            // the whole request over an unknown attribute.
            const bool core = HasExtension(display, "GLX_ARB_create_context_profile");
            std::vector<int> attributes = {GLX_CONTEXT_MAJOR_VERSION_ARB, major, GLX_CONTEXT_MINOR_VERSION_ARB, minor,
                GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB};
            if (core)
            {
                attributes.push_back(GLX_CONTEXT_PROFILE_MASK_ARB);
                attributes.push_back(GLX_CONTEXT_CORE_PROFILE_BIT_ARB);
            }
            attributes.push_back(None);
            // A version the server cannot give is a protocol error, not a crash.
            X11Display::TrapErrors();
            // The True asks for direct rendering. A null share context means the new one shares no
            // objects.
            GLXContext context = create(display, config, share, True, attributes.data());
            // A context pointer can come back although the server reported an error, so it is
            // destroyed and reported as a failure.
            if (X11Display::UntrapErrors() != 0 && context != nullptr)
            {
                glXDestroyContext(display, context);
                context = nullptr;
            }
            return context;
        }

        GLXPbuffer CreatePbuffer(Display* display, GLXFBConfig config, int width, int height)
        {
            const int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True, None};
            X11Display::TrapErrors();
            GLXPbuffer pbuffer = glXCreatePbuffer(display, config, attributes);
            // The pbuffer's ID is assigned on the client side and can be non-zero even when the
            // server refused the request, so the error count is checked first.
            if (X11Display::UntrapErrors() != 0) return 0;
            return pbuffer;
        }
    }

    GLXRenderContext* GLXRenderContext::CreateLegacy()
    {
        Display* display = X11Display::Get();
        if (display == nullptr || !HasGLX(display)) return nullptr;
        int depthbits = 0;
        GLXFBConfig config = ConfigForPbuffer(display, depthbits);
        if (config == nullptr) return nullptr;
        GLXPbuffer pbuffer = CreatePbuffer(display, config, 16, 16);
        if (pbuffer == 0) return nullptr;
        X11Display::TrapErrors();
        GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        X11Display::UntrapErrors();
        if (context == nullptr)
        {
            glXDestroyPbuffer(display, pbuffer);
            return nullptr;
        }
        // From here the result owns the context and the pbuffer, and deleting it releases both.
        GLXRenderContext* result =
            OnPbuffer(context, pbuffer, 16, 16, depthbits, Attribute(display, config, GLX_DOUBLEBUFFER) != 0);
        if (!result->MakeCurrent())
        {
            delete result;
            return nullptr;
        }
        return result;
    }

    GLXRenderContext* GLXRenderContext::CreateForWindow(unsigned long window, GLXRenderContext* share, int major, int minor)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || window == 0 || !HasGLX(display)) return nullptr;
        XWindowAttributes attributes {};
        X11Display::TrapErrors();
        const Status status = XGetWindowAttributes(display, ::Window(window), &attributes);
        // UntrapErrors comes first in the condition, so the trap is closed whatever the other
        // tests say.
        if (X11Display::UntrapErrors() != 0 || status == 0 || attributes.visual == nullptr) return nullptr;
        int depthbits = 0;
        GLXFBConfig config = ConfigForVisual(display, XVisualIDFromVisual(attributes.visual), depthbits);
        if (config == nullptr) return nullptr;
        // The header-facing field is an untyped pointer, hence the cast back. Sharing lets both
        // contexts use the same textures and buffers.
        GLXContext sharecontext = share != nullptr ? static_cast<GLXContext>(share->context) : nullptr;
        GLXContext context = CreateCoreContext(display, config, sharecontext, major, minor);
        if (context == nullptr) return nullptr;
        GLXRenderContext* result = new GLXRenderContext();
        result->context = context;
        // Only drawable is set, not pbuffer: the window belongs to someone else, and the
        // destructor destroys pbuffers alone.
        result->drawable = window;
        result->depthbits = depthbits;
        // Double buffering was only a preference in ConfigForVisual, so the actual answer is
        // recorded.
        result->doublebuffered = Attribute(display, config, GLX_DOUBLEBUFFER) != 0;
        return result;
    }

    GLXRenderContext* GLXRenderContext::CreateOffscreen(int width, int height, GLXRenderContext* share, int major, int minor)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || width < 1 || height < 1 || !HasGLX(display)) return nullptr;
        int depthbits = 0;
        GLXFBConfig config = ConfigForPbuffer(display, depthbits);
        if (config == nullptr) return nullptr;
        GLXContext sharecontext = share != nullptr ? static_cast<GLXContext>(share->context) : nullptr;
        GLXContext context = CreateCoreContext(display, config, sharecontext, major, minor);
        if (context == nullptr) return nullptr;
        GLXPbuffer pbuffer = CreatePbuffer(display, config, width, height);
        if (pbuffer == 0)
        {
            // Nothing owns the context until OnPbuffer runs, so it must be destroyed here.
            glXDestroyContext(display, context);
            return nullptr;
        }
        return OnPbuffer(context, pbuffer, width, height, depthbits, Attribute(display, config, GLX_DOUBLEBUFFER) != 0);
    }

    // Takes over both handles. The pbuffer's ID is stored twice: as drawable for binding and
    // swapping, and as pbuffer to mark it as owned.
    GLXRenderContext* GLXRenderContext::OnPbuffer(void* context, unsigned long pbuffer, int width, int height,
        int depthbits, bool doublebuffered)
    {
        GLXRenderContext* result = new GLXRenderContext();
        result->context = context;
        result->pbuffer = pbuffer;
        result->drawable = pbuffer;
        result->width = width;
        result->height = height;
        result->depthbits = depthbits;
        result->doublebuffered = doublebuffered;
        return result;
    }

    void GLXRenderContext::ReleaseCurrent()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        // Unbinds whatever context the calling thread has current, not one particular object's.
        glXMakeContextCurrent(display, None, None, nullptr);
    }

    GLXRenderContext::~GLXRenderContext()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        // GLX puts off destroying a context while it is current, so it is unbound first. Another
        // object's current context is left alone.
        if (IsCurrent()) glXMakeContextCurrent(display, None, None, nullptr);
        if (context != nullptr) glXDestroyContext(display, static_cast<GLXContext>(context));
        if (pbuffer != 0) glXDestroyPbuffer(display, pbuffer);
    }

    bool GLXRenderContext::MakeCurrent()
    {
        Display* display = X11Display::Get();
        if (display == nullptr || context == nullptr) return false;
        // The drawable is compared too, because the same context could be current on a different
        // one. Returning early also avoids the flush that comes with rebinding.
        if (IsCurrent() && glXGetCurrentDrawable() == drawable) return true;
        // Leaving a context flushes what it drew to its own drawable, and the
        // server may refuse that (software rendering puts a pbuffer's image
        // with a format the pbuffer lacks). Such an error belongs to the
        // context left behind, so it is left behind before the binding's
        // own errors are counted.
        if (glXGetCurrentContext() != nullptr) glXMakeContextCurrent(display, None, None, nullptr);
        X11Display::TrapErrors();
        const Bool made = glXMakeContextCurrent(display, drawable, drawable, static_cast<GLXContext>(context));
        // Both signs of failure count: a trapped protocol error and a False result. After a
        // failure the previously current context is not restored, so callers must bind again
        // before issuing GL calls.
        return X11Display::UntrapErrors() == 0 && made;
    }

    bool GLXRenderContext::IsCurrent() const
    {
        // Without the null test, an object with no context would count as current whenever the
        // thread has none bound.
        return context != nullptr && glXGetCurrentContext() == static_cast<GLXContext>(context);
    }

    void GLXRenderContext::SwapBuffers()
    {
        Display* display = X11Display::Get();
        if (display == nullptr || drawable == 0) return;
        // The swap names the drawable, not the context; a drawable with a single-buffered
        // configuration is unaffected.
        glXSwapBuffers(display, drawable);
    }

    bool GLXRenderContext::SetSwapInterval(int interval)
    {
        Display* display = X11Display::Get();
        // A pbuffer is never shown on screen, so there is no refresh to wait for and the call
        // reports false.
        if (display == nullptr || drawable == 0 || pbuffer != 0) return false;
        // Looked up once: Sync sets the interval every frame.
        static const SwapIntervalEXTFunction intervalext = HasExtension(display, "GLX_EXT_swap_control")
            ? reinterpret_cast<SwapIntervalEXTFunction>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))
            : nullptr;
        // Both pointers are settled by the first call that gets this far and kept for the rest of
        // the process.
        static const SwapIntervalMESAFunction intervalmesa = HasExtension(display, "GLX_MESA_swap_control")
            ? reinterpret_cast<SwapIntervalMESAFunction>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")))
            : nullptr;
        if (intervalext != nullptr)
        {
            // The EXT function returns nothing, so true means the request was made, not that the
            // driver honoured it.
            intervalext(display, drawable, interval);
            return true;
        }
        // This fallback applies to the current context, so this object must be current for the
        // interval to reach its window.
        if (intervalmesa != nullptr) return intervalmesa(unsigned(interval)) == 0;
        return false;
    }
}
