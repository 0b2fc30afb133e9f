#pragma once

#include <vector>

#include "core/object.h"
#include "math/ivec2.h"
#include "math/vec2.h"

namespace Orvane
{
    class Buffer;
    class Terrain;

    // One camera's clipmap levels of the terrain's layers: level 0 covers the
    // whole terrain (one buffer per world, shared by every cache), levels 1 up
    // ever smaller squares around the camera. Each level buffer holds a colour
    // and a normal texture. The camera owns its cache.
    class TerrainCache : public Object
    {
    public:
        std::vector<Buffer*> levelBuffers;
        Vec2 cameraPosition = Vec2(0.0f, 0.0f);
        iVec2 levelOrigins[8];
        std::vector<bool> levelDirty;
        std::vector<bool> levelRendered;
        // How often each level was rendered, for the statistics.
        std::vector<int> levelRenderCount;

        // size × size textures per level; smoothattachments of the two
        // attachments are filtered smoothly.
        TerrainCache(int size, int levelcount, int smoothattachments, Terrain* terrain);
        ~TerrainCache() override;

        std::string GetClassName() override;
        int CountLevels() const { return int(levelBuffers.size()); }
        // Every level must be rendered again.
        void Invalidate();
    };
}
