#pragma once

#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Texture;

    // One of a terrain's sixteen texture layers: what the clipmap pass blends
    // in where the layer's alpha-map channel says so. The terrain's setters
    // keep the counts of the three textures.
    class TerrainLayer
    {
    public:
        Texture* textures[3] = {};   // diffuse, normal, displacement
        Vec2 scale = Vec2(2.0f, 2.0f);
        Vec3 slopeConstraints = Vec3(0.0f, 90.0f, 5.0f);
        Vec3 heightConstraints = Vec3(0.0f, 10000.0f, 5.0f);
        float displacement = 0.1f;
        int textureLookupMode = 1;
        int textureMappingMode = 0;

        TerrainLayer() = default;
        TerrainLayer(const TerrainLayer&) = delete;
        TerrainLayer& operator=(const TerrainLayer&) = delete;
        virtual ~TerrainLayer();
    };
}
