/*
 * Checks that a listener's pose reaches both OpenAL and the driver's own listenerposition,
 * whichever way the pose changes. The tests move the listener directly, through its parent, by
 * matrix and by a locked parent, and read the result back at once, without an update. The last one
 * covers ownership: a listener holds a reference to its driver.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/pivot.h"
#include "sound/listener.h"
#include "soundfixture.h"

using namespace Orvane;

namespace
{
    class ListenerTest : public SoundTest
    {
    protected:
        static Vec3 ALPosition()
        {
            Vec3 v;
            alGetListener3f(AL_POSITION, &v.x, &v.y, &v.z);
            return v;
        }
    };
}

TEST_F(ListenerTest, PoseReachesOpenAL)
{
    Listener* listener = Listener::Create();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->GetClassName(), "Listener");
    EXPECT_EQ(listener->GetClass(), Object::ListenerClass);
    EXPECT_EQ(listener->collisiontype, 0);
    EXPECT_EQ(listener->Copy(), nullptr);
    EXPECT_EQ(listener->Instance(), nullptr);

    listener->SetPosition(1.0f, 2.0f, 3.0f);
    Vec3 p = ALPosition();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    float orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    // The first three floats are "at" and the last three "up". The unrotated z row (0, 0, 1)
    // arrives negated, while up stays (0, 1, 0).
    const float expected[6] = {0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(orientation[i], expected[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(Driver()->listenerposition.z, 3.0f);

    // Turned to face +x: OpenAL hears it facing -x (only "at" is negated).
    listener->SetRotation(0.0f, 90.0f, 0.0f);
    alGetListenerfv(AL_ORIENTATION, orientation);
    Vec4 z = listener->mat.m[2];
    EXPECT_NEAR(orientation[0], -z.x, 1e-6f);
    EXPECT_NEAR(orientation[2], -z.z, 1e-6f);

    // A pose OpenAL cannot take keeps the last one.
    listener->SetPosition(std::nanf(""), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(ALPosition().x, 1.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    listener->Release();
}

TEST_F(ListenerTest, FollowsItsParent)
{
    Pivot* head = Pivot::Create();
    Listener* listener = Listener::Create(head);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->GetParent(), head);
    head->SetPosition(5.0f, 0.0f, -2.0f);
    EXPECT_FLOAT_EQ(ALPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(ALPosition().z, -2.0f);
    EXPECT_FLOAT_EQ(Driver()->listenerposition.x, 5.0f);
    listener->Release();
    head->Release();
}

// The ear goes wherever the listener's matrix goes, whatever moved it.
TEST_F(ListenerTest, FollowsEveryChangeOfItsMatrix)
{
    Pivot* head = Pivot::Create();
    head->SetPosition(50.0f, 0.0f, 0.0f);
    // Both copies are compared because the driver uses its own one to decide which sources are in
    // range.
    auto expectat = [&](float x) {
        EXPECT_FLOAT_EQ(ALPosition().x, x);
        EXPECT_FLOAT_EQ(Driver()->listenerposition.x, x);
    };
    Listener* listener = Listener::Create(head);
    // The parent was placed before the listener existed, so creation alone has to pass the pose
    // on.
    expectat(50.0f);
    listener->SetParent(nullptr);
    listener->SetPosition(1.0f, 0.0f, 0.0f);
    // With false the local position is kept: 1 under a head at 50 gives 51.
    listener->SetParent(head, false);
    expectat(51.0f);
    Mat4 placed;
    placed.m[3] = Vec4(50.5f, 0.0f, 0.0f, 1.0f);
    listener->SetMatrix(placed);
    expectat(50.5f);
    // The matrix set above left the listener 0.5 from its head. Moving the head to 60 under the
    // lock must therefore put the ear at 60.5 once it is unlocked.
    head->LockMatrix();
    head->SetPosition(60.0f, 0.0f, 0.0f);
    head->UnlockMatrix(2);
    expectat(60.5f);
    listener->Release();
    head->Release();
}

TEST_F(ListenerTest, KeepsItsDriverAlive)
{
    OpenALSoundDriver* driver = Driver();
    Listener* listener = Listener::Create();
    driver->Release();   // the engine lets go; the listener still holds it
    EXPECT_EQ(SoundDriver::Peek(), driver);
    // The move still writes to the driver, so it relies on the listener's reference.
    listener->SetPosition(0.0f, 1.0f, 0.0f);
    listener->Release();  // the last reference: the driver goes with it
    EXPECT_EQ(SoundDriver::Peek(), nullptr);
}
