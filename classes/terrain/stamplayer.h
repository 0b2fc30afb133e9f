#pragma once

#include <vector>

#include "math/vec2.h"
#include "math/vec4.h"

namespace Orvane
{
    class Texture;

    // A placed rectangle of a stamp layer. Only stored: nothing draws stamps
    // or changes heights from them.
    class Stamp
    {
    public:
        Vec2 position = Vec2(0.0f, 0.0f);
        float value = 0.0f;
        Vec2 size = Vec2(1.0f, 1.0f);
        Vec4 values = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        float radius = 0.0f;

        virtual ~Stamp() = default;
    };

    // Three textures and the stamps placed with them; owns its stamps.
    class StampLayer
    {
    public:
        Texture* textures[3] = {};
        std::vector<Stamp*> stamps;

        StampLayer() = default;
        StampLayer(const StampLayer&) = delete;
        StampLayer& operator=(const StampLayer&) = delete;
        virtual ~StampLayer();
    };
}
