/*
 * Builds, rescales and tears down a world's landscape. Create claims the world's terrain slot, has
 * the constructor make the shared meshes and empty materials, then adds the height field, textures
 * and patch grid. The samples live in the physics shape where there is one, so UpdateShape, run at
 * creation and after a rescale, moves them to the new shape before the old one goes. The
 * destructor cuts the back-pointers of layers and patches before it lets them go.
 */
#include "terrain/terrain.h"

#include <cmath>

#include "core/bank.h"
#include "core/system.h"
#include "entities/camera.h"
#include "graphics/buffer.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/world.h"
#include "terrain/terraincache.h"
#include "terrain/terrainpatch.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // Indexed by material slot. Create loads 0 and 4 for every terrain and the rest only for
        // an editable one; RequireShapeShader can load 2 and 3 later.
        const char* const MaterialShaders[Terrain::MaterialCount] = {
            "Shaders/Terrain/terrain.shader", "Shaders/Terrain/textured.shader",
            "Shaders/Terrain/solid.shader",   "Shaders/Terrain/wireframe.shader",
            "Shaders/Terrain/terrain_lowres.shader", "Shaders/Terrain/textured_lowres.shader"};

        // Each accepted size is a multiple of PatchSize, so the patch grid divides evenly: 64
        // gives one patch a side, 8192 gives 128.
        bool ValidResolution(int resolution)
        {
            for (int r = 64; r <= 8192; r *= 2)
                if (resolution == r) return true;
            return false;
        }

        template <class T>
        void ReleaseField(T*& object)
        {
            if (object != nullptr) object->Release();
            object = nullptr;
        }
    }

    Terrain::Terrain()
    {
        pickmode = PolygonPick;
        collisiontype = 2;   // scene
        classid = TerrainClass;
        flatNormalTexture = Texture::Create(64, 64, Texture::RGBA, 0, 1, 0);
        if (flatNormalTexture != nullptr)
        {
            std::vector<unsigned char> texels(64 * 64 * 4);
            for (size_t i = 0; i < texels.size(); i += 4)
            {
                // A flat normal in the usual encoding: 127 of 255 is about one half, read as no
                // tilt in x and y, and 255 is full length along z.
                texels[i] = 127;
                texels[i + 1] = 127;
                texels[i + 2] = 255;
                texels[i + 3] = 255;
            }
            flatNormalTexture->SetPixels(texels.data(), 0, 0, 0);
            flatNormalTexture->BuildMipmaps();
        }
        updateNormalsShader = Shader::Load("Shaders/Terrain/updatenormals.shader");
        clearShader = Shader::Load("Shaders/Terrain/clear.shader");
        clipmapShader = Shader::Load("Shaders/Terrain/clipmap.shader");
        clipmapQuad = Surface::Create();
        if (clipmapQuad != nullptr)
        {
            for (int corner = 0; corner < 4; ++corner)
                clipmapQuad->AddVertex(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            clipmapQuad->AddTriangle(0, 1, 2);
            clipmapQuad->AddTriangle(0, 2, 3);
        }
        // Runs from the last stage down because each size is built from the one after it. With
        // distance 16 and multiplier 2, stage 6 gets 16, stage 5 gets 32 and stage 1 gets 512;
        // stage 0 keeps 0.
        for (int k = StageCount - 1; k >= 1; --k)
            stageSizes[k] = k == StageCount - 1 ? textureStageDistance : stageSizes[k + 1] * textureStageMultiplier;
        for (Material*& material : materials)
        {
            material = Material::Create();
            if (material != nullptr) material->alwaysuseshader = true;
        }
        for (Surface*& surface : lodSurfaces)
        {
            surface = Surface::Create();
            if (surface == nullptr) continue;
            surface->ownerclass = TerrainClass;
            surface->SetMaterial(materials[0]);
        }
        BuildPatchMeshes(lodSurfaces);
    }

    Terrain* Terrain::Create(int resolution, bool editable)
    {
        World* world = World::GetCurrent();
        // The terrain lives in a world's slot: none, or a filled one, refuses.
        if (world == nullptr || world->terrain != nullptr) return nullptr;
        if (!ValidResolution(resolution)) return nullptr;
        // Set again at the end, so that making the normal buffer leaves the caller's render target
        // as it was.
        Buffer* remembered = Buffer::GetCurrent();
        Terrain* terrain = new Terrain();
        world->terrain = terrain;
        terrain->heights = nullptr;
        terrain->resolution = resolution;
        // heights is still null here, so a physics driver gets no samples to copy; without a
        // driver, UpdateShape falls back to resolution² zeros.
        terrain->UpdateShape();
        terrain->heightmap = Texture::Create(resolution, resolution,
                                             editable ? Texture::EditableHeightmap : Texture::Intensity16, 0, 1, 0);
        if (terrain->heightmap != nullptr)
        {
            terrain->heightmap->SetClampMode(true, true, false);
            terrain->heightmap->SetFilter(Texture::Smooth);
        }
        for (int m = 0; m < MaterialCount; ++m)
        {
            const bool always = m == 0 || m == 4;
            if (!always && !editable) continue;
            Shader* shader = Shader::Load(MaterialShaders[m]);
            if (shader == nullptr) continue;
            if (terrain->materials[m] != nullptr) terrain->materials[m]->SetShader(shader, 0);
            shader->Release();
        }
        terrain->normalBuffer = Buffer::Create(resolution, resolution, 1, 0, 0);
        if (terrain->normalBuffer != nullptr)
        {
            // Borrowed from normalBuffer with no reference of its own, which is why the destructor
            // only nulls it.
            terrain->normalmap = terrain->normalBuffer->GetColorTexture(0);
            if (terrain->normalmap != nullptr)
            {
                terrain->normalmap->SetFilter(Texture::Smooth);
                // Far off, a large terrain's normals are seen at a grazing
                // angle over the whole view: a plain filter keeps that cheap.
                terrain->normalmap->anisotropic = false;
            }
        }
        for (int m = 0; m < 5; ++m)
            if (terrain->materials[m] != nullptr && terrain->heightmap != nullptr)
                terrain->materials[m]->SetTexture(terrain->heightmap, 0);
        for (int m = 2; m < 5; ++m)
            if (terrain->materials[m] != nullptr && terrain->normalmap != nullptr)
                terrain->materials[m]->SetTexture(terrain->normalmap, 8);
        const int perside = resolution / PatchSize;
        terrain->patchesPerSide = perside;
        terrain->patches.resize(size_t(perside) * size_t(perside), nullptr);
        // The table is filled x first: patch (i, j) sits at i * perside + j, while samples are
        // stored z first. GetPatchesAtPoint relies on this order.
        for (int i = 0; i < perside; ++i)
        {
            for (int j = 0; j < perside; ++j)
            {
                TerrainPatch* patch = new TerrainPatch();
                terrain->patches[size_t(i * perside + j)] = patch;
                patch->gridX = i;
                patch->gridZ = j;
                patch->terrain = terrain;
                // The patch's lowest x and z corner, with the origin at the grid's centre: at
                // resolution 1024, i = 0 gives -512 and i = 15 gives 960 - 512 = 448.
                patch->offset = Vec3(float(PatchSize * i - resolution / 2), 0.0f, float(PatchSize * j - resolution / 2));
                patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                patch->UpdateOctreeNode(true);
                for (int k = 0; k < LodLevels; ++k)
                {
                    patch->lodSurfaces[k] = terrain->lodSurfaces[k];
                    // Each patch takes its own reference to the shared mesh, so the destructor can
                    // release the terrain's references before the patches go.
                    if (patch->lodSurfaces[k] != nullptr) patch->lodSurfaces[k]->AddRef();
                }
                // Set after the update above, so the next pass over dirty patches measures this
                // one once more.
                patch->aabbDirty = true;
            }
        }
        terrain->SetPosition(0.0f, 0.0f, 0.0f, false);
        Buffer::SetCurrent(remembered);
        return terrain;
    }

    Terrain::~Terrain()
    {
        // The layers outlive the terrain only as script-held husks: they no
        // longer touch its masks or list.
        std::vector<VegetationLayer*> layers;
        // Swapped out first, so a layer that ends during the loop cannot change the list being
        // walked.
        layers.swap(vegetationLayers);
        for (VegetationLayer* layer : layers)
        {
            layer->terrain = nullptr;
            if (layer->GetRefCount() > 0) layer->Release();
        }
        vegetationMapPixels.clear();
        ReleaseField(vegetationMap);
        ReleaseField(flatNormalTexture);
        for (Material*& material : materials) ReleaseField(material);
        ReleaseLayerShaders();
        ReleaseField(updateNormalsShader);
        ReleaseField(clipmapShader);
        ReleaseField(clipmapQuad);
        ReleaseField(clearShader);
        for (Surface*& surface : lodSurfaces) ReleaseField(surface);
        normalmap = nullptr;
        ReleaseField(normalBuffer);
        ReleaseField(heightmap);
        for (int g = 0; g < 4; ++g)
        {
            ReleaseField(alphaBuffers[g]);
            alphaMaps[g] = nullptr;
        }
        if (world != nullptr)
        {
            if (world->terrain == this) world->terrain = nullptr;
            for (Entity* entity : world->cameras)
            {
                Camera* camera = dynamic_cast<Camera*>(entity);
                // The caches hold this terrain's blended layers, so no camera may carry one over
                // to the next terrain.
                if (camera != nullptr) ReleaseField(camera->terraincache);
            }
        }
        // A world that let the terrain go inside a deferred-deletion section
        // has released the patches too; those wait, uncounted, for deletion,
        // and those already ended took themselves out.
        for (TerrainPatch*& patch : patches)
        {
            if (patch == nullptr) continue;
            patch->terrain = nullptr;
            if (patch->GetRefCount() > 0) patch->Release();
            patch = nullptr;
        }
        patches.clear();
        heights = nullptr;
        // Goes after heights is nulled, since that pointer led into this shape's samples.
        ReleaseField(heightfieldShape);
    }

    std::string Terrain::GetClassName() { return "Terrain"; }

    Entity* Terrain::Copy(bool recursive, bool callstart) { return nullptr; }

    Entity* Terrain::Instance(bool recursive, bool callstart) { return nullptr; }

    void Terrain::SetScale(float x, float y, float z)
    {
        // An unchanged scale leaves here because the rest is costly: UpdateShape builds a whole
        // new height field, 67,108,864 samples at resolution 8192. A NaN factor equals nothing, so
        // it goes on to the range check.
        if (x == scale.x && y == scale.y && z == scale.z) return;
        // The scale stretches the samples into the physics library's height
        // field and the navigation builder's triangles, as a scene's does: a
        // factor that is no number or far past any world is refused there
        // and here.
        const float factors[3] = {x, y, z};
        if (!Shape::InRange(factors, 3))
        {
            System::Print("Error: Terrain scale out of range.");
            return;
        }
        // Comes before UpdateShape, which reads the new scale from the entity.
        Entity::SetScale(x, y, z);
        InvalidateClipmaps();
        UpdateShape();
        // A layer's collision box spans the terrain's extent and height.
        for (VegetationLayer* layer : vegetationLayers)
            if (layer != nullptr && layer->Entity::shape != nullptr) layer->BuildShape(false, true);
    }

    // Does nothing for other slots, for a slot without a material, or once a shader is there, so
    // repeated calls cost little.
    void Terrain::RequireShapeShader(int m)
    {
        if ((m != 2 && m != 3) || materials[m] == nullptr || materials[m]->GetShader(0) != nullptr) return;
        Shader* shader = Shader::Load(MaterialShaders[m]);
        if (shader == nullptr) return;
        materials[m]->SetShader(shader, 0);
        shader->Release();
        if (heightmap != nullptr) materials[m]->SetTexture(heightmap, 0);
    }

    // Passes the current samples to a new height field and then points heights into it, so a
    // pointer to the samples taken earlier must not be used afterwards. When no height field can
    // be had, the terrain uses ownHeights instead.
    void Terrain::UpdateShape()
    {
        const size_t count = size_t(resolution) * size_t(resolution);
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        Shape* made =
            driver != nullptr ? driver->HeightfieldShape(resolution, heights, scale.x, scale.y, scale.z, 0) : nullptr;
        uint16_t* samples = made != nullptr ? made->GetHeightfieldData(0) : nullptr;
        if (samples == nullptr)
        {
            if (made != nullptr) made->Release();
            // Zeroed only when the size is wrong: a later call that again finds no height field
            // keeps the samples already here.
            if (ownHeights.size() != count) ownHeights.assign(count, 0);
            heights = ownHeights.data();
            return;
        }
        // The new shape holds a copy of the samples before the old one, with
        // the old samples, goes.
        SetShape(made);
        if (heightfieldShape != nullptr) heightfieldShape->Release();
        heightfieldShape = made;
        heights = samples;
        // Emptied only once heights points into the new shape, as this can be the memory the
        // samples were just copied from.
        ownHeights.clear();
    }

    // The terrain itself takes the world's bounds, whatever its size or scale. The patches have
    // boxes of their own, so a global update is passed on to each of them.
    void Terrain::UpdateAABB(int flags)
    {
        const AABB whole = world != nullptr ? world->bounds : AABB();
        if (flags & LocalAABB) localaabb = whole;
        if (flags & GlobalAABB)
        {
            aabb = whole;
            for (TerrainPatch* patch : patches)
            {
                if (patch == nullptr) continue;
                patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                patch->UpdateOctreeNode(false);
            }
        }
        const int rest = flags & ~(LocalAABB | GlobalAABB);
        if (rest != 0) Entity::UpdateAABB(rest);
    }

    // Only sets flags and draws nothing. A camera without a cache is skipped.
    void Terrain::InvalidateClipmaps()
    {
        if (world == nullptr) return;
        for (Entity* entity : world->cameras)
        {
            Camera* camera = dynamic_cast<Camera*>(entity);
            TerrainCache* cache = camera != nullptr ? dynamic_cast<TerrainCache*>(camera->terraincache) : nullptr;
            if (cache != nullptr) cache->Invalidate();
        }
    }
}
