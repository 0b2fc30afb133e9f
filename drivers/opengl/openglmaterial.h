#pragma once

#include "graphics/material.h"

namespace Orvane
{
    // The material the OpenGL driver makes: Enable turns it into GL state for
    // drawing (shader, uniforms, textures, blend, depth and culling), Disable
    // puts the renderer's defaults back. Pairs do not nest.
    class OpenGLMaterial : public Material
    {
    public:
        // What binding needs of the camera whose 3D drawing is under way: the
        // draw mode that picks the editor shaders (0 wireframe, 1 solid,
        // 2 textured, anything else the material's own). The frame renderer
        // installs its camera around that camera's drawing; with none
        // installed no camera is rendering.
        class RenderCamera
        {
        public:
            virtual ~RenderCamera() = default;
            virtual int GetDrawMode() = 0;
        };

        // Null: no camera is rendering. Not owned.
        static void SetRenderCamera(RenderCamera* camera);
        static RenderCamera* GetRenderCamera();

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
