// Builds every float vector from arbitrary text and exercises its text forms:
// none of it may read out of bounds, whatever the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    Orvane::Vec2 v2(text);
    Orvane::Vec3 v3(text);
    Orvane::Vec4 v4(text);

    // The shorter vectors read the same leading pieces as the longer ones.
    if (!std::isnan(v2.x) && v2.x != v4.x) __builtin_trap();
    if (!std::isnan(v3.z) && v3.z != v4.z) __builtin_trap();

    std::string forms = v2.ToString() + v2.Debug() + v3.ToString() + v3.Debug() + v4.ToString() + v4.Debug();
    if (forms.empty()) __builtin_trap();
    return 0;
}
