#pragma once

#include <GL/glew.h>

namespace Orvane
{
    class Vec4;

    // glClear of the bound framebuffer in the given colour; the depth write
    // mask is lifted for the clear and put back as it was.
    void ClearOpenGLBuffers(const Vec4& color, GLbitfield mask);
}
