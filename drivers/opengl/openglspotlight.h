#pragma once

#include "entities/spotlight.h"

namespace Orvane
{
    // The OpenGL driver's spot light: renders its shadow map, one depth
    // texture seen through the light's cone.
    class OpenGLSpotLight : public SpotLight
    {
    public:
        OpenGLSpotLight();

        // Renders the light's shadow map now.
        void Render() override;
    };
}
