#pragma once

#include <string>

namespace Orvane
{
    // Angle, rounding and interpolation helpers and the random generator.
    class Math
    {
    public:
        static std::string Hex(long long value);
    };
}
