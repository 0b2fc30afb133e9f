#pragma once

#include "graphics/material.h"

namespace Orvane
{
    // The material the OpenGL driver makes; binding it for drawing arrives with
    // the renderer.
    class OpenGLMaterial : public Material
    {
    public:
        Asset* Copy() override;
        bool Reload(int flags) override;
    };
}
