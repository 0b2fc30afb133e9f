#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    // Integer pair: pixel positions and sizes, screen modes, cell indices.
    class iVec2 : public Object
    {
    public:
        union { int x; int r; int width; };
        union { int y; int g; int height; };

        iVec2();
        iVec2(int x, int y);
        iVec2(const iVec2& other) = default;
        iVec2& operator=(const iVec2& other) = default;

        bool operator==(const iVec2& v) const;
        bool operator!=(const iVec2& v) const;
        int& operator[](int index);
        int operator[](int index) const;

        std::string GetClassName() override;
        std::string Debug() override;
    };

    // x decides, y breaks a tie.
    bool operator<(const iVec2& a, const iVec2& b);
    bool operator>(const iVec2& a, const iVec2& b);
}
