/*
 * Compares, indexes and prints a pair of ints; operator< and operator> give an order that agrees
 * with ==, since neither holds exactly when both components match.
 */
#include "math/ivec2.h"

#include "core/debug.h"
#include "core/numbertostring.h"

namespace Orvane
{
    iVec2::iVec2() : x(0), y(0) {}

    iVec2::iVec2(int x, int y) : x(x), y(y) {}

    bool iVec2::operator==(const iVec2& v) const { return x == v.x && y == v.y; }

    bool iVec2::operator!=(const iVec2& v) const { return !(*this == v); }

    int& iVec2::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        Debug::Error("Index out of range.");
    }

    int iVec2::operator[](int index) const
    {
        if (index == 0) return x;
        if (index == 1) return y;
        Debug::Error("Index out of range.");
    }

    std::string iVec2::GetClassName() { return "iVec2"; }

    std::string iVec2::Debug() { return "_{" + NumberToString(x) + "," + NumberToString(y) + "}"; }

    bool operator<(const iVec2& a, const iVec2& b)
    {
        // y counts only when x ties: (1, 9) comes before (2, 0), and (1, 3) before (1, 4).
        if (a.x != b.x) return a.x < b.x;
        return a.y < b.y;
    }

    bool operator>(const iVec2& a, const iVec2& b) { return b < a; }
}
