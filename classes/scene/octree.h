#pragma once

#include "math/aabb.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;

    // What the octree's visible walk and the world's render walk ask of a
    // camera. Cameras (and lights, which are cameras) arrive with the
    // renderer; a camera is an Entity, so it is passed as one. Until the
    // camera layer installs its own, the default answers for a world without
    // cameras: nothing is in view and nothing renders.
    class CameraAccess
    {
    public:
        static constexpr int Perspective = 1;

        virtual ~CameraAccess() = default;

        // The camera whose view a directional light's shadows serve; a plain
        // camera serves itself.
        virtual Entity* GetReferenceCamera(Entity* camera) { return camera; }
        virtual Vec3 GetPosition(Entity* camera);
        virtual int GetProjectionMode(Entity* camera) { return 0; }
        virtual float GetNearRange(Entity* camera) { return 0.0f; }
        virtual float GetFarRange(Entity* camera) { return 0.0f; }
        virtual bool FrustumIntersects(Entity* camera, const AABB& box) { return false; }
        virtual bool CullsEntity(Entity* camera, Entity* entity) { return true; }
        virtual void CountVisitedNode(Entity* camera) {}
        virtual bool GetDebugEntityBoxesMode(Entity* camera) { return false; }
        // Grows with every render of the camera; what an entity drawn for the
        // camera records, to tell whether that was in the camera's latest
        // frame.
        virtual int GetFrameNumber(Entity* camera) { return 0; }
        virtual void DrawAABB(Entity* camera, const AABB& box) {}
        // The physics debug view: the entity's collision shape, when the
        // camera shows shapes.
        virtual void DrawPhysicsShape(Entity* camera, Entity* entity) {}

        // The render walk.
        virtual bool IsShadowCamera(Entity* camera);
        virtual bool HasRenderTarget(Entity* camera) { return false; }
        virtual void SetStereo(Entity* camera, int eye, int pass) {}
        virtual void Render(Entity* camera) {}
        virtual void DestroyTerrainCache(Entity* camera) {}
        virtual void ReleaseWaterReflection(Entity* camera) {}

        // Installed by the camera layer; null puts the default back. Not owned.
        static void Set(CameraAccess* access);
        static CameraAccess* Get();
    };
}
