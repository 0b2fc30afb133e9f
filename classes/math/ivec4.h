#pragma once

#include <string>

namespace Orvane
{
    // A light integer quadruple (no Object part): rectangles and paddings.
    class iVec4
    {
    public:
        union { int x; int r; };
        union { int y; int g; };
        union { int z; int b; int width; };
        union { int w; int a; int height; };

        iVec4();
        iVec4(int x, int y, int z, int w);

        // 0, 1 and 2 give x, y and z; any other index gives w.
        int& operator[](int index);
        int operator[](int index) const;

        std::string Debug() const;
    };
}
