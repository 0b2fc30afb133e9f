#pragma once

#include "math/vec3.h"
#include "scene/entity.h"

namespace Orvane
{
    class Surface;
    class Terrain;

    // One 64 × 64-cell square of a terrain. It has no geometry of its own: it
    // draws one of the terrain's five shared meshes, chosen by its distance to
    // the camera, placed by the terrain's scale and its own offset. Its bounds
    // follow the heights it covers, so the octree and the view test treat it
    // like any other entity. Only the terrain makes and releases patches.
    class TerrainPatch : public Entity
    {
    public:
        int gridX = 0;
        int gridZ = 0;
        Terrain* terrain = nullptr;   // the owner, not counted
        Vec3 offset;                  // the patch's corner in terrain units
        bool aabbDirty = true;
        Surface* lodSurfaces[5] = {};

        TerrainPatch();
        ~TerrainPatch() override;

        void UpdateAABB(int flags) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void Draw(Entity* camera, bool recursive, bool passflag) override;

        // The level of detail a camera draws this patch with (0 to 4).
        int GetLevelOfDetail(Entity* camera);
    };
}
