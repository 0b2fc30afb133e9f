#pragma once

#include <string>

namespace Orvane
{
    // A light integer triple (no Object part), for cell indices.
    class iVec3
    {
    public:
        int x = 0;
        int y = 0;
        int z = 0;

        iVec3() = default;
        iVec3(int x, int y, int z);

        std::string Debug() const;
    };
}
