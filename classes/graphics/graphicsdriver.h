#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/driver.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Buffer;
    class Camera;
    class Context;
    class DirectionalLight;
    class Entity;
    class Font;
    class IndiceArray;
    class Material;
    class OcclusionQuery;
    class PointLight;
    class Shader;
    class SpotLight;
    class Surface;
    class Texture;
    class Uniform;
    class VertexArray;
    class Window;

    // Blend modes of 2D drawing and materials (script table Blend).
    struct Blend
    {
        static constexpr int Solid = 0;
        static constexpr int Alpha = 1;
        static constexpr int Shade = 2;
        static constexpr int Light = 3;
        static constexpr int Mod2X = 4;
        static constexpr int Invisible = 5;
        static constexpr int Lighten = 6;
        static constexpr int Darken = 7;
    };

    // The device-independent face of the renderer: the factory of every device
    // object, the drawing state all buffers share, and the built-in shader cache.
    // Exactly one driver is current; GetCurrent makes one through the registered
    // factory the first time it is asked. The graphics classes never name a
    // backend: the backend registers its factory (see SetFactory).
    class GraphicsDriver : public Driver
    {
    public:
        // Slots of the built-in shader table the 2D drawing and camera passes use.
        static constexpr int BuiltinShaderCount = 32;
        static constexpr int TextShader = 4;
        static constexpr int LCDTextShader = 5;
        static constexpr int PrimitiveShader = 6;
        static constexpr int OcclusionQueryShader = 7;
        static constexpr int ImageShader = 8;
        static constexpr int ImageCubemapShader = 9;
        static constexpr int WireframeShader = 10;
        static constexpr int SolidShader = 11;
        static constexpr int TexturedShader = 12;
        static constexpr int GridShader = 13;
        static constexpr int ImageVolumeShader = 14;

        // Makes a new, not yet initialised driver (its construction makes it
        // current). Null means "no backend here".
        typedef GraphicsDriver* (*Factory)();

        GraphicsDriver();
        ~GraphicsDriver() override;

        // The current driver; the first call makes one through the factory and
        // initialises it. A failed start-up is fatal. Without a registered
        // factory there is no driver and the answer is null.
        static GraphicsDriver* GetCurrent();
        // The current driver without starting one.
        static GraphicsDriver* Peek();
        static void SetCurrent(GraphicsDriver* driver);
        // The backend registers how a driver is made; null removes it.
        static void SetFactory(Factory factory);
        static Factory GetFactory();

        std::string GetName() override;

        virtual Uniform* CreateUniform() = 0;
        virtual void ReleaseResources();
        virtual PointLight* CreatePointLight() = 0;
        virtual SpotLight* CreateSpotLight() = 0;
        virtual DirectionalLight* CreateDirectionalLight() = 0;
        virtual bool Initialize() = 0;
        // Two reserved renderer links; null unless a renderer fills them.
        virtual void* GetReserved0();
        virtual void* GetReserved1();
        virtual void ClearShaderCache() = 0;
        virtual bool IsCapable() = 0;
        virtual int GetMaxColorAttachments() = 0;
        virtual int GetMaxTextureUnits() = 0;
        virtual int GetMaxContextSamples() = 0;
        virtual int GetMaxSamples() = 0;
        // All four zero switches clipping off.
        virtual void SetScissor(int x, int y, int width, int height) = 0;
        // The plain colour, a value of its own beside the two drawing colours.
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(float r, float g, float b, float a);
        virtual Vec4 GetColor();
        // Low 32 bits of the graphics memory counter.
        virtual int GetMemoryUsage();
        virtual Material* GetDefaultMaterial() = 0;
        virtual Shader* GetDefaultShader(int index) = 0;
        // 0 other, 1 AMD, 2 NVIDIA, 3 Intel.
        virtual int DetectVendor() = 0;
        virtual std::string GetDeviceName() = 0;
        virtual Texture* CreateTexture(int width, int height, int format, int flags, int frames) = 0;
        // An empty texture for the .tex reader.
        virtual Texture* CreateTexture() = 0;
        virtual Context* CreateContext(Window* window, int samples) = 0;
        virtual Surface* CreateSurface() = 0;
        virtual Shader* CreateShader() = 0;
        // Enables the buffer, or the background context when null.
        virtual void EnableBuffer(Buffer* buffer) = 0;
        virtual Camera* CreateCamera(Entity* parent) = 0;
        virtual Material* CreateMaterial() = 0;
        virtual Buffer* CreateBuffer(int width, int height, int colorcount, int depth, int samples) = 0;
        virtual VertexArray* CreateVertexArray(int attribute, int type, int components) = 0;
        virtual IndiceArray* CreateIndiceArray(int a, int b) = 0;
        virtual void SetBlendMode(int mode);
        virtual OcclusionQuery* CreateOcclusionQuery() = 0;
        virtual Shader* GetShadowShader(int index);
        virtual void DrawRects(const Vec4* rects, const Vec4* colors, int count) = 0;
        virtual void DrawRect(float x, float y, float width, float height, int style) = 0;
        virtual void BeginText(float x, float y, int mode) = 0;
        virtual void EndText() = 0;
        virtual void DrawGlyph(float x, float y, float width, float height, const Vec4& texcoords) = 0;
        virtual void DrawLine(float x0, float y0, float x1, float y1, bool plotend) = 0;
        virtual void Plot(float x, float y) = 0;
        virtual void DrawImage(Texture* texture, float x, float y, float width, float height) = 0;
        virtual void TileImage(Texture* texture) = 0;
        // Drawing colour [index] (0 or 1; others are ignored).
        virtual void SetColor(float r, float g, float b, float a, int index);
        virtual void SetColor(float r, float g, float b, int index);
        virtual void SetShader(Shader* shader) = 0;
        virtual void SetTranslation(float x, float y);
        virtual void SetRotation(float angle);
        virtual void SetScale(float x, float y);

        // Sets up drawing to the default framebuffer of whatever GL context is
        // current (a host program's, for a custom context): framebuffer 0,
        // viewport, depth test and writes off, clockwise front faces. Without
        // a device it does nothing.
        virtual void PrepareDefaultFramebuffer(int width, int height);
        // Returns once the device has carried out every command given so far.
        // Without a device it does nothing.
        virtual void Finish();
        // Reports an error the device has pending, as the driver reports
        // its own faults. Without a device it does nothing.
        virtual void CheckError();

        // ---- instance selection on the device (vegetation) ----
        // Device names are plain numbers, 0 for none; without a device every
        // call does nothing and answers 0. Buffers are shared by the contexts
        // of the driver; queries belong to the context current when made.
        // A buffer of bytes the feedback pass fills and instanced draws read.
        virtual unsigned int CreateFeedbackBuffer(int bytes);
        virtual void DeleteFeedbackBuffer(unsigned int buffer);
        // The device context current now, which the queries made now belong
        // to (a graphics Context may draw through more than one); null
        // without a device.
        virtual const void* GetFeedbackContext();
        // A query counting the primitives a feedback pass writes.
        virtual unsigned int CreateFeedbackQuery();
        virtual void DeleteFeedbackQuery(unsigned int query);
        // Switches rasterization off (on again with false) around passes
        // whose only output is what they write to a buffer.
        virtual void SetRasterizerDiscard(bool discard);
        // The surface draws that follow blend by their source alpha over what
        // is there (true), or overwrite it again (false). 2D drawing keeps to
        // the blend mode instead. Without a device it does nothing.
        virtual void SetAlphaBlending(bool blend);
        // The points drawn until EndFeedback write their captured output
        // into buffer, and query counts them.
        virtual void BeginFeedback(unsigned int buffer, unsigned int query);
        virtual void EndFeedback();
        // The count of a query that was begun and ended, waiting for the
        // device to finish it.
        virtual unsigned int GetFeedbackCount(unsigned int query);
        // Feeds the buffer to the next draws as one unsigned integer per
        // instance on vertex attribute 3; 0 takes it off again.
        virtual void SetInstanceAttribute(unsigned int buffer);

        // The driver's own shader of a built-in slot, loaded on first use; null
        // (and tried again next time) while its file cannot be loaded.
        Shader* GetBuiltinShader(int slot);
        // The file a built-in slot loads; empty for an unused slot.
        static std::string GetBuiltinShaderPath(int slot);
        // The image shader for multisampled textures, kept apart from the table.
        Shader* GetImageMultisampleShader();
        // Shader::Load for the shaders the engine itself asks for again each
        // time it draws: a file that failed to load is neither read nor
        // reported again until it changes (appears, or gets another size or
        // time). A game's own Load by name always reads and reports.
        Shader* LoadEngineShader(const std::string& path, const std::string& prefix = "");

        // Meshes the camera passes draw with, made on first use and released
        // with the driver's resources; null without a device to make them.
        // The grid line: (0, 0, 0) to (1, 0, 0) in white, its two ends moved
        // to each line the editor grid draws.
        Surface* GetGridLineMesh();
        // Corner indices for the primitive shader, which places them through
        // its "position" uniform: 0 and 1 drawn as a line, 0 as a point.
        Surface* GetLineSurface();
        Surface* GetPointSurface();

        int GetBlendMode() const { return blendmode; }
        // Drawing colour [index]; index outside 0-1 reads colour 0.
        Vec4 GetDrawColor(int index) const;
        // Adds (or with a negative size subtracts) bytes held on the GPU.
        void AddGraphicsMemory(int64_t bytes) { graphicsmemory += bytes; }

        // Drawing state shared by every buffer.
        Buffer* currentbuffer = nullptr;
        Context* currentcontext = nullptr;
        Font* currentfont = nullptr;
        Font* defaultfont = nullptr;
        Material* defaultmaterial = nullptr;
        Material* plainmaterial = nullptr;
        Material* drawingmaterial = nullptr;
        Shader* defaultshaders[2] = {nullptr, nullptr};
        Shader* shadowshaders[2] = {nullptr, nullptr};
        Shader* builtinshaders[BuiltinShaderCount] = {};
        Shader* imagemultisampleshader = nullptr;
        Surface* gridlinemesh = nullptr;
        Surface* linesurface = nullptr;
        Surface* pointsurface = nullptr;
        int blendmode = Blend::Solid;
        Vec4 drawcolor[2] = {Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1)};
        Vec4 plaincolor = Vec4(0, 0, 0, 0);
        Vec3 translation = Vec3(0, 0, 0);
        Vec3 rotation = Vec3(0, 0, 0);
        Vec3 scale = Vec3(1, 1, 1);
        Mat4 drawmatrix;
        Mat4 projectionmatrix;
        // Projection × inverse camera matrix of the camera last set up for
        // drawing; shaders read it outside a camera's frame.
        Mat4 projectioncameramatrix;
        // User clip planes; (0, 0, 0, 0) is off.
        Vec4 clipplanes[6] = {};
        bool scissorenabled = false;
        // Files LoadEngineShader failed on, by cache key, as they were then.
        struct FailedShaderFile
        {
            int type = 0;
            int size = 0;
            int time = 0;
            bool operator==(const FailedShaderFile& other) const
            {
                return type == other.type && size == other.size && time == other.time;
            }
        };
        std::map<std::string, FailedShaderFile> failedshaderfiles;
        Vec4 scissor = Vec4(0, 0, 0, 0);
        int64_t graphicsmemory = 0;
        int shaderversion = 0;
        bool ready = false;
        int maxtexturesize = 0;
        float maxanisotropy = 1.0f;

    protected:
        void* reserved[2] = {nullptr, nullptr};

        void UpdateDrawMatrix();
        // What a driver holds by reference: the built-in shaders, the default
        // and shadow shaders and its materials. A backend calls it first in its
        // destructor, while its device can still free them.
        void ReleaseOwned();
    };
}
