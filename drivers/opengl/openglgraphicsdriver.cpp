/*
 * Starts OpenGL through GLX, makes the engine's OpenGL objects and draws its 2D shapes, text and
 * images. Initialize loads GLEW on a short-lived legacy context, makes the background context that
 * window contexts share with, and then reads the device limits. A 2D draw takes a shader, writes
 * its uniforms, sets the blend state, draws from one shared buffer of corner numbers and puts the
 * state back. FillRect leaves its program and that buffer in use so that rows of quads need less
 * set-up. Code that switches context or sets up its own attributes must therefore let go of this
 * held state first.
 */
#include "drivers/opengl/openglgraphicsdriver.h"

#include <algorithm>
#include <cmath>
#include <cctype>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/debug.h"
#include "core/shutdownservices.h"
#include "core/system.h"
#include "drivers/opengl/openglbuffer.h"
#include "drivers/opengl/openglcamera.h"
#include "drivers/opengl/openglcontext.h"
#include "drivers/opengl/openglindicearray.h"
#include "drivers/opengl/openglmaterial.h"
#include "drivers/opengl/openglocclusionquery.h"
#include "drivers/opengl/openglshader.h"
#include "drivers/opengl/openglsurface.h"
#include "drivers/opengl/opengltexture.h"
#include "drivers/opengl/opengltexturename.h"
#include "drivers/opengl/opengluniform.h"
#include "drivers/opengl/openglvertexarray.h"
#include "drivers/opengl/opengldirectionallight.h"
#include "drivers/opengl/openglpointlight.h"
#include "drivers/opengl/openglspotlight.h"
#include "entities/vr.h"
#include "graphics/font.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "platform/glxrendercontext.h"
#include "platform/x11display.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        constexpr int BackgroundWidth = 240;
        constexpr int BackgroundHeight = 160;

        // The GL answers null when it cannot serve the query, for example with no context current.
        // That becomes an empty text here, as building a string from a null pointer is undefined.
        std::string GetString(GLenum name)
        {
            const GLubyte* text = glGetString(name);
            return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
        }

        // Process exit: the background context goes, the driver object stays.
        void ReleaseGraphics()
        {
            // The cast gives null when there is no driver or one of another kind; then nothing but
            // the reset of the current driver below is done.
            OpenGLGraphicsDriver* driver = dynamic_cast<OpenGLGraphicsDriver*>(GraphicsDriver::Peek());
            if (driver != nullptr) driver->ReleaseBackgroundContext();
            GraphicsDriver::SetCurrent(nullptr);
        }

        // llvmpipe bins each frame into a few MB of 64 KB blocks and frees them
        // when it reuses the scene the next frame. With glibc's starting
        // limits that freed top of the heap went back to the system and was
        // faulted in again, zeroed page by page, every frame: a thousand page
        // faults per frame of 10,000 quads, more time than the quads
        // themselves. These are the limits glibc reaches on its own once a
        // program has freed one large block; set up front, they no longer
        // depend on what the process happened to free first.
        void KeepFreedHeap()
        {
#if defined(__GLIBC__)
            // Blocks under 32 MB now come from the heap instead of a mapping of their own, and the
            // free top of the heap is returned to the system once it exceeds 64 MB. Setting either
            // value also stops glibc from adjusting the limits itself.
            mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
            mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
        }

        std::string Lower(std::string text)
        {
            // The character goes through unsigned char because tolower is undefined for negative
            // values, which plain char can hold for bytes above 127.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return text;
        }
    }

    void OpenGLGraphicsDriver::Register()
    {
        GraphicsDriver::SetFactory(&OpenGLGraphicsDriver::Make);
        // The headset takes the eye images as GL textures.
        VR::SetTextureHandle([](Texture* texture) -> uint64_t { return GetOpenGLTextureName(texture); });
    }

    GraphicsDriver* OpenGLGraphicsDriver::Make()
    {
        // Without a display there is no backend to start: a headless run (a
        // server, a test) goes on without graphics instead of failing the
        // start-up that a world or an entity asks for on first use.
        if (X11Display::Get() == nullptr) return nullptr;
        // This just constructs the object; the contexts, the limits and the version check come
        // with Initialize.
        return new OpenGLGraphicsDriver();
    }

    OpenGLGraphicsDriver::OpenGLGraphicsDriver()
    {
        // The same 400 that Initialize demands of the device's GL and GLSL versions.
        shaderversion = 400;
    }

    OpenGLGraphicsDriver::~OpenGLGraphicsDriver()
    {
        // The releases below free GL objects, which needs a current context. The pointer is null
        // when ReleaseGraphics already dropped the context at process exit.
        if (backgroundcontext != nullptr) backgroundcontext->MakeCurrent();
        // Fonts hold atlas textures: they go while the device can free them.
        if (currentfont != nullptr) currentfont->Release();
        if (defaultfont != nullptr) defaultfont->Release();
        currentfont = defaultfont = nullptr;
        for (Shader*& shader : blitshaders)
        {
            if (shader != nullptr) shader->Release();
            shader = nullptr;
        }
        ReleaseOwned();
        // Comes last, since no GL object of the driver can be freed after the context has gone.
        ReleaseBackgroundContext();
    }

    // Runs both from the destructor and from the exit step, so a second call must find nothing to
    // do: the null check and the zeroed names below see to that.
    void OpenGLGraphicsDriver::ReleaseBackgroundContext()
    {
        if (backgroundcontext == nullptr) return;
        // If the context cannot be made current, the GL names are forgotten without being deleted,
        // because a delete call would then go to whatever other context is current.
        if (backgroundcontext->MakeCurrent())
        {
            DeleteParkPrograms();
            glDeleteBuffers(UniformBufferCount, uniformbuffers);
            if (drawsurface != 0) glDeleteBuffers(1, &drawsurface);
            glGetError();
        }
        for (GLuint& buffer : uniformbuffers) buffer = 0;
        drawsurface = 0;
        surfaceheld = false;
        // The member is cleared before the release, so code that runs during the release already
        // finds no background context.
        OpenGLContext* context = backgroundcontext;
        backgroundcontext = nullptr;
        context->Release();
        ready = false;
    }

    bool OpenGLGraphicsDriver::Initialize()
    {
        GraphicsDriver::SetCurrent(this);
        KeepFreedHeap();
        System::Print("Initializing OpenGL graphics driver...");
        if (!CreateBackgroundContext()) failed = true;
        name = "OpenGL4";
        if (!failed)
        {
            // CreateBackgroundContext turns away much older versions, judged on the legacy
            // context. This test looks at the context really in use: a GL 3.3 device reads as 330,
            // which passes the first test's limit of 209 but not this one.
            if (GetGLVersion() < 400 || GetGLSLVersion() < 400)
            {
                System::Print("Error: OpenGL graphics driver is not supported.");
                backgroundcontext->Release();
                backgroundcontext = nullptr;
                failed = true;
            }
            else
            {
                ReadLimits();
            }
        }
        if (failed) return false;
        // Registered after every failure exit, so the exit step exists only when there is a
        // started driver to take down.
        ShutdownServices::SetStep(ShutdownServices::ReleaseGraphics, ReleaseGraphics);
        // Code 3 is what VendorCode gives for "intel"; trilinear filtering and anisotropy are
        // turned off as defaults on such devices.
        if (DetectVendor() == 3)
        {
            Texture::SetTrilinearFilterMode(false);
            Texture::SetAnisotropy(0);
        }
        CheckOpenGLError();
        return true;
    }

    void OpenGLGraphicsDriver::ReadLimits()
    {
        plainmaterial = CreateMaterial();
        CheckOpenGLError();
        // A multisampled target needs its colour and its depth texture at the same sample count,
        // so the smaller of the two limits counts.
        maxsamples = std::min(GetOpenGLInteger(GL_MAX_COLOR_TEXTURE_SAMPLES), GetOpenGLInteger(GL_MAX_DEPTH_TEXTURE_SAMPLES));
        CheckOpenGLError();
        const int count = GetOpenGLInteger(GL_NUM_EXTENSIONS);
        for (int i = 0; i < count; ++i)
        {
            const GLubyte* extension = glGetStringi(GL_EXTENSIONS, GLuint(i));
            if (extension == nullptr) continue;
            const std::string text = reinterpret_cast<const char*>(extension);
            // The name is stored as its own value, so a non-empty value means "present";
            // IsExtensionSupported relies on this.
            extensions[text] = text;
        }
        CheckOpenGLError();
        maxtexturesize = GetOpenGLInteger(GL_MAX_TEXTURE_SIZE);
        CheckOpenGLError();
        ready = true;

        // A window's visual cannot change after the window exists, so window
        // multisampling is a multisampled framebuffer: its limit is the GL's.
        const int limit = GetOpenGLInteger(GL_MAX_SAMPLES);
        // Picks the largest listed count within the limit: a limit of 6 gives 4. Below 2 it stays
        // 1, and CreateContext then turns every request into 0 samples.
        maxcontextsamples = 1;
        for (int n : {32, 16, 8, 4, 2})
        {
            if (n > limit) continue;
            maxcontextsamples = n;
            break;
        }

        drawingmaterial = CreateMaterial();
        if (drawingmaterial != nullptr)
        {
            drawingmaterial->driver = this;
            drawingmaterial->SetLightingMode(0);
        }

        glGenBuffers(UniformBufferCount, uniformbuffers);
        for (int point = 0; point < UniformBufferCount; ++point)
        {
            // Buffer i gets its full size now, without contents, and is attached to binding point
            // i. GetUniformBuffer later hands the same buffer out by that index.
            glBindBuffer(GL_UNIFORM_BUFFER, uniformbuffers[point]);
            glBufferData(GL_UNIFORM_BUFFER, UniformBufferSize, nullptr, GL_DYNAMIC_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), uniformbuffers[point]);
        }
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        CreateParkPrograms();

        // Without the extension the GL does not know this constant: the query would raise an error
        // that the check below ends the program on. The limit then keeps the value it had.
        if (IsExtensionSupported("GL_EXT_texture_filter_anisotropic"))
        {
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxanisotropy);
        }
        CheckOpenGLError();
    }

    bool OpenGLGraphicsDriver::CreateBackgroundContext()
    {
        // GLEW can look up GL functions only while a context is current, and the real context
        // needs functions GLEW finds. This legacy one bridges the gap, and the smart pointer drops
        // it on every way out of the method.
        std::unique_ptr<GLXRenderContext> bootstrap(GLXRenderContext::CreateLegacy());
        if (!bootstrap)
        {
            System::Print("Error: Failed to initialize OpenGL.");
            return false;
        }
        // Makes GLEW load entry points even when the driver does not list their extension in the
        // old way, which it needs for core contexts. It must be set before glewInit.
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // GLEW's own probing may leave an error behind that is none of ours.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        if (result != GLEW_OK)
        {
            System::Print("Error: Failed to initialize OpenGL.");
            return false;
        }
        CheckOpenGLError();
        const int glversion = GetGLVersion();
        const int glslversion = GetGLSLVersion();
        System::Print("OpenGL version " + std::to_string(glversion));
        System::Print("GLSL version " + std::to_string(glslversion));
        System::Print("Device: " + GetDeviceName());
        // The versions are three-digit numbers from ParseOpenGLVersion, so this rejects GL 2.0
        // (200) and GLSL 1.10 (110) and lets GL 2.1 (210) with GLSL 1.20 (120) go on to the
        // request for a 4.0 context.
        if (glversion <= 209 || glslversion <= 119)
        {
            System::Print("Warning: OpenGL 210 or GLSL 120 are not supported.");
            return false;
        }
        CheckOpenGLError();
        GLXRenderContext* offscreen = GLXRenderContext::CreateOffscreen(BackgroundWidth, BackgroundHeight, nullptr, 4, 0);
        // Both a missing offscreen context and one that MakeContext could not make current leave
        // the pointer null for the test below.
        if (offscreen != nullptr) backgroundcontext = MakeContext(offscreen, nullptr, 0);
        if (backgroundcontext == nullptr)
        {
            System::Print("Error: Failed to create background context.");
            return false;
        }
        return true;
    }

    int OpenGLGraphicsDriver::GetGLVersion()
    {
        const GLubyte* text = glGetString(GL_VERSION);
        // Debug::Error ends the program, so the parser is not reached with a null pointer.
        // GetGLSLVersion differs: there a null text becomes an empty one and the version 0.
        if (text == nullptr) Debug::Error("glGetString returned NULL.");
        return ParseOpenGLVersion(reinterpret_cast<const char*>(text));
    }

    int OpenGLGraphicsDriver::GetGLSLVersion()
    {
        return ParseOpenGLVersion(GetString(GL_SHADING_LANGUAGE_VERSION));
    }

    // Wraps a GLX context and gives it the state the 2D drawing expects. Returns null, with the
    // wrapper released, when the context does not become current; on success the new context is
    // left current.
    OpenGLContext* OpenGLGraphicsDriver::MakeContext(GLXRenderContext* glx, Window* window, int samples)
    {
        OpenGLContext* context = new OpenGLContext(this, window, glx, samples);
        context->Enable();
        if (!context->IsCurrent())
        {
            context->Release();
            return nullptr;
        }
        // A core context cannot draw without a bound vertex array, and vertex arrays are not
        // shared between contexts, so each context makes its own.
        glGenVertexArrays(1, &context->vertexarray);
        glBindVertexArray(context->vertexarray);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glFrontFace(GL_CW);
        // A context starts with depth writes and the depth test off, as PrepareDefaultFramebuffer
        // also sets them. The comparison function chosen above still holds once the test is turned
        // on.
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        CheckOpenGLError();
        return context;
    }

    Context* OpenGLGraphicsDriver::CreateContext(Window* window, int samples)
    {
        if (window == nullptr) return nullptr;
        // The new context is made current: the old one must not keep a
        // program or attribute it would otherwise still hold when it is
        // current again.
        ReleaseHeldState();
        // The request is first cut to the limit and then must be one of the listed counts. With a
        // limit of 4, asking for 8 gives 4, while asking for 3 gives 0 instead of being rounded
        // down.
        samples = std::min(samples, maxcontextsamples);
        if (samples != 2 && samples != 4 && samples != 8 && samples != 16 && samples != 32) samples = 0;
        CheckOpenGLError();
        GLXRenderContext* share = nullptr;
        GLXRenderContext* glx = GLXRenderContext::CreateForWindow(window->GetHandle(),
            backgroundcontext != nullptr ? backgroundcontext->GetGLX() : share, 4, 0);
        if (glx == nullptr) return nullptr;
        return MakeContext(glx, window, samples);
    }

    void OpenGLGraphicsDriver::MakeBackgroundContextCurrent()
    {
        if (currentcontext == nullptr || backgroundcontext == nullptr) return;
        backgroundcontext->MakeCurrent();
    }

    void OpenGLGraphicsDriver::EnableBackgroundContext()
    {
        if (backgroundcontext != nullptr) backgroundcontext->Enable();
    }

    bool OpenGLGraphicsDriver::IsExtensionSupported(const std::string& extension)
    {
        // Looking up an unknown name adds an empty entry to the map, which reads as "not
        // supported" here and on later calls.
        return !extensions[extension].empty();
    }

    GLuint OpenGLGraphicsDriver::GetUniformBuffer(int index) const
    {
        if (index < 0 || index >= UniformBufferCount) return 0;
        return uniformbuffers[index];
    }

    int OpenGLGraphicsDriver::DetectVendor()
    {
        // The value -1 means not asked yet. The first call needs a current context, since its
        // answer is kept from then on.
        if (vendor != -1) return vendor;
        vendor = VendorCode(GetString(GL_VENDOR));
        return vendor;
    }

    int OpenGLGraphicsDriver::VendorCode(const std::string& vendorstring)
    {
        // The AMD mark is matched as the vendor writes it; the other names in
        // any case.
        int code = vendorstring.find("AMD") != std::string::npos ? 1 : 0;
        // The tests run in order and a later match replaces an earlier one; a text that matches
        // none of them keeps 0.
        const std::string lower = Lower(vendorstring);
        if (lower.find("ati technologies") != std::string::npos) code = 1;
        if (lower.find("nvidia") != std::string::npos) code = 2;
        if (lower.find("intel") != std::string::npos) code = 3;
        return code;
    }

    std::string OpenGLGraphicsDriver::GetDeviceName()
    {
        return GetString(GL_RENDERER);
    }

    void OpenGLGraphicsDriver::ClearShaderCache()
    {
    }

    bool OpenGLGraphicsDriver::IsCapable()
    {
        return true;
    }

    int OpenGLGraphicsDriver::GetMaxColorAttachments()
    {
        return GetOpenGLInteger(GL_MAX_COLOR_ATTACHMENTS);
    }

    int OpenGLGraphicsDriver::GetMaxTextureUnits()
    {
        // A negative value means not asked yet, so the GL is queried once and a context must be
        // current at that first call.
        if (maxtextureunits < 0) maxtextureunits = GetOpenGLInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
        return maxtextureunits;
    }

    int OpenGLGraphicsDriver::GetMaxContextSamples()
    {
        return maxcontextsamples;
    }

    int OpenGLGraphicsDriver::GetMaxSamples()
    {
        return maxsamples;
    }

    void OpenGLGraphicsDriver::SetScissor(int x, int y, int width, int height)
    {
        // Four zeros are the agreed way to turn the scissor off. A rectangle of no size at any
        // other place is a real, empty scissor that lets no pixel through.
        if (x == 0 && y == 0 && width == 0 && height == 0)
        {
            scissorenabled = false;
            scissor = Vec4(0, 0, 0, 0);
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        scissorenabled = true;
        scissor = Vec4(float(x), float(y), float(width), float(height));
        // The GL counts rows from the bottom, so a vertically flipped buffer needs the rectangle
        // mirrored: 100 rows at y 10 in a buffer 600 high start at 600 - 10 - 100 = 490. The sum
        // is done in double to avoid integer overflow and then clamped to int. The stored scissor
        // keeps the caller's y.
        int gly = y;
        // Script rectangles reach int's limits.
        if (currentbuffer != nullptr && currentbuffer->GetVerticalFlip())
            gly = Math::SaturatedInt(double(currentbuffer->GetHeight()) - y - height);
        glEnable(GL_SCISSOR_TEST);
        // The GL rejects negative sizes with an error, so they become an empty scissor.
        glScissor(x, gly, std::max(0, width), std::max(0, height));
    }

    // Made on first use and then handed to every caller, so a change to it shows wherever the
    // default material is used.
    Material* OpenGLGraphicsDriver::GetDefaultMaterial()
    {
        if (defaultmaterial != nullptr) return defaultmaterial;
        defaultmaterial = CreateMaterial();
        if (defaultmaterial == nullptr) return nullptr;
        defaultmaterial->driver = this;
        defaultmaterial->SetColor(0.5f, 0.5f, 0.5f, 1.0f, 0);
        defaultmaterial->SetShader(GetDefaultShader(0), 0);
        return defaultmaterial;
    }

    Shader* OpenGLGraphicsDriver::GetDefaultShader(int index)
    {
        if (index < 0 || index > 1) return nullptr;
        // Only a successful load is remembered; after a null result the next call tries again.
        // Index 0 is the plain model shader and 1 the animated one.
        if (defaultshaders[index] != nullptr) return defaultshaders[index];
        defaultshaders[index] = LoadEngineShader(index == 0 ? "Shaders/Model/default.shader" : "Shaders/Model/Animated/default.shader");
        return defaultshaders[index];
    }

    Texture* OpenGLGraphicsDriver::CreateTexture(int width, int height, int format, int flags, int frames)
    {
        OpenGLTexture* texture = new OpenGLTexture();
        texture->driver = this;
        // Initialize decides whether the texture is usable; on failure the half-made object is
        // released and the caller gets null. The overload without arguments leaves that step to
        // its caller.
        if (texture->Initialize(width, height, format, flags, frames, 0)) return texture;
        texture->Release();
        return nullptr;
    }

    Texture* OpenGLGraphicsDriver::CreateTexture()
    {
        OpenGLTexture* texture = new OpenGLTexture();
        texture->driver = this;
        return texture;
    }

    Uniform* OpenGLGraphicsDriver::CreateUniform()
    {
        return new OpenGLUniform();
    }

    // The driver's lights render their own shadow maps.
    PointLight* OpenGLGraphicsDriver::CreatePointLight()
    {
        PointLight* light = new OpenGLPointLight();
        light->clearmode = 3;
        return light;
    }

    SpotLight* OpenGLGraphicsDriver::CreateSpotLight()
    {
        SpotLight* light = new OpenGLSpotLight();
        light->clearmode = 3;
        return light;
    }

    DirectionalLight* OpenGLGraphicsDriver::CreateDirectionalLight()
    {
        DirectionalLight* light = new OpenGLDirectionalLight();
        light->clearmode = 3;
        return light;
    }

    Surface* OpenGLGraphicsDriver::CreateSurface()
    {
        OpenGLSurface* surface = new OpenGLSurface();
        surface->driver = this;
        return surface;
    }

    Shader* OpenGLGraphicsDriver::CreateShader()
    {
        OpenGLShader* shader = new OpenGLShader();
        shader->driver = this;
        shader->opengl = this;
        return shader;
    }

    Camera* OpenGLGraphicsDriver::CreateCamera(Entity* parent)
    {
        OpenGLCamera* camera = new OpenGLCamera();
        if (parent != nullptr) camera->SetParent(parent, true);
        return camera;
    }

    OcclusionQuery* OpenGLGraphicsDriver::CreateOcclusionQuery()
    {
        return new OpenGLOcclusionQuery(this);
    }

    VertexArray* OpenGLGraphicsDriver::CreateVertexArray(int attribute, int type, int components)
    {
        OpenGLVertexArray* array = new OpenGLVertexArray(attribute, type, components);
        array->driver = this;
        return array;
    }

    IndiceArray* OpenGLGraphicsDriver::CreateIndiceArray(int a, int b)
    {
        OpenGLIndiceArray* array = new OpenGLIndiceArray(a, b);
        array->driver = this;
        return array;
    }

    void OpenGLGraphicsDriver::EnableBuffer(Buffer* buffer)
    {
        if (buffer == nullptr)
        {
            // No buffer means drawing to the background context rather than to nothing.
            EnableBackgroundContext();
            return;
        }
        buffer->Enable();
    }

    Material* OpenGLGraphicsDriver::CreateMaterial()
    {
        OpenGLMaterial* material = new OpenGLMaterial();
        material->driver = this;
        return material;
    }

    Buffer* OpenGLGraphicsDriver::CreateBuffer(int width, int height, int colorcount, int depth, int samples)
    {
        OpenGLBuffer* buffer = new OpenGLBuffer(this);
        if (buffer->Initialize(width, height, colorcount, depth != 0, samples)) return buffer;
        buffer->Release();
        return nullptr;
    }

    // Works on a copy and adds the position to the translation row, after the scale and rotation
    // of drawmatrix, so neither affects it. With a translation of (10, 20), a shape placed at (5,
    // 5) starts at (15, 25).
    Mat4 OpenGLGraphicsDriver::GetPlacedDrawMatrix(float x, float y) const
    {
        Mat4 matrix = drawmatrix;
        matrix[3].x += x;
        matrix[3].y += y;
        return matrix;
    }

    bool OpenGLGraphicsDriver::BindDrawSurface()
    {
        if (drawsurface == 0)
        {
            // The vertices hold nothing but their own number: 0, 1, 2 and so on. The real corners
            // are sent in the "position" uniform array, so one fixed buffer serves every 2D shape,
            // up to MaxPolygonPoints corners.
            float corners[MaxPolygonPoints];
            for (int i = 0; i < MaxPolygonPoints; ++i) corners[i] = float(i);
            glGenBuffers(1, &drawsurface);
            glBindBuffer(GL_ARRAY_BUFFER, drawsurface);
            glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        }
        if (drawsurface == 0)
        {
            System::Print("NULL Draw surface");
            return false;
        }
        // Still set up from the last FillRect in a row, so the binding and the attribute need not
        // be set again.
        if (surfaceheld) return true;
        glBindBuffer(GL_ARRAY_BUFFER, drawsurface);
        glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        return true;
    }

    void OpenGLGraphicsDriver::UnbindDrawSurface()
    {
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        surfaceheld = false;
    }

    // To be called before other code sets up its own vertex attributes, which a still enabled
    // attribute 0 would disturb.
    void OpenGLGraphicsDriver::ReleaseHeldSurface()
    {
        if (surfaceheld) UnbindDrawSurface();
    }

    // The program in use and the attribute set-up belong to the current context, so this must run
    // while the context that holds them is still current. CreateContext does so before it makes
    // the new one.
    void OpenGLGraphicsDriver::ReleaseHeldState()
    {
        ReleaseHeldProgram();
        ReleaseHeldSurface();
    }

    namespace
    {
        // A stage of the programs ParkPrograms draws with; 0 when it does
        // not compile.
        GLuint CompileParkStage(GLenum type, const char* source)
        {
            GLuint stage = glCreateShader(type);
            if (stage == 0) return 0;
            glShaderSource(stage, 1, &source, nullptr);
            glCompileShader(stage);
            GLint status = GL_FALSE;
            glGetShaderiv(stage, GL_COMPILE_STATUS, &status);
            // A stage that fails to compile is deleted and reported as 0 without an error;
            // CreateParkPrograms then makes no programs and parking is simply skipped.
            if (status == GL_TRUE) return stage;
            glDeleteShader(stage);
            return 0;
        }
    }

    void OpenGLGraphicsDriver::CreateParkPrograms()
    {
        const GLuint vertex = CompileParkStage(GL_VERTEX_SHADER,
            "#version 400\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n");
        const GLuint fragment = CompileParkStage(GL_FRAGMENT_SHADER,
            "#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(0.0); }\n");
        // Both programs are built from the same two stages. They must still be separate programs,
        // because ParkPrograms depends on switching from one to the other.
        for (GLuint& program : parkprograms)
        {
            if (vertex == 0 || fragment == 0) break;
            program = glCreateProgram();
            glAttachShader(program, vertex);
            glAttachShader(program, fragment);
            glLinkProgram(program);
            GLint status = GL_FALSE;
            glGetProgramiv(program, GL_LINK_STATUS, &status);
            if (status == GL_TRUE) continue;
            glDeleteProgram(program);
            program = 0;
        }
        // A shader attached to a program is only marked for deletion here and lives until that
        // program is deleted.
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        // Where the background context parks: a framebuffer object belongs
        // to the context it was made in.
        glGenRenderbuffers(1, &parkrenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, parkrenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &parkframebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, parkframebuffer);
        // A single pixel is enough: the draws made here discard their output, but the GL still
        // wants a complete framebuffer.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, parkrenderbuffer);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Clearing the programs as well makes the first test in ParkPrograms switch the whole
        // mechanism off.
        if (!complete) DeleteParkPrograms();
    }

    // Must run with the background context current, since the framebuffer exists only there.
    // Zeroing the names lets it be called again, as happens when CreateParkPrograms has already
    // cleaned up.
    void OpenGLGraphicsDriver::DeleteParkPrograms()
    {
        for (GLuint& program : parkprograms)
        {
            if (program != 0) glDeleteProgram(program);
            program = 0;
        }
        if (parkframebuffer != 0) glDeleteFramebuffers(1, &parkframebuffer);
        if (parkrenderbuffer != 0) glDeleteRenderbuffers(1, &parkrenderbuffer);
        parkframebuffer = 0;
        parkrenderbuffer = 0;
    }

    // Makes the driver's own long-lived programs the last ones drawn with, so that the cache does
    // not go on holding a program that may be deleted. The caller's program, framebuffer and
    // discard setting are put back afterwards. Wherever a draw would be an error or do harm, the
    // method returns before changing anything.
    void OpenGLGraphicsDriver::ParkPrograms()
    {
        if (parkprograms[0] == 0 || parkprograms[1] == 0) return;
        // Nothing to draw to (no context current, or a framebuffer being
        // put together): no draw, and so no GL error either.
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
        GLint vertexarray = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexarray);
        // With no vertex array bound, a draw in a core context is an error.
        if (vertexarray == 0) return;
        // A draw with another program would break a running capture.
        GLboolean capturing = GL_FALSE;
        GLboolean paused = GL_FALSE;
        glGetBooleanv(GL_TRANSFORM_FEEDBACK_BUFFER_ACTIVE, &capturing);
        glGetBooleanv(GL_TRANSFORM_FEEDBACK_BUFFER_PAUSED, &paused);
        if (capturing && !paused) return;
        // Not even a draw that reaches no pixel goes to the background's
        // pbuffer: once it had one, that context's next flush raised an X
        // error the next context switch then failed on.
        GLint framebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        const bool background = framebuffer == 0 && backgroundcontext != nullptr && backgroundcontext->IsCurrent();
        if (background && parkframebuffer == 0) return;
        if (background) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, parkframebuffer);
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // A program deleted while in use lives only until another one is
        // put in use: it is not put back.
        GLint deleted = GL_FALSE;
        if (program != 0) glGetProgramiv(GLuint(program), GL_DELETE_STATUS, &deleted);
        if (deleted == GL_TRUE) program = 0;
        // Remembered because the caller may be in the middle of its own discarded pass, which must
        // not find the rasteriser switched back on.
        const GLboolean discarding = glIsEnabled(GL_RASTERIZER_DISCARD);
        glEnable(GL_RASTERIZER_DISCARD);
        // Both, in this order: the cache may still hold the second from the
        // last park, with its shaders taken out by the flush since, and
        // drawing with the program the cache holds is what would crash.
        for (GLuint park : parkprograms)
        {
            glUseProgram(park);
            glDrawArrays(GL_POINTS, 0, 1);
        }
        // This may put back 0 while heldprogram still names the deleted program; ResumeHeldShader
        // compares the two and drops its record then.
        glUseProgram(GLuint(program));
        if (!discarding) glDisable(GL_RASTERIZER_DISCARD);
        if (background) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }

    // The mask is kept in a member so that ApplyColorMask can set it again after other code has
    // changed the GL's own mask.
    void OpenGLGraphicsDriver::SetColorMask(bool red, bool green, bool blue, bool alpha)
    {
        colormask[0] = red ? GL_TRUE : GL_FALSE;
        colormask[1] = green ? GL_TRUE : GL_FALSE;
        colormask[2] = blue ? GL_TRUE : GL_FALSE;
        colormask[3] = alpha ? GL_TRUE : GL_FALSE;
        ApplyColorMask();
    }

    void OpenGLGraphicsDriver::ApplyColorMask()
    {
        glColorMask(colormask[0], colormask[1], colormask[2], colormask[3]);
    }

    // Takes up the program that ReleaseShader left in use, which saves FillRect a bind. Returns
    // false when a caller's shader is current, when another program is held or when the GL has a
    // different one in use; FillRect then goes through AcquireShader.
    bool OpenGLGraphicsDriver::ResumeHeldShader(Shader* builtin)
    {
        if (heldprogram == 0 || builtin == nullptr || Shader::GetCurrent() != nullptr) return false;
        auto* opengl = dynamic_cast<OpenGLShader*>(builtin);
        if (opengl == nullptr || opengl->GetProgram() != heldprogram) return false;
        // GL calls made around the driver may have put another program in use.
        if (GLuint(GetOpenGLInteger(GL_CURRENT_PROGRAM)) != heldprogram)
        {
            heldprogram = 0;
            return false;
        }
        // What Enable does once the program is in use. The quad writes its own
        // placed "drawmatrix" next: writing the unplaced one first would send
        // the matrix twice per quad.
        CheckOpenGLError();
        // The argument is true when the shader's built-in draw matrix is a different uniform from
        // the one SetQuadUniforms writes, because then nothing else would bring it up to date.
        builtin->UpdateUniforms(builtin->builtins[Shader::DrawMatrix] != opengl->GetQuadUniform(OpenGLShader::QuadDrawMatrix));
        return true;
    }

    // A shader the caller has set takes precedence over the built-in one. The bound flag tells
    // whether this call put the shader in use; it must be passed on to ReleaseShader, which leaves
    // a caller's shader alone.
    Shader* OpenGLGraphicsDriver::AcquireShader(Shader* builtin, bool& bound)
    {
        bound = false;
        if (Shader* current = Shader::GetCurrent()) return current;
        if (builtin == nullptr) return nullptr;
        SetShader(builtin);
        bound = true;
        return builtin;
    }

    void OpenGLGraphicsDriver::ReleaseShader(Shader* shader, bool bound)
    {
        if (!bound) return;
        auto* opengl = dynamic_cast<OpenGLShader*>(shader);
        // The program can be held only if it is known and the shader is still the current one; in
        // any other case the shader is really taken out of use.
        if (opengl == nullptr || opengl->GetProgram() == 0 || Shader::GetCurrent() != shader)
        {
            SetShader(nullptr);
            return;
        }
        // From here the engine sees no current shader while the GL still has the program in use,
        // and heldprogram records that difference. The next FillRect can go on with it, and any
        // other switch must go through UseProgram or ReleaseHeldProgram.
        Shader::SetCurrent(nullptr);
        heldprogram = opengl->GetProgram();
    }

    // Every program switch ends the hold, as the held program is no longer the one in use.
    // Clearing the record here keeps ResumeHeldShader from trusting an old name.
    void OpenGLGraphicsDriver::UseProgram(GLuint program)
    {
        glUseProgram(program);
        heldprogram = 0;
    }

    void OpenGLGraphicsDriver::ReleaseHeldProgram()
    {
        if (heldprogram == 0) return;
        UseProgram(0);
    }

    void OpenGLGraphicsDriver::SetAlphaBlending(bool blend)
    {
        if (!blend)
        {
            glDisable(GL_BLEND);
            return;
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
    }

    void OpenGLGraphicsDriver::ApplyBlendState(bool rectbatch)
    {
        // Relies on blending being off already, which EndBlendState leaves behind after each draw.
        if (blendmode == Blend::Solid) return;
        glEnable(GL_BLEND);
        switch (blendmode)
        {
            case Blend::Alpha:
                // A batch blends alpha by the same formula as colour: alpha 0.5 over a target
                // alpha of 1 gives 0.5 * 0.5 + 1 * 0.5 = 0.75.
                if (rectbatch)
                {
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    glBlendEquation(GL_FUNC_ADD);
                    break;
                }
                // Colour blends as usual, but the target keeps the larger alpha, so a
                // half-transparent shape over an opaque target leaves its alpha at 1. GL_MAX
                // ignores the two GL_ONE factors.
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
                glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
                break;
            case Blend::Shade:
                // The source counts as zero and the target is multiplied by the source colour: 0.8
                // under a source of 0.5 becomes 0.4.
                glBlendFunc(GL_ZERO, GL_SRC_COLOR);
                glBlendEquation(GL_FUNC_ADD);
                break;
            case Blend::Light:
                glBlendFunc(GL_ONE, GL_ONE);
                glBlendEquation(GL_FUNC_ADD);
                break;
            case Blend::Mod2X:
                // Adds source times target twice, so a source of 0.5 leaves the target as it was,
                // less darkens it and more brightens it.
                glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
                glBlendEquation(GL_FUNC_ADD);
                break;
            case Blend::Lighten:
                glBlendFunc(GL_ONE, GL_ONE);
                glBlendEquation(GL_MAX);
                break;
            case Blend::Darken:
                glBlendFunc(GL_ONE, GL_ONE);
                glBlendEquation(GL_MIN);
                break;
            default:
                // Invisible (and any unknown mode) keeps whatever function was set.
                break;
        }
    }

    // The equation goes back to adding because code that enables blending with just a function
    // would otherwise inherit the maximum or minimum. The blend function itself is left as it was.
    void OpenGLGraphicsDriver::EndBlendState()
    {
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
    }

    // The corners run round the rectangle in the order a triangle fan needs, beginning at (x0,
    // y0); the 4 counts pairs, not floats.
    void OpenGLGraphicsDriver::SetCorners(Shader* shader, const char* name, float x0, float y0, float x1, float y1)
    {
        const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        shader->SetVec2(name, corners, 4);
    }

    void OpenGLGraphicsDriver::SetQuadUniforms(Shader* shader, const Mat4& matrix, float width, float height, bool inuse)
    {
        // The quad starts at the origin and carries only its size; its place on the target is in
        // the matrix.
        const float position[8] = {0, 0, width, 0, width, height, 0, height};
        const float texcoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const Vec2 offset = GetFillOffset();
        auto* opengl = dynamic_cast<OpenGLShader*>(shader);
        // A shader of another class has no stored quad uniforms, so the same four values go in by
        // name.
        if (opengl == nullptr)
        {
            shader->SetMat4("drawmatrix", matrix);
            shader->SetVec2("offset", offset);
            shader->SetVec2("position", position, 4);
            shader->SetVec2("texcoords", texcoords, 4);
            return;
        }
        // When the caller has just resumed the program there is no need to select it again. If
        // selecting fails, nothing is written, as the values would land in another program.
        if (!inuse && !opengl->SelectProgram()) return;
        if (Uniform* uniform = opengl->GetQuadUniform(OpenGLShader::QuadDrawMatrix)) uniform->SetMat4(matrix);
        if (Uniform* uniform = opengl->GetQuadUniform(OpenGLShader::QuadOffset)) uniform->SetVec2(offset);
        if (Uniform* uniform = opengl->GetQuadUniform(OpenGLShader::QuadPosition)) uniform->SetVec2(position, 4);
        if (Uniform* uniform = opengl->GetQuadUniform(OpenGLShader::QuadTexcoords)) uniform->SetVec2(texcoords, 4);
    }

    Vec2 OpenGLGraphicsDriver::GetFillOffset() const
    {
        // Filled shapes move up instead of down on a buffer drawn upside down,
        // so that the same rows land on the rasteriser's inclusive edges.
        const bool flip = currentbuffer != nullptr && currentbuffer->GetVerticalFlip();
        return Vec2(0.5f, flip ? -0.5f : 0.5f);
    }

    void OpenGLGraphicsDriver::DrawRect(float x, float y, float width, float height, int style)
    {
        if (width == 0 || height == 0) return;
        // A negative size is turned round and the call repeated, at most once per axis: x 10 with
        // width -4 becomes x 6 with width 4.
        if (width < 0) return DrawRect(x + width, y, -width, height, style);
        if (height < 0) return DrawRect(x, y + height, width, -height, style);
        if (width == 1 && height == 1) return Plot(x, y);
        // Lines here plot their end: whether a GL line's last pixel (or, for
        // some directions, its first) is drawn is the rasteriser's choice, and
        // without the plot a 1 x 5 rectangle came out four pixels long and
        // outlines lost a corner.
        if (width == 1) return DrawLine(x, y, x, y + height - 1, true);
        if (height == 1) return DrawLine(x, y, x + width - 1, y, true);
        if (style == 1)
        {
            // The last column and row inside the rectangle: x 0 with width 10 gives 9. The four
            // lines run round the outline, each ending where the next begins.
            const float right = x + width - 1;
            const float bottom = y + height - 1;
            DrawLine(x, y, right, y, true);
            DrawLine(right, y, right, bottom, true);
            DrawLine(right, bottom, x, bottom, true);
            DrawLine(x, bottom, x, y, true);
            return;
        }
        FillRect(x, y, width, height);
    }

    void OpenGLGraphicsDriver::FillRect(float x, float y, float width, float height)
    {
        Shader* builtin = GetBuiltinShader(PrimitiveShader);
        // The quad before this one left the program in use: quads in a row
        // bind it once.
        const bool resumed = ResumeHeldShader(builtin);
        bool bound = resumed;
        Shader* shader = resumed ? builtin : AcquireShader(builtin, bound);
        if (shader == nullptr) return;
        // The last argument says that the program is already in use, which is so after a resume.
        SetQuadUniforms(shader, GetPlacedDrawMatrix(x, y), width, height, resumed);
        ApplyBlendState();
        // Asking the GL costs time, and after a resume the program has already been compared, so
        // the question is put only for a freshly acquired shader.
        if (!resumed && GetOpenGLInteger(GL_CURRENT_PROGRAM) == 0)
        {
            System::Print("Error: Surface drawn with no active shader.");
        }
        else if (BindDrawSurface())
        {
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            // Left set up on purpose: the next FillRect skips the binding, and BindDrawSurface
            // knows it by this flag. Other users of the vertex array must call ReleaseHeldSurface
            // first.
            surfaceheld = true;
        }
        EndBlendState();
        ReleaseShader(shader, bound);
        CheckOpenGLError();
    }

    // Draws many filled rectangles with one shader and one blend set-up. Each Vec4 holds x and y
    // as the position and z and w as the size; sizes are used as given, without the turning round
    // DrawRect does for negative ones. With null colors the current draw colour holds for all of
    // them.
    void OpenGLGraphicsDriver::DrawRects(const Vec4* rects, const Vec4* colors, int count)
    {
        if (rects == nullptr || count <= 0) return;
        bool bound = false;
        Shader* shader = AcquireShader(GetBuiltinShader(PrimitiveShader), bound);
        if (shader == nullptr) return;
        shader->SetVec2("offset", GetFillOffset());
        SetCorners(shader, "texcoords", 0, 0, 1, 1);
        ApplyBlendState(true);
        if (BindDrawSurface())
        {
            // The named setters' work, with the uniforms found once.
            auto* opengl = dynamic_cast<OpenGLShader*>(shader);
            Uniform* position = opengl != nullptr ? opengl->GetQuadUniform(OpenGLShader::QuadPosition) : nullptr;
            Uniform* matrix = opengl != nullptr ? opengl->GetQuadUniform(OpenGLShader::QuadDrawMatrix) : nullptr;
            // The uniforms may be written directly only while their program is selected; if that
            // fails, the loop falls back to the named setters.
            const bool direct = opengl != nullptr && opengl->SelectProgram();
            for (int i = 0; i < count; ++i)
            {
                const Vec4& rect = rects[i];
                if (!direct)
                {
                    SetCorners(shader, "position", 0, 0, rect.z, rect.w);
                    shader->SetMat4("drawmatrix", GetPlacedDrawMatrix(rect.x, rect.y));
                }
                else
                {
                    const float corners[8] = {0, 0, rect.z, 0, rect.z, rect.w, 0, rect.w};
                    if (position != nullptr) position->SetVec2(corners, 4);
                    if (matrix != nullptr) matrix->SetMat4(GetPlacedDrawMatrix(rect.x, rect.y));
                }
                if (colors != nullptr) shader->SetVec4("drawcolor", colors[i]);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            }
            UnbindDrawSurface();
        }
        EndBlendState();
        ReleaseShader(shader, bound);
        CheckOpenGLError();
    }

    // Opens a run of text: DrawGlyph calls follow and EndText closes it. The shader, corner buffer
    // and blend state set here stay in force for the whole run, so other drawing must not come
    // between.
    void OpenGLGraphicsDriver::BeginText(float x, float y, int mode)
    {
        textshaderbound = false;
        BindDrawSurface();
        Shader* shader = Shader::GetCurrent();
        if (shader == nullptr)
        {
            shader = GetBuiltinShader(mode == 1 ? LCDTextShader : TextShader);
            if (shader != nullptr)
            {
                shader->Enable();
                textshaderbound = true;
            }
        }
        // The matrix is sent once for the whole run, so the glyph positions in DrawGlyph are
        // relative to this (x, y).
        if (shader != nullptr) shader->SetMat4("drawmatrix", GetPlacedDrawMatrix(x, y));
        ApplyBlendState();
    }

    void OpenGLGraphicsDriver::DrawGlyph(float x, float y, float width, float height, const Vec4& texcoords)
    {
        Shader* shader = Shader::GetCurrent();
        if (shader == nullptr) return;
        // The size is turned into an opposite corner, whereas texcoords already holds two opposite
        // corners.
        SetCorners(shader, "position", x, y, x + width, y + height);
        SetCorners(shader, "texcoords", texcoords.x, texcoords.y, texcoords.z, texcoords.w);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

    // textshaderbound is true only if BeginText enabled the built-in shader, so a shader set by
    // the caller stays in use after the text.
    void OpenGLGraphicsDriver::EndText()
    {
        UnbindDrawSurface();
        ReleaseShader(Shader::GetCurrent(), textshaderbound);
        textshaderbound = false;
        CheckOpenGLError();
        EndBlendState();
    }

    Shader* OpenGLGraphicsDriver::GetBlitShader(int kind)
    {
        static const char* const files[3] = {"Shaders/Drawing/blitcolor.shader", "Shaders/Drawing/blitdepth.shader",
            "Shaders/Drawing/blitcoloranddepth.shader"};
        // Kind 0 copies colour, 1 depth and 2 both, in the order of the table above; anything else
        // gives null.
        if (kind < 0 || kind > 2) return nullptr;
        if (blitshaders[kind] == nullptr) blitshaders[kind] = LoadEngineShader(files[kind]);
        return blitshaders[kind];
    }

    void OpenGLGraphicsDriver::DrawPolygon(const std::vector<Vec2>& points, int style, bool gradient)
    {
        // Points past the maximum are dropped, because the shared corner buffer has no vertices
        // for them.
        const int count = std::min(int(points.size()), MaxPolygonPoints);
        if (count < 1) return;
        bool bound = false;
        Shader* shader = AcquireShader(GetBuiltinShader(PrimitiveShader), bound);
        if (shader == nullptr) return;
        shader->SetMat4("drawmatrix", drawmatrix);
        // Outlines stay on pixel centres like DrawLine: moved up half a pixel
        // on a window they would run exactly between two rows, and the top
        // edge landed outside the rectangle while its bottom row stayed empty.
        shader->SetVec2("offset", style == 1 ? Vec2(0.5f, 0.5f) : GetFillOffset());
        std::vector<float> corners(size_t(count) * 2);
        // The vertical extent of the points becomes the gradient's range, so the gradient spans
        // the shape whatever its place.
        float top = points[0].y;
        float bottom = points[0].y;
        for (int i = 0; i < count; ++i)
        {
            corners[size_t(i) * 2] = points[size_t(i)].x;
            corners[size_t(i) * 2 + 1] = points[size_t(i)].y;
            top = std::min(top, points[size_t(i)].y);
            bottom = std::max(bottom, points[size_t(i)].y);
        }
        shader->SetVec2("position", corners.data(), count);
        shader->SetInt("gradientmode", gradient ? 1 : 0);
        if (gradient) shader->SetVec2("gradientrange", Vec2(top, bottom));
        ApplyBlendState();
        if (blendmode == Blend::Alpha)
        {
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_POLYGON_SMOOTH);
        }
        // Style 1 draws a closed outline, style 2 takes the points in threes, so 8 points draw 2
        // triangles, and other styles draw a fan from the first point, which fills convex shapes
        // properly.
        const GLenum mode = style == 1 ? GL_LINE_LOOP : style == 2 ? GL_TRIANGLES : GL_TRIANGLE_FAN;
        // Separate triangles use whole triples only.
        const int drawn = style == 2 ? count - count % 3 : count;
        // The caller may list the points in either direction, and culling would hide one of the
        // two. It is turned on again below, since the contexts run with it enabled.
        glDisable(GL_CULL_FACE);
        if (drawn > 0 && BindDrawSurface())
        {
            glDrawArrays(mode, 0, drawn);
            UnbindDrawSurface();
        }
        EndBlendState();
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POLYGON_SMOOTH);
        glEnable(GL_CULL_FACE);
        // Rectangles and lines share the program: they must not inherit the gradient.
        if (gradient) shader->SetInt("gradientmode", 0);
        ReleaseShader(shader, bound);
        CheckOpenGLError();
    }

    void OpenGLGraphicsDriver::DrawLine(float x0, float y0, float x1, float y1, bool plotend)
    {
        // A line without length has no direction and might draw nothing, so it becomes a single
        // point.
        if (x0 == x1 && y0 == y1) return Plot(x0, y0);
        bool bound = false;
        Shader* shader = AcquireShader(GetBuiltinShader(PrimitiveShader), bound);
        if (shader == nullptr) return;
        Debug::Assert(!bound || Shader::GetCurrent() == shader);
        shader->SetMat4("drawmatrix", GetPlacedDrawMatrix(x0, y0));
        shader->SetVec2("offset", Vec2(0.5f, 0.5f));
        // The matrix holds the start point, so the line runs from the origin to the difference of
        // the ends: (3, 4) to (8, 6) is sent as (0, 0) and (5, 2). Only the first two pairs are
        // drawn.
        const float positions[8] = {0, 0, x1 - x0, y1 - y0, 0, 0, 0, 0};
        shader->SetVec2("position", positions, 4);
        ApplyBlendState();
        // Horizontal and vertical lines are left unsmoothed, as smoothing could spread them over
        // neighbouring rows or columns.
        const bool smooth = blendmode == Blend::Alpha && x0 != x1 && y0 != y1;
        if (smooth) glEnable(GL_LINE_SMOOTH);
        if (BindDrawSurface())
        {
            glDrawArrays(GL_LINES, 0, 2);
            UnbindDrawSurface();
        }
        // Must come before ReleaseShader: the shader is still current here, so Plot uses it and
        // leaves its release to this method.
        if (plotend) Plot(x1, y1);
        ReleaseShader(shader, bound);
        if (smooth) glDisable(GL_LINE_SMOOTH);
        EndBlendState();
        CheckOpenGLError();
    }

    void OpenGLGraphicsDriver::Plot(float x, float y)
    {
        bool bound = false;
        Shader* shader = AcquireShader(GetBuiltinShader(PrimitiveShader), bound);
        if (shader == nullptr) return;
        // The half pixel sits in the matrix instead of the offset uniform, which is zeroed below:
        // a point at 3 lands on 3.5, the centre of its pixel.
        shader->SetMat4("drawmatrix", GetPlacedDrawMatrix(x + 0.5f, y + 0.5f));
        shader->SetVec2("offset", Vec2(0, 0));
        const float positions[8] = {};
        shader->SetVec2("position", positions, 4);
        ApplyBlendState();
        if (BindDrawSurface())
        {
            glDrawArrays(GL_POINTS, 0, 1);
            UnbindDrawSurface();
        }
        EndBlendState();
        ReleaseShader(shader, bound);
    }

    void OpenGLGraphicsDriver::DrawImage(Texture* texture, float x, float y, float width, float height)
    {
        if (texture == nullptr) return;
        texture->usedoutsidecamera = true;
        bool bound = false;
        Shader* shader = Shader::GetCurrent();
        // A shader set by the caller is used for any kind of texture. Otherwise the kind decides,
        // since cube, volume and multisampled textures need different samplers in the shader.
        if (shader == nullptr)
        {
            switch (texture->GetTarget())
            {
                case Texture::Cubemap: shader = GetBuiltinShader(ImageCubemapShader); break;
                case Texture::Texture2D:
                    shader = texture->GetMultisampleMode() > 1 ? GetImageMultisampleShader() : GetBuiltinShader(ImageShader);
                    break;
                case Texture::Texture3D: shader = GetBuiltinShader(ImageVolumeShader); break;
                default: break;
            }
            if (shader == nullptr) return;
            SetShader(shader);
            bound = true;
        }
        // A size of zero stands for the texture's own size on that axis.
        if (width == 0) width = float(texture->GetWidth(0));
        if (height == 0) height = float(texture->GetHeight(0));
        texture->Bind(0);
        // Always the filled quad: the line a one-pixel-wide rectangle becomes
        // carries no texture coordinates.
        if (width < 0) x += width;
        // A negative size moves the corner but does not mirror the image: x 100 with width -20
        // covers 80 to 100 the normal way round.
        if (height < 0) y += height;
        // The image shader is current at this point, so FillRect draws with it instead of the
        // primitive shader and leaves its release to the call below.
        if (width != 0 && height != 0) FillRect(x, y, std::fabs(width), std::fabs(height));
        ReleaseShader(shader, bound);
    }

    void OpenGLGraphicsDriver::TileImage(Texture* texture)
    {
        if (texture == nullptr || currentbuffer == nullptr) return;
        const float tw = float(texture->GetWidth(0));
        const float th = float(texture->GetHeight(0));
        if (tw <= 0 || th <= 0) return;
        bool bound = false;
        Shader* shader = AcquireShader(GetBuiltinShader(ImageShader), bound);
        if (shader == nullptr) return;
        texture->Bind(0);
        const float w = float(currentbuffer->GetWidth());
        const float h = float(currentbuffer->GetHeight());
        // An identity matrix, so the tiles cover the whole buffer whatever drawmatrix holds.
        shader->SetMat4("drawmatrix", Mat4());
        shader->SetVec2("offset", Vec2(0, 0));
        SetCorners(shader, "position", 0.5f, 0.5f, w + 0.5f, h + 0.5f);
        // Coordinates above 1 repeat the image if the texture is set to wrap: a buffer 640 wide
        // with a texture 64 wide gives 10 tiles across.
        SetCorners(shader, "texcoords", 0, 0, w / tw, h / th);
        if (BindDrawSurface())
        {
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            UnbindDrawSurface();
        }
        ReleaseShader(shader, bound);
    }

    void OpenGLGraphicsDriver::SetShader(Shader* shader)
    {
        if (shader != nullptr)
        {
            shader->Enable();
            return;
        }
        // Null takes the program out of use in the GL as well as in the engine's record, and so
        // ends a hold too, unlike ReleaseShader.
        UseProgram(0);
        Shader::SetCurrent(nullptr);
    }
}

namespace Orvane
{
    void OpenGLGraphicsDriver::PrepareDefaultFramebuffer(int width, int height)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint doublebuffered = 0;
        glGetIntegerv(GL_DOUBLEBUFFER, &doublebuffered);
        // A single-buffered surface has no back buffer, and naming it would be a GL error.
        glReadBuffer(doublebuffered ? GL_BACK : GL_FRONT);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        CheckOpenGLError();
    }

    void OpenGLGraphicsDriver::Finish()
    {
        // Parking has to come before the flush, so that the park programs are the last ones drawn
        // with when the flush happens.
        ParkPrograms();
        glFinish();
        glFlush();
    }

    void OpenGLGraphicsDriver::CheckError() { CheckOpenGLError(); }
}
