#include "drivers/opengl/openglpassmarker.h"

#include <GL/glew.h>

namespace Orvane
{
    bool OpenGLPassMarker::enabled = false;

    OpenGLPassMarker::OpenGLPassMarker(const char* name)
    {
        // Contexts without debug groups (before GL 4.3 or KHR_debug) go
        // unmarked.
        if (!enabled || glPushDebugGroup == nullptr || glPopDebugGroup == nullptr) return;
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name);
        open = true;
    }

    OpenGLPassMarker::~OpenGLPassMarker()
    {
        if (open) glPopDebugGroup();
    }
}
