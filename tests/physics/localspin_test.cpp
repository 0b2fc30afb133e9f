// A body's spin read and set in its own space: an axis scaled by its rate,
// turned between spaces as a direction is, the entity's scale left out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    struct SpinCase
    {
        const char* what;
        Vec3 turn;    // pitch, yaw, roll in degrees
        Vec3 world;   // the spin in world space, radians per second
        Vec3 local;   // the same spin in the body's space
    };

    void ExpectNear(const Vec3& got, const Vec3& want, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
    }
}

TEST_F(PhysicsTest, ASpinInTheBodysOwnSpaceTurnsAsAVelocityDoes)
{
    world->SetGravity(0, 0, 0);
    const SpinCase cases[] = {
        {"upright", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)},
        {"yaw 90 about its own axis", Vec3(0, 90, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)},
        {"yaw 45 about its own axis", Vec3(0, 45, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)},
        {"pitch 90", Vec3(90, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)},
        {"yaw 90, spin along x", Vec3(0, 90, 0), Vec3(2, 0, 0), Vec3(0, 0, 2)},
        {"roll 180, a slow spin", Vec3(0, 0, 180), Vec3(0, 0.25f, 0), Vec3(0, -0.25f, 0)},
    };
    for (const SpinCase& c : cases)
    {
        Pivot* box = MakeUnitBox(0, 5, 0);
        box->SetRotation(c.turn.x, c.turn.y, c.turn.z);
        box->SetOmega(c.world);
        ExpectNear(box->GetOmega(true), c.world, std::string(c.what) + ": world");
        ExpectNear(box->GetOmega(false), c.local, std::string(c.what) + ": own space");

        // Set in its own space, read back the same in both.
        box->SetOmega(c.local, false);
        ExpectNear(box->GetOmega(true), c.world, std::string(c.what) + ": set in own space, world");
        ExpectNear(box->GetOmega(false), c.local, std::string(c.what) + ": set in own space, own space");
        box->Release();
    }

    // Any turn and any spin: the spin's own-space reading is the velocity's,
    // its length kept, and a round trip gives back what was set.
    Pivot* box = MakeUnitBox(0, 5, 0);
    box->SetRotation(31, -127, 64);
    const Vec3 spin(0.7f, -1.9f, 2.6f);
    box->SetOmega(spin, false);
    box->SetVelocity(spin, false);
    ExpectNear(box->GetOmega(false), spin, "round trip");
    ExpectNear(box->GetOmega(false), box->GetVelocity(false), "as the velocity");
    ExpectNear(box->GetOmega(true), box->GetVelocity(true), "as the velocity, world");
    EXPECT_NEAR(box->GetOmega(true).Length(), spin.Length(), 1e-4f);
    box->Release();
}

// A scale changes no angle: a spin in the body's own space is the world spin
// turned, never divided by the scale as a velocity in its units is. Uniform
// and uneven scales, on the body and on a turned parent it hangs from; each
// set in its own space spins as fast in the world, and turns as far.
TEST_F(PhysicsTest, ASpinInTheBodysOwnSpaceIsNotReadThroughItsScale)
{
    world->SetGravity(0, 0, 0);
    struct ScaledCase
    {
        const char* what;
        Vec3 scale;
        Vec3 turn;          // pitch, yaw, roll in degrees
        Vec3 parentscale;   // (0, 0, 0): no parent
        Vec3 parentturn;
        Vec3 local;         // the own-space reading of a spin of 1 about world y
    };
    const ScaledCase cases[] = {
        {"scale 1", Vec3(1, 1, 1), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)},
        {"scale 2", Vec3(2, 2, 2), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)},
        {"scale 0.5", Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)},
        {"scale 2, pitch 90", Vec3(2, 2, 2), Vec3(90, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, -1)},
        {"uneven scale, pitch 90", Vec3(1, 3, 0.5f), Vec3(90, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, -1)},
        {"under a parent of scale 4, pitched 90", Vec3(1, 1, 1), Vec3(0, 0, 0), Vec3(4, 4, 4), Vec3(90, 0, 0),
         Vec3(0, 0, -1)},
        {"scale 0.5 under a parent of scale 3", Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0), Vec3(3, 3, 3), Vec3(0, 0, 0),
         Vec3(0, 1, 0)},
    };
    for (const ScaledCase& c : cases)
    {
        const std::string what = c.what;
        Pivot* parent = nullptr;
        if (c.parentscale.x != 0.0f)
        {
            parent = Pivot::Create();
            parent->SetPosition(0, 5, 0);
            parent->SetRotation(c.parentturn.x, c.parentturn.y, c.parentturn.z);
            parent->SetScale(c.parentscale.x, c.parentscale.y, c.parentscale.z);
        }
        Pivot* box = MakeUnitBox(0, 5, 0);
        if (parent != nullptr) box->SetParent(parent, true);
        box->SetScale(c.scale.x, c.scale.y, c.scale.z);
        box->SetRotation(c.turn.x, c.turn.y, c.turn.z);
        box->SetOmega(Vec3(0, 1, 0));
        ExpectNear(box->GetOmega(false), c.local, what + ": own space");

        // Set in its own space: the same rate in the world, and after a second
        // the body has turned a radian.
        box->SetOmega(c.local, false);
        ExpectNear(box->GetOmega(true), Vec3(0, 1, 0), what + ": set in own space, world");
        ExpectNear(box->GetOmega(false), c.local, what + ": set in own space, own space");
        const Quat start = box->GetQuaternion(true);
        Steps(60);
        const Quat end = box->GetQuaternion(true);
        const float turned = 2.0f * std::acos(std::fmin(1.0f, std::fabs(start.Dot(end))));
        // A radian, to a step or two of the clock's (a scale would make it
        // a half or two).
        EXPECT_NEAR(turned, 1.0f, 0.05f) << what;
        box->Release();
        if (parent != nullptr) parent->Release();
    }
}
