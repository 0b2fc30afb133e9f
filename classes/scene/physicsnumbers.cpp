/*
 * Range tests for numbers entering the physics: vectors and matrices pass only if every component
 * does, and Accept reports a failed test.
 */
#include "scene/physicsnumbers.h"

#include <cmath>
#include <string>

#include "core/system.h"

namespace Orvane
{
    bool PhysicsNumbers::Finite(float value) { return std::isfinite(value); }

    bool PhysicsNumbers::Finite(const Vec3& value) { return Finite(value.x) && Finite(value.y) && Finite(value.z); }

    bool PhysicsNumbers::Finite(const Mat4& value)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!Finite(value[i][j])) return false;
        return true;
    }

    // Written so that NaN fails it.
    bool PhysicsNumbers::Within(float value, float bound) { return std::fabs(value) <= bound; }

    bool PhysicsNumbers::Within(const Vec3& value, float bound)
    {
        return Within(value.x, bound) && Within(value.y, bound) && Within(value.z, bound);
    }

    // The comparison already fails NaN, but positive infinity would pass it, so Finite is needed
    // too.
    bool PhysicsNumbers::Limit(float value) { return Finite(value) && value >= 0.0f; }

    // Only prints and hands the result back; the caller must act on false to keep its old value.
    bool PhysicsNumbers::Accept(bool good, const char* what)
    {
        if (!good) System::Print(std::string("Error: ") + what + " out of range.");
        return good;
    }
}
