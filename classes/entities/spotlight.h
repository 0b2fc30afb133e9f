#pragma once

#include <list>
#include <string>

#include "entities/light.h"
#include "math/plane.h"
#include "math/vec3.h"

namespace Orvane
{
    // A light that shines along its +Z axis inside a cone. Its volume is a
    // 16-sided cone of the outer angle reaching to the far range.
    class SpotLight : public Light
    {
    public:
        // The light's pyramid in light space: apex, then the four far corners.
        Vec3 corners[5];
        // The pyramid's planes in world space, rebuilt when dirty.
        Plane planes[6];
        bool planesdirty = true;

        // The current graphics driver's spot light; null without a driver.
        // With a parent the light keeps its local transform.
        static SpotLight* Create(Entity* parent = nullptr);

        // Runs inside the graphics driver's CreateSpotLight.
        SpotLight();

        // Outer and inner angles in degrees; the outer one sizes the volume.
        virtual void SetConeAngles(float outer, float inner);
        virtual Vec2 GetConeAngles();

        int GetClass() override;
        std::string GetClassName() override;
        void SetMatrix(const Mat4& matrix, bool global = true) override;
        void UpdateMatrix() override;
        void UpdateAABB(int flags) override;
        void UpdateMesh() override;
        // With a margin the six planes of the pyramid decide; without one the
        // depth range and the round cone of the outer angle.
        bool IntersectsPoint(const Vec3& point, float margin) override;

    protected:
        Camera* CreateBlank(GraphicsDriver* graphics) override;
        std::list<Entity*>* VisibleList(Camera* camera) override;

    private:
        void BuildPlanes();
        // tan(outer) x far: the half width of the pyramid at the far range.
        float FarHalfWidth();
    };
}
