#include "drivers/opengl/openglcamera.h"

namespace Orvane
{
    void OpenGLCamera::DrawLighting(Texture* colour0, Texture* colour1, Texture* colour2, Texture* colour3,
                                    Texture* depth, Buffer* destination)
    {
    }
}
