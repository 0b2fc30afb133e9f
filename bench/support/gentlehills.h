#pragma once

// Gentle hills written straight into a terrain's samples, as a game's open
// ground: heights and slopes take part in every test the passes make. Header
// only, shared by the terrain and vegetation benchmarks.

#include <cmath>
#include <cstdint>

#include "terrain/terrain.h"

namespace Orvane
{
    inline void ShapeGentleHills(Terrain* terrain)
    {
        for (int z = 0; z < terrain->resolution; ++z)
            for (int x = 0; x < terrain->resolution; ++x)
            {
                const double h = 0.3 + 0.05 * std::sin(x * 0.02) * std::cos(z * 0.017);
                terrain->heights[size_t(z) * size_t(terrain->resolution) + size_t(x)] = uint16_t(h * 65535.0);
            }
        terrain->heightsDirty = true;
        terrain->UpdatePatchBounds(0, 0, terrain->resolution - 1, terrain->resolution - 1);
    }
}
