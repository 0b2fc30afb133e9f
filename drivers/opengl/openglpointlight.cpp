#include "drivers/opengl/openglpointlight.h"

namespace Orvane
{
    OpenGLPointLight::OpenGLPointLight() {}

    void OpenGLPointLight::Render() { PointLight::Render(); }
}
