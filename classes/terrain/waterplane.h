#pragma once

#include "math/mat4.h"
#include "scene/pivot.h"

namespace Orvane
{
    class Camera;
    class Surface;

    // A camera's stand-in for the world's water surface when it asks the
    // occlusion queries whether any water can be seen: a hidden, double-sided
    // square twice the camera's far range across, under the camera at the
    // water height. The camera holds the plane's one reference.
    class WaterPlane : public Pivot
    {
    public:
        Camera* camera = nullptr;   // the owner, not counted

        // A plane for the camera, in the camera's world.
        static WaterPlane* Create(Camera* camera);
        ~WaterPlane() override;

        // Rebuilds the query mesh: a 32 × 32 plane and each triangle reversed.
        void UpdateMesh() override;
        // Never true: the square follows the camera, so a camera always
        // stands over it, and only the query may tell whether water is seen.
        bool IntersectsPoint(const Vec3& point, float margin) override;
        // The query mesh and where it is drawn.
        Surface* GetHelperSurface() override;
        Mat4 GetHelperMatrix() override;

    protected:
        WaterPlane();
    };
}
