/*
 * Finds a texture's GL name by a checked downcast, which turns null into 0 too.
 */
#include "drivers/opengl/opengltexturename.h"

#include "drivers/opengl/opengltexture.h"

namespace Orvane
{
    GLuint GetOpenGLTextureName(Texture* texture)
    {
        OpenGLTexture* opengl = dynamic_cast<OpenGLTexture*>(texture);
        return opengl != nullptr ? opengl->name : 0;
    }
}
