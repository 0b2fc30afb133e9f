/*
 * Lets mesh code run with no graphics device by handing out arrays and surfaces that live in
 * memory and leave traces a test can read. A test calls Install, which makes the driver current,
 * builds its arrays and surfaces through it, and calls Uninstall to put the earlier driver back.
 * Arrays get their driver pointer from the factory methods and pass it on when copied. The
 * modified flag follows Invalidate and Upload, while the upload and draw counters only go up.
 */
#pragma once

// A device-free surface for the mesh tests: memory-only vertex and index
// arrays, a driver that makes nothing but those and surfaces, and a surface
// whose Draw only counts.

#include <string>

#include "core/bank.h"
#include "graphics/graphicsdriver.h"
#include "graphics/indicearray.h"
#include "graphics/surface.h"
#include "graphics/vertexarray.h"

namespace Orvane
{
    class MemoryVertexArray : public VertexArray
    {
    public:
        MemoryVertexArray(int attribute, int type, int components)
        {
            this->attribute = attribute;
            this->type = type;
            this->components = components;
        }
        ~MemoryVertexArray() override
        {
            if (bank != nullptr) bank->Release();
        }
        // The new array arrives with a bank of its own, so that one is released before the pointer
        // is replaced; otherwise it would leak. The driver is passed on by hand because the
        // constructor doesn't set it. The upload count isn't copied and starts at 0.
        VertexArray* Copy() override
        {
            MemoryVertexArray* copy = new MemoryVertexArray(attribute, type, components);
            copy->bank->Release();
            copy->bank = bank->Copy();
            copy->driver = driver;
            return copy;
        }
        void Upload() override
        {
            // Counts the call even when nothing was modified, so a test can see a needless upload.
            ++uploads;
            modified = false;
        }
        void Invalidate() override { modified = true; }
        void Enable() override {}
        void Disable() override {}

        int uploads = 0;
    };

    class MemoryIndiceArray : public IndiceArray
    {
    public:
        ~MemoryIndiceArray() override
        {
            if (bank != nullptr) bank->Release();
        }
        IndiceArray* Copy() override
        {
            MemoryIndiceArray* copy = new MemoryIndiceArray();
            copy->bank->Release();
            copy->bank = bank->Copy();
            copy->driver = driver;
            return copy;
        }
        void Upload() override { modified = false; }
        void Invalidate() override { modified = true; }
        void Enable() override {}
        void Disable() override {}
    };

    class TestSurface : public Surface
    {
    public:
        Surface* Copy() override
        {
            TestSurface* copy = new TestSurface();
            // The driver is set before CopyTo fills in the contents, so it is already there during
            // the copy. The draw count stays with the original; the copy starts at 0.
            copy->driver = driver;
            CopyTo(copy);
            return copy;
        }
        void Draw(int) override { ++draws; }

        int draws = 0;
    };

    // Becomes the current driver while it lives (the previous one returns).
    class SurfaceTestDriver : public GraphicsDriver
    {
    public:
        SurfaceTestDriver() : previous(nullptr)
        {
            shaderversion = 400;
        }
        ~SurfaceTestDriver() override {}

        // Construct after saving the driver that was current.
        static SurfaceTestDriver* Install()
        {
            // The earlier driver is read first, so the right one is kept whatever constructing the
            // new driver does to the current one. It may be null.
            GraphicsDriver* before = GraphicsDriver::Peek();
            SurfaceTestDriver* driver = new SurfaceTestDriver();
            driver->previous = before;
            GraphicsDriver::SetCurrent(driver);
            return driver;
        }
        // Puts back the driver Install saved. It doesn't itself release this one, whose pointer
        // the caller of Install still has. As the saved pointer is cleared, a second call would
        // set the current driver to null.
        void Uninstall()
        {
            GraphicsDriver::SetCurrent(previous);
            previous = nullptr;
        }

        Surface* CreateSurface() override { return new TestSurface(); }
        VertexArray* CreateVertexArray(int attribute, int type, int components) override
        {
            VertexArray* array = new MemoryVertexArray(attribute, type, components);
            array->driver = this;
            return array;
        }
        IndiceArray* CreateIndiceArray(int, int) override
        {
            // Both arguments are ignored: the array is made the same way whatever is asked for.
            IndiceArray* array = new MemoryIndiceArray();
            array->driver = this;
            return array;
        }

        // From here on the creators return null, the limits are 0 and drawing does nothing. Code
        // run on this driver must therefore do without materials, shaders and textures.
        Uniform* CreateUniform() override { return nullptr; }
        PointLight* CreatePointLight() override { return nullptr; }
        SpotLight* CreateSpotLight() override { return nullptr; }
        DirectionalLight* CreateDirectionalLight() override { return nullptr; }
        bool Initialize() override { return true; }
        void ClearShaderCache() override {}
        bool IsCapable() override { return true; }
        int GetMaxColorAttachments() override { return 0; }
        int GetMaxTextureUnits() override { return 0; }
        int GetMaxContextSamples() override { return 0; }
        int GetMaxSamples() override { return 0; }
        void SetScissor(int, int, int, int) override {}
        Material* GetDefaultMaterial() override { return nullptr; }
        Shader* GetDefaultShader(int) override { return nullptr; }
        int DetectVendor() override { return 0; }
        std::string GetDeviceName() override { return "memory"; }
        Texture* CreateTexture(int, int, int, int, int) override { return nullptr; }
        Texture* CreateTexture() override { return nullptr; }
        Context* CreateContext(Window*, int) override { return nullptr; }
        Shader* CreateShader() override { return nullptr; }
        void EnableBuffer(Buffer*) override {}
        Camera* CreateCamera(Entity*) override { return nullptr; }
        Material* CreateMaterial() override { return nullptr; }
        Buffer* CreateBuffer(int, int, int, int, int) override { return nullptr; }
        OcclusionQuery* CreateOcclusionQuery() override { return nullptr; }
        void DrawRects(const Vec4*, const Vec4*, int) override {}
        void DrawRect(float, float, float, float, int) override {}
        void BeginText(float, float, int) override {}
        void EndText() override {}
        void DrawGlyph(float, float, float, float, const Vec4&) override {}
        void DrawLine(float, float, float, float, bool) override {}
        void Plot(float, float) override {}
        void DrawImage(Texture*, float, float, float, float) override {}
        void TileImage(Texture*) override {}
        void SetShader(Shader*) override {}

    private:
        // A plain pointer with no reference added here, so the earlier driver must stay alive
        // until Uninstall.
        GraphicsDriver* previous;
    };
}
