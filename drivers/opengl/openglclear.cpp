#include "drivers/opengl/openglclear.h"

#include "drivers/opengl/openglerror.h"
#include "math/vec4.h"

namespace Orvane
{
    void ClearOpenGLBuffers(const Vec4& color, GLbitfield mask)
    {
        glClearColor(color.x, color.y, color.z, color.w);
        // Depth writes are off between draws, and glClear obeys the mask.
        GLboolean depthmask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
        if (mask & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_TRUE);
        if (mask != 0) glClear(mask);
        glDepthMask(depthmask);
        CheckOpenGLError();
    }
}
