#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "math/math.h"
#include "math/quat.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    bool SameFloatBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

    // The Euler angles of a quaternion as the library calls give them.
    Vec3 LibraryEuler(const Quat& q)
    {
        Vec3 r;
        r.x = -Math::ASin(Math::Clamp(2.0f * q.z * q.y + 2.0f * q.x * q.w, -1.0f, 1.0f));
        r.y = -Math::ATan2(2.0f * q.y * q.w - 2.0f * q.z * q.x, 1.0f - 2.0f * q.y * q.y - 2.0f * q.x * q.x);
        r.z = -Math::ATan2(2.0f * q.z * q.w - 2.0f * q.y * q.x, 1.0f - 2.0f * q.z * q.z - 2.0f * q.x * q.x);
        return r;
    }
}

// A pose takes a zero Euler term without the library call; the angles must
// be the library's to the bit: both zero signs, joints turning about one,
// two and three axes, half turns (whose atan2 term has a zero over a
// negative) and a key whose terms are all zero.
TEST(PoseEuler, EqualsTheLibraryAnglesToTheBit)
{
    const float s = 0.2588190f, c = 0.9659258f;   // 30 degrees about an axis
    const std::vector<Quat> keys = {
        Quat(0, 0, 0, 1),      Quat(-0.0f, -0.0f, -0.0f, 1), Quat(0, 0, s, c),   Quat(0, 0, -s, c),
        Quat(s, 0, 0, c),      Quat(-s, 0, 0, -c),           Quat(0, s, 0, c),   Quat(0, -0.0f, s, -c),
        Quat(0, 0, 1, 0),      Quat(1, 0, 0, 0),             Quat(0, 1, 0, 0),   Quat(0.5f, 0.5f, 0.5f, 0.5f),
        Quat(s, s, 0, 0.9306f), Quat(-0.0f, 0, -1, -0.0f),   Quat(0, 0, 0, -1),  Quat(0.1f, -0.2f, 0.3f, 0.9274f),
    };
    Pivot* pivot = Pivot::Create();
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Quat& q = keys[i];
        // One key twice: the pose is the key itself.
        pivot->GetExtras().animations = {{1, 2, 3, q.x, q.y, q.z, q.w, 1, 2, 3, q.x, q.y, q.z, q.w}};
        pivot->SetAnimationFrame(0.0, 1.0f, 0);
        const Vec3 expected = LibraryEuler(pivot->quaternion);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(SameFloatBits(pivot->rotation[k], expected[k]))
                << "angle " << k << ": " << pivot->rotation[k] << " vs " << expected[k];
    }
    pivot->Release();
}
