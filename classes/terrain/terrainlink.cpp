#include "terrain/terrainlink.h"

#include <algorithm>

#include "core/keepalive.h"
#include "entities/camera.h"
#include "graphics/graphicsdriver.h"
#include "scene/pickinfo.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terraincache.h"
#include "terrain/vegetationlayer.h"
#include "terrain/waterplane.h"

namespace Orvane
{
    namespace
    {
        // Clipmap texture size by the world's terrain quality.
        int CacheSize(int quality)
        {
            switch (quality)
            {
            case 0: return 1024;
            case 1: return 2048;
            case 2: return 4096;
            case 3: return 8192;
            default: return 2048;
            }
        }
    }

    bool TerrainLink::PickTerrain(Entity* entity, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius,
                                  bool closest, int collisiontype, bool& moved)
    {
        moved = false;
        Terrain* terrain = dynamic_cast<Terrain*>(entity);
        if (terrain == nullptr) return false;
        bool hit = terrain->Pick(p0, p1, info, radius, closest, false, collisiontype);
        if (hit && !closest) return true;
        // Each layer only looks up to the nearest hit found so far.
        for (VegetationLayer* layer : terrain->vegetationLayers)
        {
            if (info == nullptr) break;
            const Vec3 end = hit ? info->position : p1;
            if (!layer->Pick(p0, end, info, radius, closest, false, collisiontype)) continue;
            hit = true;
            moved = true;
            if (!closest) return true;
        }
        return hit;
    }

    bool TerrainLink::UpdateTerrainCache(Entity* entity)
    {
        Camera* camera = dynamic_cast<Camera*>(entity);
        if (camera == nullptr || camera->world == nullptr) return false;
        Terrain* terrain = dynamic_cast<Terrain*>(camera->world->terrain);
        if (terrain == nullptr) return false;
        // A camera that draws no textures needs no clipmap, but the heights
        // and normals its picture is shaped by still come from the pass.
        if (camera->texturemode == 0 && camera->terraincache != nullptr)
        {
            // Made while the mode was on: the memory goes with the mode.
            camera->terraincache->Release();
            camera->terraincache = nullptr;
        }
        if (camera->terraincache == nullptr && camera->texturemode != 0)
        {
            const bool reflection = camera->reflection;
            const int size = reflection ? 1024 : CacheSize(camera->world->terrainquality);
            const int levels = reflection ? 1 : Terrain::StageCount;
            GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
            const int smooth = graphics != nullptr ? std::min(graphics->GetMaxColorAttachments(), 2) : 2;
            camera->terraincache = new TerrainCache(size, levels, smooth, terrain);
        }
        // A billboard build renders a world of its own, whose scripts may let
        // go of the terrain or of any layer: the terrain and the layer built
        // are held, and the list is read afresh at each step (a copy of it
        // would keep layers already gone). Nothing is copied per frame.
        KeepAlive holdterrain(terrain);
        for (size_t i = 0; i < terrain->vegetationLayers.size(); ++i)
        {
            VegetationLayer* layer = terrain->vegetationLayers[i];
            if (layer == nullptr || !layer->billboardsPending) continue;
            KeepAlive holdlayer(layer);
            layer->PrepareBillboards();
        }
        terrain->Render(camera);
        return true;
    }

    Entity* TerrainLink::RequireWaterPlane(Entity* entity)
    {
        Camera* camera = dynamic_cast<Camera*>(entity);
        if (camera == nullptr) return nullptr;
        WaterPlane* plane = dynamic_cast<WaterPlane*>(camera->waterobject);
        if (plane != nullptr) return plane;
        if (camera->waterobject != nullptr) return nullptr;
        plane = WaterPlane::Create(camera);
        camera->waterobject = plane;
        return plane;
    }

    void TerrainLink::Install()
    {
        static TerrainLink link;
        TerrainService::SetCurrent(&link);
    }
}
