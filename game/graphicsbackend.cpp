#include "drivers/opengl/openglgraphicsdriver.h"

namespace
{
    // The program's graphics backend: the first graphics call of a script
    // starts the OpenGL driver.
    struct GraphicsBackend
    {
        GraphicsBackend() { Orvane::OpenGLGraphicsDriver::Register(); }
    } graphicsbackend;
}
