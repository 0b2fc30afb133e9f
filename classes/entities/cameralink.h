#pragma once

#include "graphics/batch.h"
#include "scene/octree.h"

namespace Orvane
{
    // The real cameras behind the questions the octree walk, the world's
    // render walk and instanced batches ask of "a camera". An entity that is
    // not a Camera gets the answers of a world without cameras.
    class CameraLink : public CameraAccess, public BatchCameraAccess
    {
    public:
        // Puts the link in place of the built-in defaults; a stand-in that a
        // test installed is left alone. Every new camera calls it.
        static void Install();

        // ---- CameraAccess ----
        Entity* GetReferenceCamera(Entity* camera) override;
        int GetProjectionMode(Entity* camera) override;
        float GetNearRange(Entity* camera) override;
        float GetFarRange(Entity* camera) override;
        bool FrustumIntersects(Entity* camera, const AABB& box) override;
        bool CullsEntity(Entity* camera, Entity* entity) override;
        void CountVisitedNode(Entity* camera) override;
        bool GetDebugEntityBoxesMode(Entity* camera) override;
        int GetFrameNumber(Entity* camera) override;
        void DrawAABB(Entity* camera, const AABB& box) override;
        void DrawPhysicsShape(Entity* camera, Entity* entity) override;
        bool HasRenderTarget(Entity* camera) override;
        void SetStereo(Entity* camera, int eye, int pass) override;
        void Render(Entity* camera) override;
        void DestroyTerrainCache(Entity* camera) override;
        void ReleaseWaterReflection(Entity* camera) override;

        // ---- BatchCameraAccess ----
        void QueueBatch(Camera* camera, Batch* batch) override;
        bool GetMotionBlurMode(Camera* camera) override;
        bool IsLightOrProbe(Camera* camera) override;
        int GetDrawMode(Camera* camera) override;
        void AddBatchPolygons(Camera* camera, int polygons) override;
        void DropBatch(Camera* camera, Batch* batch) override;
    };
}
