/*
 * Gives one grid square of a terrain its bounds and queues it for drawing. UpdateAABB measures the
 * height samples under the square, and the resulting world box feeds GetLevelOfDetail, which turns
 * camera distance or zoom into a mesh index for Draw. The meshes and materials Draw uses are read
 * from the terrain and shared, so what it sets on a surface holds for other patches too. Bounds
 * must be current before drawing, since distance is measured to the centre of aabb.
 */
#include "terrain/terrainpatch.h"

#include <algorithm>

#include "entities/camera.h"
#include "graphics/batch.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/octreenode.h"
#include "terrain/terrain.h"

namespace Orvane
{
    TerrainPatch::TerrainPatch()
    {
        classid = TerrainPatchClass;
        navigationmode = true;
        renderable = true;
        AddRenderableCount(1);
    }

    TerrainPatch::~TerrainPatch()
    {
        // A world's clear gives back every reference, its terrain's to this
        // patch too, and may end the patch first: the terrain goes on without it.
        if (terrain != nullptr)
        {
            // Slots run along z first: with 16 patches per side, gridX 2 and gridZ 3 give slot 35.
            // The slot is emptied only if it still holds this patch.
            const size_t at = size_t(gridX) * size_t(terrain->patchesPerSide) + size_t(gridZ);
            if (at < terrain->patches.size() && terrain->patches[at] == this) terrain->patches[at] = nullptr;
            terrain = nullptr;
        }
        for (Surface*& surface : lodSurfaces)
        {
            if (surface != nullptr) surface->Release();
            surface = nullptr;
        }
    }

    Entity* TerrainPatch::Copy(bool recursive, bool callstart) { return nullptr; }

    Entity* TerrainPatch::Instance(bool recursive, bool callstart) { return nullptr; }

    void TerrainPatch::UpdateAABB(int flags)
    {
        // Each bit handled here is struck off, so the base class gets only the rest and does not
        // redo these bounds.
        int remaining = flags;
        if (terrain == nullptr) return Entity::UpdateAABB(flags);
        if (flags & LocalAABB)
        {
            aabbDirty = false;
            const Terrain* t = terrain;
            // The grid is centred on the origin: resolution 1024, patchSize 64 and gridX 3 give x
            // from -512 + 192 = -320 to -256.
            const float half = float(t->resolution / 2);
            localaabb.min.x = -half + float(gridX * t->patchSize);
            localaabb.max.x = localaabb.min.x + float(t->patchSize);
            localaabb.min.z = -half + float(gridZ * t->patchSize);
            localaabb.max.z = localaabb.min.z + float(t->patchSize);
            // The far row and column belong to the neighbours' bounds.
            uint16_t low = 65535, high = 0;
            // Without heights both limits end at 0 and the box is flat; the starting values would
            // otherwise leave it upside down.
            if (t->heights != nullptr)
            {
                for (int b = 0; b < t->patchSize; ++b)
                {
                    const uint16_t* row = t->heights + size_t(gridZ * t->patchSize + b) * size_t(t->resolution) +
                                          size_t(gridX * t->patchSize);
                    const auto range = std::minmax_element(row, row + t->patchSize);
                    low = std::min(low, *range.first);
                    high = std::max(high, *range.second);
                }
            }
            else
                low = 0;
            localaabb.min.y = float(low) / 65535.0f;
            localaabb.max.y = float(high) / 65535.0f;
            localaabb.Update();
            remaining &= ~LocalAABB;
        }
        if (flags & GlobalAABB)
        {
            // The local box is in terrain space with heights from 0 to 1, so it must be renewed
            // before this step when both flags are set.
            aabb = Transform::AABB(localaabb, terrain, nullptr);
            remaining &= ~GlobalAABB;
            UpdateNavigation();
        }
        if (flags & RecursiveAABB)
        {
            recursiveaabb = aabb;
            recursiveaabbdirty = false;
            if (octreenode != nullptr) octreenode->InvalidatePickIndex();
            remaining &= ~RecursiveAABB;
        }
        if (remaining != 0) Entity::UpdateAABB(remaining);
    }

    int TerrainPatch::GetLevelOfDetail(Entity* cameraentity)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera == nullptr || terrain == nullptr) return 0;
        const float sx = terrain->scale.x;
        float f;
        if (camera->projectionmode == Camera::Perspective)
        {
            const float d = camera->GetPosition(true).DistanceToPoint(aabb.center);
            // Times 5 below, this is one level per 128 scaled units: at scale 1 a distance of 300
            // gives 2.34, so level 2.
            f = d / (sx * 128.0f * 5.0f);
        }
        else
            f = Math::Clamp(1.0f - camera->GetZoom() / 10.0f, 0.0f, 1.0f);
        // The level indexes the five shared meshes: a distance that is no
        // number or beyond counting (a scale of 0 or NaN, a camera very far
        // off) takes the coarsest mesh, and a negative scale the finest.
        const float level = Math::Round(f * 5.0f);
        // The negated test is true for NaN as well, and it must come first, or the next line would
        // send NaN to level 0.
        if (!(level < 4.0f)) return 4;
        if (!(level > 0.0f)) return 0;
        return int(level);
    }

    void TerrainPatch::Draw(Entity* cameraentity, bool recursive, bool passflag)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera == nullptr || terrain == nullptr) return;
        Terrain* t = terrain;
        const Vec3 s = t->scale;
        Mat4 placed;
        placed[0] = Vec4(s.x, 0.0f, 0.0f, 0.0f);
        placed[1] = Vec4(0.0f, s.y, 0.0f, 0.0f);
        placed[2] = Vec4(0.0f, 0.0f, s.z, 0.0f);
        // The offset is in unscaled units: -320 at scale.x 2 moves the mesh to x = -640.
        placed[3] = Vec4(offset.x * s.x, 0.0f, offset.z * s.z, 1.0f);
        mat = placed;
        const Vec4 instancecolor = color[2];
        Surface* surface = t->lodSurfaces[GetLevelOfDetail(camera)];
        if (surface == nullptr) return;
        Material* chosen = nullptr;
        // A camera that draws no textures has had no clipmap made for it: its
        // textured modes draw the shape, as the terrain's pass chose.
        Material* shape = t->materials[camera->drawmode == 2 ? 3 : 2];
        const bool textured = camera->texturemode != 0;
        switch (camera->rendermode)
        {
        case 3: chosen = textured ? t->materials[camera->reflection ? 4 : 0] : shape; break;
        case 2: chosen = textured ? t->materials[camera->reflection ? 5 : 1] : shape; break;
        case 1: chosen = t->materials[2]; break;
        case 0: chosen = t->materials[3]; break;
        default: chosen = surface->material; break;
        }
        // The surface is shared between patches, so its material is replaced only when this
        // camera's choice differs.
        if (chosen != surface->material) surface->SetMaterial(chosen);
        if (chosen != nullptr && chosen->GetShader(0) != nullptr)
            chosen->GetShader(0)->SetFloat("terrainsize", float(t->resolution) * s.x);
        Batch* batch = surface->batches[camera->shadowcamera ? 1 : 0];
        if (batch != nullptr) batch->AddInstance(camera, placed, instancecolor, nullptr);
    }
}
