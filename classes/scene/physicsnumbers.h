#pragma once

#include "math/mat4.h"
#include "math/vec3.h"

namespace Orvane
{
    // The numbers the physics takes in. One NaN or infinity handed to the
    // library reaches every body the one it was given to touches, through
    // the contacts, within a step; a value that is not a number is refused
    // where it comes in, with its line, and what it was for keeps what it
    // had.
    class PhysicsNumbers
    {
    public:
        // The fastest a body moves or turns (units, or radians, a second):
        // far past anything a game moves at, and far below where the
        // library's sums of speeds and masses stop being numbers.
        static constexpr float MaxSpeed = 1.0e5f;
        // The largest elasticity a body takes: a pair's is the product of
        // its two, a bounce squares it, and the step bounds the speed.
        static constexpr float MaxElasticity = 100.0f;
        // The strongest gravity a world takes (units a second squared, its
        // length): forty times our default. Every shape let go five units
        // over a static box, mesh or terrain floor, swept or not, and every
        // body resting on one, stays on it up to this at the fixed step; a
        // little past it a body that is not swept closes at over a floor's
        // thickness a step and passes through, and from about 6e6 gravity
        // alone is more speed in a step than a body may have.
        static constexpr float MaxGravity = 1000.0f;

        // The farthest a body's centre of mass may lie from its origin (each
        // axis). The library body stands at the centre and the entity is
        // read back from it in floats: past this a float places it no
        // closer than a thousandth, and a box resting on a floor with its
        // centre 1e5 above it sank and shook by hundredths, 1e6 an eighth,
        // 1e10 to the floor's middle, and 1e20 hung in the air.
        static constexpr float MaxCentre = 1.0e4f;

        static bool Finite(float value);
        static bool Finite(const Vec3& value);
        static bool Finite(const Mat4& value);
        // Finite and no part beyond ±bound.
        static bool Within(float value, float bound);
        static bool Within(const Vec3& value, float bound);
        // A limit on a change a step (an acceleration, a deceleration): a
        // number, 0 or more. Below 0 it means nothing: the step took it for
        // a change the other way, and a walker ran off backwards, under the
        // floor, or out of numbers.
        static bool Limit(float value);

        // Prints "Error: <what> out of range." unless the value is good;
        // answers whether it is.
        static bool Accept(bool good, const char* what);
    };
}
