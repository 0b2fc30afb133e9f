#pragma once

#include "entities/pointlight.h"

namespace Orvane
{
    // The OpenGL driver's point light: renders its shadow map into the six
    // faces of a depth cube map.
    class OpenGLPointLight : public PointLight
    {
    public:
        OpenGLPointLight();

        // Renders the light's shadow maps now.
        void Render() override;
    };
}
