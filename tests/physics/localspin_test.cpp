// A body's spin read and set in its own space: an axis scaled by its rate,
// carried between spaces as a velocity is.
#include <gtest/gtest.h>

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
