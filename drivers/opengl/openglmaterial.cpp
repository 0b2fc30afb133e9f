/*
 * Turns a material into GL state for a draw and puts the defaults back afterwards. Enable picks a
 * shader, sends it the colours, matrix, named values and textures, and then changes only the
 * depth, culling and blend states that differ from the defaults. It therefore depends on Disable
 * having run after the previous material.
 */
#include "drivers/opengl/openglmaterial.h"

#include "core/debug.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/graphicsdriver.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

namespace Orvane
{
    // Shaders and textures go through their setters instead of plain assignment, so whatever the
    // setters do on a change is also done for the copy.
    Asset* OpenGLMaterial::Copy()
    {
        OpenGLMaterial* copy = new OpenGLMaterial();
        copy->driver = driver;
        copy->path = path;
        copy->colors[Diffuse] = colors[Diffuse];
        copy->colors[Specular] = colors[Specular];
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

    // Starts from the material's own shader, lets the current camera's draw mode replace it, and
    // falls back to a driver shader if there is still none. An index out of range counts as an
    // empty slot. With no slot shader and no camera, flags 2 and index 1 give GetShadowShader(1),
    // while flags 0 and index 0 give GetDefaultShader(0).
    Shader* OpenGLMaterial::ChooseShader(int flags, int shaderindex)
    {
        Shader* shader = shaderindex >= 0 && shaderindex < ShaderSlots ? shaders[shaderindex] : nullptr;
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        RenderCamera* camera = RenderCamera::GetCurrent();
        if (!alwaysuseshader && camera != nullptr && graphics != nullptr)
        {
            int mode = camera->GetDrawMode();
            // The textured view needs a texture in slot 0; without one the object is drawn solid.
            if (mode == 2 && textures[0] == nullptr) mode = 1;
            if (mode == 0)
            {
                Shader* wireframe = graphics->GetBuiltinShader(GraphicsDriver::WireframeShader);
                // A missing wireframe shader leaves the material's own in place.
                if (wireframe != nullptr) shader = wireframe;
            }
            else if (mode == 1 || mode == 2)
            {
                shader = graphics->GetBuiltinShader(mode == 1 ? GraphicsDriver::SolidShader : GraphicsDriver::TexturedShader);
                Debug::Assert(shader != nullptr);
            }
        }
        if (shader != nullptr || graphics == nullptr) return shader;
        const int variant = (flags & Animated) != 0 ? 1 : 0;
        return shaderindex == 1 ? graphics->GetShadowShader(variant) : graphics->GetDefaultShader(variant);
    }

    bool OpenGLMaterial::Enable(int flags, int shaderindex)
    {
        Material::Enable(flags, shaderindex);
        CheckOpenGLError();
        Shader* shader = ChooseShader(flags, shaderindex);
        CheckOpenGLError();
        if (shader != nullptr)
        {
            Shader::SetCurrent(shader);
            shader->Enable();
            shader->SetFloat("materialroughness", roughness);
            shader->SetVec4("materialcolordiffuse", colors[Diffuse]);
            shader->SetVec4("materialcolorspecular", colors[Specular]);
            shader->SetMat4("materialmappingmatrix", mappingmatrix);
            // The named values go to the shader with the material: a value
            // the shader does not declare is passed over.
            for (auto& entry : values) entry.second.Apply(shader);
            CheckOpenGLError();
            // Slots without a texture keep whatever the unit held last, so the
            // shader is told which slots are really the material's.
            int texturemask = 0;
            for (int i = 0; i < TextureSlots; ++i)
            {
                if (textures[i] == nullptr) continue;
                // Textures in slots 0 and 2 give 1 + 4 = 5. Slot 31 and above get no bit, as
                // shifting 1 that far does not fit a signed int.
                if (i < 31) texturemask |= 1 << i;
                if (shader->builtins[Shader::TextureSlot0 + i] != nullptr) textures[i]->Bind(i);
            }
            shader->SetInt("materialtexturemask", texturemask);
            CheckOpenGLError();
        }
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics != nullptr) graphics->SetBlendMode(blendmode);
        if (!depthtestmode) glDisable(GL_DEPTH_TEST);
        if (!depthmaskmode) glDepthMask(GL_FALSE);
        if (!backfacecullmode) glDisable(GL_CULL_FACE);
        // Later texture calls act on the active unit, so it is set to 0 whatever the binds above
        // did.
        glActiveTexture(GL_TEXTURE0);
        ApplyBlendMode();
        CheckOpenGLError();
        return true;
    }

    // Solid returns without a GL call, counting on blending being off already. Shade multiplies,
    // so 0.5 over 0.8 gives 0.4. Mod2X adds that product twice, giving 0.8, so a source of 0.5
    // leaves the target unchanged.
    void OpenGLMaterial::ApplyBlendMode()
    {
        switch (blendmode)
        {
        case Blend::Solid: return;
        case Blend::Alpha:
        case Blend::Lighten: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case Blend::Shade: glEnable(GL_BLEND); glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
        case Blend::Light: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
        case Blend::Mod2X: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); break;
        default: glDisable(GL_BLEND); return;
        }
        glBlendEquation(GL_FUNC_ADD);
    }

    // Sets the states without checking which ones Enable changed, so nothing has to be remembered
    // between the two calls.
    void OpenGLMaterial::Disable()
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBlendEquation(GL_FUNC_ADD);
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics != nullptr) graphics->SetBlendMode(blendmode);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        CheckOpenGLError();
        Material::Disable();
    }
}
