/*
 * Sets up an integer triple and prints it as _{x,y,z} for debugging.
 */
#include "math/ivec3.h"

#include "core/numbertostring.h"

namespace Orvane
{
    iVec3::iVec3(int x, int y, int z) : x(x), y(y), z(z) {}

    std::string iVec3::Debug() const
    {
        return "_{" + NumberToString(x) + "," + NumberToString(y) + "," + NumberToString(z) + "}";
    }
}
