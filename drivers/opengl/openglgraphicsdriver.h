#pragma once

#include <map>
#include <string>
#include <vector>

#include "math/vec2.h"

#include "drivers/opengl/openglerror.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    class GLXRenderContext;
    class OpenGLContext;

    // The OpenGL 4 graphics driver. Every GL object lives in the background
    // context (a core context on a pbuffer); each window context shares its
    // objects.
    class OpenGLGraphicsDriver : public GraphicsDriver
    {
    public:
        static constexpr int UniformBufferSize = 16384;
        static constexpr int UniformBufferCount = 3;

        // Makes GraphicsDriver::GetCurrent build this driver.
        static void Register();
        static GraphicsDriver* Make();

        OpenGLGraphicsDriver();
        ~OpenGLGraphicsDriver() override;

        Uniform* CreateUniform() override;
        PointLight* CreatePointLight() override;
        SpotLight* CreateSpotLight() override;
        DirectionalLight* CreateDirectionalLight() override;
        bool Initialize() override;
        void ClearShaderCache() override;
        bool IsCapable() override;
        int GetMaxColorAttachments() override;
        int GetMaxTextureUnits() override;
        int GetMaxContextSamples() override;
        int GetMaxSamples() override;
        void SetScissor(int x, int y, int width, int height) override;
        Material* GetDefaultMaterial() override;
        Shader* GetDefaultShader(int index) override;
        int DetectVendor() override;
        // The vendor code of a GL vendor string, matched in lower case.
        static int VendorCode(const std::string& vendorstring);
        std::string GetDeviceName() override;
        Texture* CreateTexture(int width, int height, int format, int flags, int frames) override;
        Texture* CreateTexture() override;
        Context* CreateContext(Window* window, int samples) override;
        Surface* CreateSurface() override;
        Shader* CreateShader() override;
        void EnableBuffer(Buffer* buffer) override;
        Camera* CreateCamera(Entity* parent) override;
        Material* CreateMaterial() override;
        Buffer* CreateBuffer(int width, int height, int colorcount, int depth, int samples) override;
        VertexArray* CreateVertexArray(int attribute, int type, int components) override;
        IndiceArray* CreateIndiceArray(int a, int b) override;
        OcclusionQuery* CreateOcclusionQuery() override;
        void DrawRects(const Vec4* rects, const Vec4* colors, int count) override;
        void DrawRect(float x, float y, float width, float height, int style) override;
        void BeginText(float x, float y, int mode) override;
        void EndText() override;
        void DrawGlyph(float x, float y, float width, float height, const Vec4& texcoords) override;
        void DrawLine(float x0, float y0, float x1, float y1, bool plotend) override;
        void Plot(float x, float y) override;
        void DrawImage(Texture* texture, float x, float y, float width, float height) override;
        void TileImage(Texture* texture) override;
        void SetShader(Shader* shader) override;
        void PrepareDefaultFramebuffer(int width, int height) override;
        void Finish() override;
        void CheckError() override;
        // Instance selection by transform feedback (openglfeedback.cpp).
        unsigned int CreateFeedbackBuffer(int bytes) override;
        void DeleteFeedbackBuffer(unsigned int buffer) override;
        const void* GetFeedbackContext() override;
        unsigned int CreateFeedbackQuery() override;
        void DeleteFeedbackQuery(unsigned int query) override;
        void SetRasterizerDiscard(bool discard) override;
        void SetAlphaBlending(bool blend) override;
        void BeginFeedback(unsigned int buffer, unsigned int query) override;
        void EndFeedback() override;
        unsigned int GetFeedbackCount(unsigned int query) override;
        void SetInstanceAttribute(unsigned int buffer) override;

        virtual void MakeBackgroundContextCurrent();
        virtual void EnableBackgroundContext();
        virtual bool IsExtensionSupported(const std::string& name);
        virtual bool CreateBackgroundContext();

        int GetGLVersion();
        int GetGLSLVersion();
        OpenGLContext* GetBackgroundContext() const { return backgroundcontext; }
        // Releases the background context (process shut-down).
        void ReleaseBackgroundContext();
        GLuint GetUniformBuffer(int index) const;
        // Draws up to MaxPolygonPoints corners: style 0 a filled fan, 1 a
        // closed outline, 2 separate triangles. A gradient runs from drawing
        // colour 0 at the smallest y to colour 1 at the largest.
        void DrawPolygon(const std::vector<Vec2>& points, int style, bool gradient);
        static constexpr int MaxPolygonPoints = 256;
        // The shaders that blit a buffer into a window: 0 colour, 1 depth,
        // 2 colour and depth. Loaded on first use, retried while missing.
        static constexpr int BlitColor = 0;
        static constexpr int BlitDepth = 1;
        static constexpr int BlitColorAndDepth = 2;
        Shader* GetBlitShader(int kind);
        // Draw matrix with a primitive's origin added to its translation.
        Mat4 GetPlacedDrawMatrix(float x, float y) const;
        // Every program change of the driver and its shaders goes through
        // here, so that a held 2D program (below) is known to be gone.
        void UseProgram(GLuint program);
        // Puts no program in use when a 2D draw's program is still held, as
        // that draw would have left it; before anything that would see the
        // difference (another GL context made current, a shader without a
        // program enabled).
        void ReleaseHeldProgram();
        // Takes the draw surface's corner attribute down when a quad left it
        // set up, as the quad would have; before anything else sets vertex
        // attributes or another GL context is made current.
        void ReleaseHeldSurface();
        // Both of the above.
        void ReleaseHeldState();
        // Leaves the current GL context's shader state on programs of the
        // driver's own, with a draw that reaches no pixel; before anything
        // that flushes the context (another context made current, a swap, a
        // finish). The software rasteriser frees a context's copies of
        // programs deleted while another context was current at that
        // context's next flush, and takes its shaders out then without its
        // state cache knowing: a draw after with the program the cache holds
        // would find no shader and crash. Any program drawn next differs from
        // the parked one, so it is put in place again.
        void ParkPrograms();
        // The colour write mask a buffer or window is given holds for all
        // drawing, whichever buffer it was given to, but each GL context keeps
        // a mask of its own: the driver keeps the one mask and puts it into a
        // context whenever a buffer or window is enabled for drawing there.
        void SetColorMask(bool red, bool green, bool blue, bool alpha);
        void ApplyColorMask();

        bool failed = false;

    private:
        OpenGLContext* backgroundcontext = nullptr;
        int vendor = -1;
        int maxsamples = 0;
        int maxcontextsamples = 0;
        int maxtextureunits = -1;
        std::map<std::string, std::string> extensions;
        GLuint uniformbuffers[UniformBufferCount] = {};

        // The corner-index vertices the quad, line, point and polygon draws
        // share: the values 0 to 255, placed by the "position" uniform.
        GLuint drawsurface = 0;
        bool textshaderbound = false;
        // A built-in shader a 2D draw bound for itself is no longer current
        // once the draw ends, but its program stays in use in GL until
        // something else needs the program slot: taking it out and putting it
        // back for every quad made llvmpipe revalidate its whole pipeline at
        // each draw. 0 when no program is held.
        GLuint heldprogram = 0;
        // The same for the draw surface's corner attribute: a filled quad
        // leaves it enabled for the next one, since enabling and disabling it
        // around every quad made llvmpipe rebuild its vertex input each draw.
        bool surfaceheld = false;
        Shader* blitshaders[3] = {nullptr, nullptr, nullptr};
        // Two programs that draw nothing, for ParkPrograms; made and deleted
        // with the background context.
        GLuint parkprograms[2] = {};
        GLuint parkframebuffer = 0;
        GLuint parkrenderbuffer = 0;
        GLboolean colormask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};

        OpenGLContext* MakeContext(GLXRenderContext* glx, Window* window, int samples);
        // A filled rectangle of positive size as one quad.
        void FillRect(float x, float y, float width, float height);
        bool BindDrawSurface();
        void UnbindDrawSurface();
        // The built-in shader of a quad made current again without putting its
        // program back in use, when the program it left held is still in use;
        // false when the full bind is needed.
        bool ResumeHeldShader(Shader* builtin);
        // The shader bound for drawing, else the built-in one bound here (bound
        // then set); null when neither can be had.
        Shader* AcquireShader(Shader* builtin, bool& bound);
        // Unbinds a shader AcquireShader bound (holding its program).
        void ReleaseShader(Shader* shader, bool bound);
        void ApplyBlendState(bool rectbatch = false);
        void EndBlendState();
        static void SetCorners(Shader* shader, const char* name, float x0, float y0, float x1, float y1);
        // The pixel-centre "offset" of filled quads and polygons on the current buffer.
        Vec2 GetFillOffset() const;
        // "drawmatrix", "offset", "position" (the quad's corners) and
        // "texcoords" (0 to 1) of a filled quad, as the named setters would.
        // inuse: the shader's program is known to be in use already.
        void SetQuadUniforms(Shader* shader, const Mat4& matrix, float width, float height, bool inuse = false);
        void ReadLimits();
        void CreateParkPrograms();
        void DeleteParkPrograms();
    };
}
