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

        // Renders the light's shadow map now. A buffered light (all three
        // shadow-mode bits) keeps its static casters in a map of their own,
        // drawn only when stale and copied under the dynamic casters.
        void Render() override;
    };
}
