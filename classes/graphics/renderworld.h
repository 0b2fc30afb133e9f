#pragma once

#include "math/vec4.h"

namespace Orvane
{
    // The world whose lighting the shader built-ins read (light quality,
    // ambient light, tessellation strength), as the drawing code below the
    // scene sees it: the scene names its current world here, so the values
    // follow that world wherever a shader is used. Null without a world.
    class RenderWorld
    {
    public:
        virtual ~RenderWorld() = default;

        // Not owned.
        static RenderWorld* GetCurrent();
        static void SetCurrent(RenderWorld* world);

        virtual int GetLightQuality() = 0;
        virtual Vec4 GetAmbientLight() = 0;
        virtual float GetTessellationQuality() = 0;
    };
}
