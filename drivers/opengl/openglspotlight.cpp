#include "drivers/opengl/openglspotlight.h"

namespace Orvane
{
    OpenGLSpotLight::OpenGLSpotLight() {}

    void OpenGLSpotLight::Render() { SpotLight::Render(); }
}
