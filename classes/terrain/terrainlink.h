#pragma once

#include "scene/terrainservice.h"

namespace Orvane
{
    // The terrain layer behind the world's terrain service: terrain picks, the
    // cameras' terrain caches and their water planes.
    class TerrainLink : public TerrainService
    {
    public:
        bool PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                         int collisiontype, bool& moved) override;
        bool UpdateTerrainCache(Entity* camera) override;
        Entity* RequireWaterPlane(Entity* camera) override;
        // The vegetation layers' cull and render passes
        // (terrainlinkvegetation.cpp).
        void CullVegetation(Entity* camera) override;
        void RenderVegetation(Entity* camera) override;
        void DrawVegetationShapes(Entity* camera) override;
        void RenderVegetationShadows(Entity* light, int mask) override;
        void CullVegetationShadows(Entity* light, int mask) override;
        // What navigation builds on (terrainlinknavigation.cpp).
        std::shared_ptr<const ShapeGeometry> BuildPatchTriangles(Entity* patch, const AABB& box) override;
        void GatherVegetationObstacles(Entity* terrain, const AABB& box,
                                       std::vector<VegetationObstacles>& out) override;

        // Makes this layer the world's terrain service; safe to repeat.
        static void Install();
    };
}
