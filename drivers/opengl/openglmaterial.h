#pragma once

#include "graphics/material.h"

namespace Orvane
{
    // The material the OpenGL driver makes: Enable turns it into GL state for
    // drawing (shader, uniforms, textures, blend, depth and culling), Disable
    // puts the renderer's defaults back. Pairs do not nest. While a camera
    // renders (RenderCamera::GetCurrent) its draw mode picks the editor
    // shaders (0 wireframe, 1 solid, 2 textured, anything else the
    // material's own).
    class OpenGLMaterial : public Material
    {
    public:
        // Flags bit of Enable: the geometry is skinned.
        static constexpr int Animated = 2;

        Asset* Copy() override;
        bool Reload(int flags) override;
        // Shader index 0 draws normally, 1 draws into a shadow map.
        bool Enable(int flags = 0, int shaderindex = 0) override;
        void Disable() override;

    private:
        Shader* ChooseShader(int flags, int shaderindex);
        void ApplyBlendMode();
    };
}
