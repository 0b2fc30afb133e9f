/*
 * Makes the driver's shared shaders and small meshes on first request, keeps them for later calls
 * and releases them together with its default materials. The shader getters go through
 * LoadEngineShader, which remembers failed files so that repeated requests do not load a broken
 * one again and again. The driver holds the references, so callers only borrow what the getters
 * return. ReleaseOwned runs ReleaseResources first and then drops the rest; released fields become
 * null, so a getter called afterwards makes its object anew.
 */
#include "graphics/graphicsdriver.h"

#include "filesystem/filesystem.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"

namespace Orvane
{
    void GraphicsDriver::ReleaseResources()
    {
        // The renderer objects and the counted current font join this when
        // the renderer and the text drawing fill them; nothing sets them yet.
        reserved[0] = nullptr;
        reserved[1] = nullptr;
        // Released rather than deleted: a script may still hold one of them.
        for (Shader*& shader : builtinshaders)
        {
            if (shader != nullptr) shader->Release();
            shader = nullptr;
        }
        if (imagemultisampleshader != nullptr) imagemultisampleshader->Release();
        imagemultisampleshader = nullptr;
        for (Surface** surface : {&gridlinemesh, &linesurface, &pointsurface})
        {
            if (*surface != nullptr) (*surface)->Release();
            *surface = nullptr;
        }
    }

    namespace
    {
        // A white mesh of the given vertices along x, drawn in order with
        // the draw mode; null when the driver makes no surfaces.
        Surface* MakeStrip(GraphicsDriver* driver, const float* xs, int count, int drawmode)
        {
            Surface* surface = driver->CreateSurface();
            if (surface == nullptr) return nullptr;
            surface->driver = driver;
            surface->drawmode = drawmode;
            // Only x differs between the vertices; the four closing ones are the colour.
            for (int i = 0; i < count; ++i) surface->AddVertex(xs[i], 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            surface->Upload();
            return surface;
        }
    }

    Surface* GraphicsDriver::GetGridLineMesh()
    {
        if (gridlinemesh != nullptr) return gridlinemesh;
        const float ends[2] = {0.0f, 1.0f};
        gridlinemesh = MakeStrip(this, ends, 2, Surface::Lines);
        if (gridlinemesh == nullptr) return nullptr;
        gridlinemesh->AddIndice(0);
        gridlinemesh->AddIndice(1);
        // The indices were added after MakeStrip's own upload, so the mesh is uploaded once more.
        gridlinemesh->Upload();
        return gridlinemesh;
    }

    Surface* GraphicsDriver::GetLineSurface()
    {
        const float corners[2] = {0.0f, 1.0f};
        // A null from MakeStrip stays in the field, so the next call tries again.
        if (linesurface == nullptr) linesurface = MakeStrip(this, corners, 2, Surface::Lines);
        return linesurface;
    }

    Surface* GraphicsDriver::GetPointSurface()
    {
        const float corner = 0.0f;
        if (pointsurface == nullptr) pointsurface = MakeStrip(this, &corner, 1, Surface::Points);
        return pointsurface;
    }

    void GraphicsDriver::ReleaseOwned()
    {
        ReleaseResources();
        // The arrays become plain pointers in this list, so their length of two is written out in
        // the loop; it must agree with the 0 to 1 range in GetShadowShader.
        for (Shader** list : {defaultshaders, shadowshaders})
        {
            for (int i = 0; i < 2; ++i)
            {
                if (list[i] != nullptr) list[i]->Release();
                list[i] = nullptr;
            }
        }
        for (Material** material : {&defaultmaterial, &plainmaterial, &drawingmaterial})
        {
            if (*material != nullptr) (*material)->Release();
            *material = nullptr;
        }
    }

    std::string GraphicsDriver::GetBuiltinShaderPath(int slot)
    {
        switch (slot)
        {
            case TextShader: return "./Shaders/Drawing/drawtext.shader";
            case LCDTextShader: return "./Shaders/Drawing/drawlcdtext.shader";
            case PrimitiveShader: return "./Shaders/Drawing/drawprimitive.shader";
            case OcclusionQueryShader: return "./Shaders/Misc/occlusionquery.shader";
            case ImageShader: return "./Shaders/Drawing/drawimage.shader";
            case ImageCubemapShader: return "./Shaders/Drawing/drawimagecubemap.shader";
            case WireframeShader: return "Shaders/Editor/wireframe.shader";
            case SolidShader: return "Shaders/Editor/solid.shader";
            case TexturedShader: return "Shaders/Editor/textured.shader";
            case GridShader: return "Shaders/Editor/grid.shader";
            case ImageVolumeShader: return "./Shaders/Drawing/drawimagevolume.shader";
            // An empty path tells GetBuiltinShader that the slot has no file.
            default: return "";
        }
    }

    Shader* GraphicsDriver::GetBuiltinShader(int slot)
    {
        if (slot < 0 || slot >= BuiltinShaderCount) return nullptr;
        if (builtinshaders[slot] != nullptr) return builtinshaders[slot];
        const std::string path = GetBuiltinShaderPath(slot);
        if (path.empty()) return nullptr;
        // A failed load stores null, so a later call comes back here; LoadEngineShader then gives
        // up early unless the file has changed.
        builtinshaders[slot] = LoadEngineShader(path);
        return builtinshaders[slot];
    }

    Shader* GraphicsDriver::GetImageMultisampleShader()
    {
        if (imagemultisampleshader == nullptr) imagemultisampleshader = LoadEngineShader("./Shaders/Drawing/drawimagemsaa.shader");
        return imagemultisampleshader;
    }

    Shader* GraphicsDriver::LoadEngineShader(const std::string& path, const std::string& prefix)
    {
        if (path.empty()) return nullptr;
        // The prefix is part of the key because a file can fail with one prefix and load with
        // another.
        const std::string key = Asset::MakeKey(path, 0) + "|" + prefix;
        // The file's state is taken before the load. Should the file be rewritten meanwhile, the
        // older state is recorded, and the next call sees a difference and tries again.
        FailedShaderFile now;
        now.type = FileSystem::GetFileType(path);
        now.size = FileSystem::GetFileSize(path);
        now.time = FileSystem::GetFileTime(path);
        auto failed = failedshaderfiles.find(key);
        // The load is skipped only while the file looks as it did at its last failure. A file that
        // failed at 900 bytes and is then saved at 950 is loaded again.
        if (failed != failedshaderfiles.end() && failed->second == now) return nullptr;
        Shader* shader = Shader::Load(path, 0, prefix);
        if (shader == nullptr)
            failedshaderfiles[key] = now;
        else if (failed != failedshaderfiles.end())
            failedshaderfiles.erase(failed);
        return shader;
    }

    Shader* GraphicsDriver::GetShadowShader(int index)
    {
        if (index < 0 || index > 1) return nullptr;
        if (shadowshaders[index] != nullptr) return shadowshaders[index];
        shadowshaders[index] = LoadEngineShader(index == 0 ? "Shaders/Model/Shadow/shadow.shader" : "Shaders/Model/Shadow/shadow+animation.shader");
        return shadowshaders[index];
    }
}
