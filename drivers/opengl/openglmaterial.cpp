#include "drivers/opengl/openglmaterial.h"

#include "drivers/opengl/openglerror.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

namespace Orvane
{
    Asset* OpenGLMaterial::Copy()
    {
        OpenGLMaterial* copy = new OpenGLMaterial();
        copy->driver = driver;
        copy->path = path;
        copy->colors[0] = colors[0];
        copy->colors[1] = colors[1];
        for (int i = 0; i < ShaderSlots; ++i) copy->SetShader(shaders[i], i);
        copy->pickmode = pickmode;
        copy->sortmode = sortmode;
        copy->backfacecullmode = backfacecullmode;
        copy->blendmode = blendmode;
        copy->integermode = integermode;
        copy->shadowmode = shadowmode;
        for (int i = 0; i < TextureSlots; ++i) copy->SetTexture(textures[i], i);
        return copy;
    }

    bool OpenGLMaterial::Reload(int flags)
    {
        const bool loaded = Material::Reload(flags);
        if (loaded) CheckOpenGLError();
        return loaded;
    }
}
