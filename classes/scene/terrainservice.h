#pragma once

#include <memory>
#include <vector>

#include "math/mat4.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    class AABB;
    class Entity;
    class PickInfo;
    class Surface;
    class Vec3;

    // What a world and its cameras ask of the terrain layer. Until the terrain
    // layer installs its own, a terrain is never hit, no camera keeps a
    // terrain cache and no camera has a water plane.
    class TerrainService
    {
    public:
        virtual ~TerrainService() = default;

        // The terrain and then its vegetation layers, picked along p0-p1;
        // moved tells whether a layer hit moved the end of the segment.
        virtual bool PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius,
                                 bool closest, int collisiontype, bool& moved) { return false; }
        // Once per camera and frame, while the camera's world has a terrain:
        // makes the camera's terrain cache when it textures and has none, and
        // runs the terrain's pass for it. False when nothing was done, and the
        // camera then lets its cache go.
        virtual bool UpdateTerrainCache(Entity* camera) { return false; }
        // The camera's water plane, made when it has none (the camera holds
        // the one reference); null when there is none to make.
        virtual Entity* RequireWaterPlane(Entity* camera) { return nullptr; }
        // The vegetation layers of the camera's world terrain, each culled
        // for the camera (before the scene is drawn) and later drawn for it
        // with the counts of that cull.
        virtual void CullVegetation(Entity* camera) {}
        virtual void RenderVegetation(Entity* camera) {}
        // The physics debug view: each layer's collision shape, queued for
        // the camera's batches.
        virtual void DrawVegetationShapes(Entity* camera) {}
        // A directional light's shadow stages: the layers whose shadow mode
        // shares a bit with mask, culled in each stage's view and then drawn
        // for that stage.
        virtual void RenderVegetationShadows(Entity* light, int mask) {}
        virtual void CullVegetationShadows(Entity* light, int mask) {}

        // ---- navigation geometry ----
        // The obstacles of one vegetation layer: its collision as triangles
        // and where its instances stand.
        struct VegetationObstacles
        {
            std::shared_ptr<const ShapeGeometry> triangles;
            std::vector<Mat4> matrices;
        };
        // The ground of a terrain patch over the box (world space) as
        // triangles; null when there is none. Plain data: a world without a
        // graphics driver builds on it as well.
        virtual std::shared_ptr<const ShapeGeometry> BuildPatchTriangles(Entity* patch, const AABB& box)
        {
            return nullptr;
        }
        // Appends, for each vegetation layer of the terrain that collides,
        // its instances whose bounds reach the box.
        virtual void GatherVegetationObstacles(Entity* terrain, const AABB& box, std::vector<VegetationObstacles>& out) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(TerrainService* service);
        static TerrainService* GetCurrent();
    };
}
