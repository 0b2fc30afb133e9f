/*
 * Builds and indexes an integer quadruple and prints it as _{x,y,z,w}.
 */
#include "math/ivec4.h"

#include "core/numbertostring.h"

namespace Orvane
{
    iVec4::iVec4() : x(0), y(0), z(0), w(0) {}

    iVec4::iVec4(int x, int y, int z, int w) : x(x), y(y), z(z), w(w) {}

    // Gives a reference, so an assignment through it changes the component under all the names
    // that share its storage: v[2] = 5 also sets b and width.
    int& iVec4::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        return w;
    }

    int iVec4::operator[](int index) const
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        return w;
    }

    std::string iVec4::Debug() const
    {
        return "_{" + NumberToString(x) + "," + NumberToString(y) + "," + NumberToString(z) + "," +
               NumberToString(w) + "}";
    }
}
