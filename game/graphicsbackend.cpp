#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/graphicsdriver.h"
#include "scripting/component.h"

namespace
{
    // The graphics driver's asset cache keeps script classes, so entities
    // sharing a script share one class and its functions. The driver running
    // is taken, never started: a game that opens no window (a server) would
    // otherwise need a display to load a script, and then loads each copy.
    Orvane::Driver* ScriptClassCache() { return Orvane::GraphicsDriver::Peek(); }

    // The program's graphics backend: the first graphics call of a script
    // starts the OpenGL driver.
    struct GraphicsBackend
    {
        GraphicsBackend()
        {
            Orvane::OpenGLGraphicsDriver::Register();
            Orvane::Component::SetDriverSource(&ScriptClassCache);
        }
    } graphicsbackend;
}
