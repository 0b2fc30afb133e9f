/*
 * Runs the vegetation passes of a camera or a shadow light over the layers of its world's terrain.
 * Every pass finds the terrain the same way and does nothing without one, then hands the layers
 * that qualify to their own cull, render or shape drawing. Matching cull and render passes choose
 * layers by the same test, so what is drawn is what was culled for that view.
 */
#include "entities/camera.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // Accepts null, so callers can pass the result of a failed cast straight in. A world
        // without a terrain also gives null.
        Terrain* WorldTerrain(Camera* camera)
        {
            if (camera == nullptr || camera->world == nullptr) return nullptr;
            return dynamic_cast<Terrain*>(camera->world->terrain);
        }

        // A water reflection shows only the layers that cast shadows.
        bool DrawnBy(Camera* camera, VegetationLayer* layer)
        {
            return layer != nullptr && (!camera->reflection || layer->GetShadowMode() != 0);
        }
    }

    void TerrainLink::CullVegetation(Entity* entity)
    {
        Camera* camera = dynamic_cast<Camera*>(entity);
        Terrain* terrain = WorldTerrain(camera);
        if (terrain == nullptr) return;
        // The ordinal selects the layer's bit in the vegetation masks, so it
        // is the layer's place in the list even when a reflection passes
        // over some layers.
        const int count = int(terrain->vegetationLayers.size());
        for (int n = 0; n < count; ++n)
        {
            VegetationLayer* layer = terrain->vegetationLayers[size_t(n)];
            // With layers 0, 1 and 2 and layer 1 skipped, layer 2 is still culled as 2.
            if (DrawnBy(camera, layer)) layer->Cull(camera, n);
        }
    }

    void TerrainLink::RenderVegetation(Entity* entity)
    {
        Camera* camera = dynamic_cast<Camera*>(entity);
        Terrain* terrain = WorldTerrain(camera);
        if (terrain == nullptr) return;
        for (VegetationLayer* layer : terrain->vegetationLayers)
            if (DrawnBy(camera, layer)) layer->Render(camera);
    }

    // Shapes are drawn for every layer present, including those a reflection leaves out of the
    // other passes.
    void TerrainLink::DrawVegetationShapes(Entity* entity)
    {
        Camera* camera = dynamic_cast<Camera*>(entity);
        Terrain* terrain = WorldTerrain(camera);
        if (terrain == nullptr) return;
        for (VegetationLayer* layer : terrain->vegetationLayers)
            if (layer != nullptr) layer->DrawShape(camera);
    }

    void TerrainLink::RenderVegetationShadows(Entity* entity, int mask)
    {
        // A light is handled as a camera here; an entity that is not one casts to null and the
        // pass ends.
        Camera* light = dynamic_cast<Camera*>(entity);
        Terrain* terrain = WorldTerrain(light);
        if (terrain == nullptr) return;
        // One shared bit between the layer's shadow mode and the mask is enough: mode 3 passes
        // mask 2, mode 1 does not.
        for (VegetationLayer* layer : terrain->vegetationLayers)
            if (layer != nullptr && (layer->GetShadowMode() & mask) != 0) layer->Render(light);
    }

    void TerrainLink::CullVegetationShadows(Entity* entity, int mask)
    {
        Camera* light = dynamic_cast<Camera*>(entity);
        Terrain* terrain = WorldTerrain(light);
        if (terrain == nullptr) return;
        const int count = int(terrain->vegetationLayers.size());
        for (int n = 0; n < count; ++n)
        {
            VegetationLayer* layer = terrain->vegetationLayers[size_t(n)];
            // The ordinal is again the place in the full list, so skipped layers do not shift the
            // numbers of later ones.
            if (layer != nullptr && (layer->GetShadowMode() & mask) != 0) layer->Cull(light, n);
        }
    }
}
