/*
 * Keeps one orientation for the whole process, landscape until set, storing any value as given.
 */
#include "window/device.h"

namespace Orvane
{
    namespace
    {
        int orientation = Device::Landscape;
    }

    Vec3 Device::GetAcceleration() { return Vec3(0.0f, 0.0f, 0.0f); }

    int Device::GetOrientation() { return orientation; }

    void Device::SetOrientation(int value) { orientation = value; }
}
