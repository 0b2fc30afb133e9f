/*
 * Holds the camera access that Get hands out, with a built-in default behind it so that Get never
 * returns null.
 */
#include "scene/octree.h"

#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        CameraAccess defaultaccess;
        CameraAccess* currentaccess = &defaultaccess;
    }

    // Defined here because the header only forward-declares Entity.
    Vec3 CameraAccess::GetPosition(Entity* camera)
    {
        return camera->GetPosition(true);
    }

    bool CameraAccess::IsShadowCamera(Entity* camera)
    {
        return camera->shadowcamera;
    }

    void CameraAccess::Set(CameraAccess* access)
    {
        currentaccess = access != nullptr ? access : &defaultaccess;
    }

    CameraAccess* CameraAccess::Get()
    {
        return currentaccess;
    }
}
