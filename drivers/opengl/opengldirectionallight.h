#pragma once

#include "entities/directionallight.h"

namespace Orvane
{
    // The OpenGL driver's directional light: renders an atlas of cascaded
    // orthographic shadow stages that follow the viewing camera.
    class OpenGLDirectionalLight : public DirectionalLight
    {
    public:
        OpenGLDirectionalLight();

        // Renders the stage atlas for the given viewing camera.
        virtual void RenderShadows(Camera* camera);
    };
}
