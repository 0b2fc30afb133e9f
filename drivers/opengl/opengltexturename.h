#pragma once

#include <GL/glew.h>

namespace Orvane
{
    class Texture;

    // The GL texture object behind a texture of the OpenGL driver; 0 for null,
    // a texture of another driver, or one not allocated.
    GLuint GetOpenGLTextureName(Texture* texture);
}
