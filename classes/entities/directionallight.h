#pragma once

#include <list>
#include <string>

#include "entities/light.h"
#include "math/mat4.h"
#include "math/vec3.h"

namespace Orvane
{
    // The sun-like light: parallel rays, an orthographic shadow volume that
    // reaches in front of and behind the light, and cascaded shadow stages
    // laid out from the view camera.
    class DirectionalLight : public Light
    {
    public:
        // Far distance of each shadow stage from the view camera (script
        // array "shadowstagerange").
        float shadowstagerange[ShadowStages] = {6.0f, 15.0f, 30.0f, 80.0f};
        // Written by the renderer's directional shadow pass: the number of
        // stages last rendered, and per stage the light's matrix centred on
        // the stage, the stage's projection-camera matrix, its centre in world
        // space and its width in world units.
        int stagestate = 0;
        Mat4 stagematrices[ShadowStages];
        Mat4 stageprojections[ShadowStages];
        Vec3 stagepositions[ShadowStages];
        float stagesizes[ShadowStages] = {0.0f, 0.0f, 0.0f, 0.0f};

        // The current graphics driver's directional light; null without a
        // driver. With a parent the light keeps its local transform.
        static DirectionalLight* Create(Entity* parent = nullptr);

        // Runs inside the graphics driver's CreateDirectionalLight.
        DirectionalLight();
        ~DirectionalLight() override;

        std::string GetClassName() override;
        void UpdateMatrix() override;
        using Light::CopyTo;
        // The stage distances go with the light's other settings.
        void CopyTo(Camera* target, int mode) override;
        // The stages draw all that their culling lets through.
        void DrawVisibleEntities() override;

    protected:
        Camera* CreateBlank(GraphicsDriver* graphics) override;
    };
}
