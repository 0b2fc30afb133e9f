#pragma once

#include <gtest/gtest.h>

#include "math/vec3.h"

namespace Orvane
{
    // Each component within tolerance of the one expected.
    inline void ExpectVec3(const Vec3& v, float x, float y, float z, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
}
