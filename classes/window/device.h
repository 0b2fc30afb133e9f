#pragma once

#include "math/vec3.h"

namespace Orvane
{
    // Handheld sensors. A desktop has none: the acceleration stays zero and the
    // orientation is whatever the game last set.
    class Device
    {
    public:
        static constexpr int Landscape = 0;
        static constexpr int Portrait = 1;

        static Vec3 GetAcceleration();
        static int GetOrientation();
        static void SetOrientation(int orientation);
    };
}
