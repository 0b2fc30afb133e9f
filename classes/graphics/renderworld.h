#pragma once

#include "math/vec4.h"

namespace Orvane
{
    // The current world as the drawing code below the scene sees it: the
    // lighting the shader built-ins read (light quality, ambient light,
    // tessellation strength) and the figures of the last frame that
    // Context::DrawStats prints. The scene names its current world here, so
    // both follow that world wherever a shader or a context is used. Null
    // without a world.
    class RenderWorld
    {
    public:
        struct Figures
        {
            int polygons = 0;
            int shadowpolygons = 0;
            int lightsdrawn = 0;
            int shadowsrendered = 0;
            int activebodies = 0;
            int batches = 0;
            int rendertime = 0;
            int updatetime = 0;
        };

        virtual ~RenderWorld() = default;

        // Not owned.
        static RenderWorld* GetCurrent();
        static void SetCurrent(RenderWorld* world);

        virtual int GetLightQuality() = 0;
        virtual Vec4 GetAmbientLight() = 0;
        virtual float GetTessellationQuality() = 0;
        virtual Figures GetStatistics() = 0;
    };
}
