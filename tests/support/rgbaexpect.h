#pragma once

// A pixel read back as four bytes, and a tolerant comparison: pictures pass
// through blending, filtering and rounding, so a channel may be off a little.

#include <cstdlib>
#include <ostream>

#include "math/vec4.h"

namespace Orvane
{
    struct Rgba
    {
        int r = 0, g = 0, b = 0, a = 0;
    };

    inline std::ostream& operator<<(std::ostream& out, const Rgba& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    }

    // A colour of 0 to 1 a channel as bytes, rounded.
    inline Rgba ToRgba(const Vec4& c)
    {
        return Rgba {int(c.x * 255.0f + 0.5f), int(c.y * 255.0f + 0.5f), int(c.z * 255.0f + 0.5f),
                     int(c.w * 255.0f + 0.5f)};
    }

    // Every channel within tolerance.
    inline bool RgbaNear(const Rgba& got, const Rgba& want, int tolerance)
    {
        return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
               std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
    }
}
