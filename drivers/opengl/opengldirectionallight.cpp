#include "drivers/opengl/opengldirectionallight.h"

namespace Orvane
{
    OpenGLDirectionalLight::OpenGLDirectionalLight() {}

    void OpenGLDirectionalLight::RenderShadows(Camera* camera) {}
}
