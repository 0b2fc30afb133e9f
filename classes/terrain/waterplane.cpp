/*
 * Builds the square that stands for the water in occlusion queries and works out its placement
 * afresh on each request. The plane keeps an uncounted pointer to its camera, so the two undo
 * their links from either side: the destructor clears the camera's waterobject and removes the
 * hook, while the hook clears the plane's pointer when the camera goes first. The hook finds the
 * plane through waterobject, so whoever calls Create has to store the plane there.
 */
#include "terrain/waterplane.h"

#include "entities/camera.h"
#include "graphics/surface.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // A camera that goes first leaves its plane without an owner.
        void ForgetCamera(Object* object)
        {
            Camera* camera = dynamic_cast<Camera*>(object);
            WaterPlane* plane = camera != nullptr ? dynamic_cast<WaterPlane*>(camera->waterobject) : nullptr;
            if (plane != nullptr && plane->camera == camera) plane->camera = nullptr;
        }
    }

    WaterPlane::WaterPlane()
    {
        occlusionculling = true;
        occlusiongroup = 1;
        UpdateMesh();
        Hide();
    }

    WaterPlane* WaterPlane::Create(Camera* camera)
    {
        WaterPlane* plane = new WaterPlane();
        plane->camera = camera;
        if (camera != nullptr)
        {
            plane->world = camera->world;
            camera->AddHook(DeleteHook, ForgetCamera);
        }
        return plane;
    }

    WaterPlane::~WaterPlane()
    {
        if (camera != nullptr)
        {
            if (camera->waterobject == this) camera->waterobject = nullptr;
            camera->RemoveHook(DeleteHook, ForgetCamera);
        }
        camera = nullptr;
        if (helpersurface != nullptr) helpersurface->Release();
        helpersurface = nullptr;
    }

    void WaterPlane::UpdateMesh()
    {
        if (helpersurface != nullptr) helpersurface->Release();
        helpersurface = Surface::Plane(32, 32);
        if (helpersurface == nullptr) return;
        // Read before the loop, because each AddTriangle grows the mesh and a live count would
        // keep moving ahead of i.
        const int count = helpersurface->CountTriangles();
        for (int i = 0; i < count; ++i)
        {
            const int a = helpersurface->GetTriangleVertex(i, 0);
            const int b = helpersurface->GetTriangleVertex(i, 1);
            const int c = helpersurface->GetTriangleVertex(i, 2);
            helpersurface->AddTriangle(a, c, b);
        }
    }

    bool WaterPlane::IntersectsPoint(const Vec3& point, float margin) { return false; }

    Surface* WaterPlane::GetHelperSurface() { return helpersurface; }

    Mat4 WaterPlane::GetHelperMatrix()
    {
        Mat4 placed;
        if (camera == nullptr) return placed;
        const float far = camera->range.y;
        // A range.y of 1000 gives a scale of 2000, so the square reaches 1000 to each side.
        placed.MakeScale(Vec3(2.0f * far, 2.0f * far, 2.0f * far));
        const Mat4 view = camera->GetMatrix(true);
        const float height = world != nullptr ? world->GetWaterHeight() : 0.0f;
        // Only x and z come from the camera. Its rotation is left out, which keeps the square
        // level.
        placed[3] = Vec4(view[3].x, height, view[3].z, 1.0f);
        return placed;
    }
}
