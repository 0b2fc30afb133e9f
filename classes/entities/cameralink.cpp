/*
 * Forwards per-view questions and commands to Camera objects through one shared object registered
 * behind two access interfaces. Methods that receive an Entity cast it first: for anything but a
 * camera, questions fall back to the base class's answer or to false, and commands do nothing.
 * Methods that receive a Camera pointer test it for null only. Counters, eye state and batch lists
 * live in the camera, and this class adds no fields.
 */
#include "entities/cameralink.h"

#include <typeinfo>

#include "entities/camera.h"

namespace Orvane
{
    namespace
    {
        // Never destroyed: worlds and batches may still ask at exit.
        CameraLink* TheLink()
        {
            static CameraLink* link = new CameraLink();
            return link;
        }

        // Gives null both for a null entity and for one of another kind, so callers need one test.
        // Directional lights pass the cast too.
        Camera* AsCamera(Entity* entity) { return dynamic_cast<Camera*>(entity); }
    }

    void CameraLink::Install()
    {
        // Only the plain defaults are replaced.
        CameraAccess* access = CameraAccess::Get();
        if (access != nullptr && typeid(*access) == typeid(CameraAccess)) CameraAccess::Set(TheLink());
        BatchCameraAccess* batches = BatchCameraAccess::Get();
        if (batches != nullptr && typeid(*batches) == typeid(BatchCameraAccess)) BatchCameraAccess::Set(TheLink());
    }

    Entity* CameraLink::GetReferenceCamera(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        if (c == nullptr) return CameraAccess::GetReferenceCamera(camera);
        Camera* reference = c->GetDistanceCamera();
        return reference != nullptr ? reference : c;
    }

    int CameraLink::GetProjectionMode(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->GetProjectionMode() : CameraAccess::GetProjectionMode(camera);
    }

    // Can be negative: a directional light starts at -150, behind itself.
    float CameraLink::GetNearRange(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->range.x : CameraAccess::GetNearRange(camera);
    }

    float CameraLink::GetFarRange(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->range.y : CameraAccess::GetFarRange(camera);
    }

    bool CameraLink::FrustumIntersects(Entity* camera, const AABB& box)
    {
        Camera* c = AsCamera(camera);
        // The box must be in world space like the frustum, which is used as BuildFrustum last left
        // it.
        return c != nullptr ? c->frustum->IntersectsAABB(box) : CameraAccess::FrustumIntersects(camera, box);
    }

    bool CameraLink::CullsEntity(Entity* camera, Entity* entity)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->CullsEntity(entity) : CameraAccess::CullsEntity(camera, entity);
    }

    void CameraLink::CountVisitedNode(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        if (c != nullptr) ++c->visitednodes;
    }

    bool CameraLink::GetDebugEntityBoxesMode(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->GetDebugEntityBoxesMode() : CameraAccess::GetDebugEntityBoxesMode(camera);
    }

    int CameraLink::GetFrameNumber(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr ? c->framecounter : CameraAccess::GetFrameNumber(camera);
    }

    void CameraLink::DrawAABB(Entity* camera, const AABB& box)
    {
        Camera* c = AsCamera(camera);
        if (c != nullptr) c->DrawAABB(box, true);
    }

    void CameraLink::DrawPhysicsShape(Entity* camera, Entity* entity)
    {
        Camera* c = AsCamera(camera);
        if (c != nullptr) c->DrawPhysicsShape(entity);
    }

    bool CameraLink::HasRenderTarget(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        return c != nullptr && c->GetRenderTarget() != nullptr;
    }

    void CameraLink::SetStereo(Entity* camera, int eye, int pass)
    {
        Camera* c = AsCamera(camera);
        if (c == nullptr) return;
        // The numberings differ by one: the right eye is 1 in eyeindex but 2 in vreye, where 0
        // means a plain view.
        c->eyeindex = eye;
        c->vreye = pass;
    }

    void CameraLink::Render(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        if (c != nullptr) c->Render();
    }

    void CameraLink::DestroyTerrainCache(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        if (c == nullptr || c->terraincache == nullptr) return;
        // Drops the camera's reference; clearing the pointer turns a second call into a no-op.
        c->terraincache->Release();
        c->terraincache = nullptr;
    }

    void CameraLink::ReleaseWaterReflection(Entity* camera)
    {
        Camera* c = AsCamera(camera);
        if (c != nullptr) c->ReleaseWaterReflection();
    }

    // Stores the bare pointer and does not look for duplicates, so a batch queued twice is listed
    // twice until DropBatch removes both entries.
    void CameraLink::QueueBatch(Camera* camera, Batch* batch)
    {
        if (camera != nullptr && batch != nullptr) camera->batches.push_back(batch);
    }

    void CameraLink::DropBatch(Camera* camera, Batch* batch)
    {
        if (camera != nullptr) camera->batches.remove(batch);
    }

    bool CameraLink::GetMotionBlurMode(Camera* camera) { return camera != nullptr && camera->GetMotionBlurMode(); }

    bool CameraLink::IsLightOrProbe(Camera* camera) { return camera != nullptr && camera->shadowcamera; }

    // Without a camera the answer is 4, the initial value of Camera's drawmode.
    int CameraLink::GetDrawMode(Camera* camera) { return camera != nullptr ? camera->GetDrawMode() : 4; }

    void CameraLink::AddBatchPolygons(Camera* camera, int polygons)
    {
        if (camera != nullptr) camera->stats[0] += polygons;
    }
}
