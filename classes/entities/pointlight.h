#pragma once

#include <list>
#include <string>

#include "entities/light.h"

namespace Orvane
{
    // A light that shines in every direction up to its far range. Its volume
    // is a sphere of that radius (the entity's mesh surface), which the
    // lighting pass draws to shade the pixels it reaches.
    class PointLight : public Light
    {
    public:
        // The current graphics driver's point light; null without a driver.
        // With a parent the light keeps its global transform (it stays where
        // it was made).
        static PointLight* Create(Entity* parent = nullptr);

        // Runs inside the graphics driver's CreatePointLight.
        PointLight();

        int GetClass() override;
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void UpdateMesh() override;
        // Whether the point lies within the far range (plus the margin) of the
        // light's position.
        bool IntersectsPoint(const Vec3& point, float margin) override;

    protected:
        Camera* CreateBlank(GraphicsDriver* graphics) override;
        std::list<Entity*>* VisibleList(Camera* camera) override;
    };
}
