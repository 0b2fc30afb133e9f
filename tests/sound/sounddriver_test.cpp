/*
 * Checks the driver itself: its pool of channels, switching between two drivers, what a released
 * driver leaves behind, and how OpenAL errors and a missing device are handled. Most tests use the
 * driver made on first use and released in the tear-down. Those that end the process run as death
 * tests, so the exit happens in a child. The active count is a tally of its own and can differ
 * from the number of busy channels, so the tests check both.
 */
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "soundfixture.h"
#include "sound/channel.h"
#include "sound/listener.h"

using namespace Orvane;

namespace
{
    // Initialised before main, so the environment is registered by the time the tests start.
    // GoogleTest owns the object and deletes it.
    testing::Environment* const environment = testing::AddGlobalTestEnvironment(new SoundEnvironment);

    class SoundDriverTest : public SoundTest
    {
    };
}

TEST_F(SoundDriverTest, PoolIsSizedByTheMonoSources)
{
    OpenALSoundDriver* driver = Driver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(SoundDriver::GetCurrent(), driver);
    EXPECT_EQ(driver->GetName(), "");
    ASSERT_EQ(driver->GetMaxChannels(), SoundEnvironment::PoolSize);
    // Channels are made on demand: the list is empty at first and grows to 2 with the allocations
    // below.
    EXPECT_TRUE(driver->channels.empty());

    Channel* first = driver->AllocateChannel();
    Channel* second = driver->AllocateChannel();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // A full pool answers null, and the list does not grow past its limit.
    EXPECT_EQ(driver->AllocateChannel(), nullptr);
    EXPECT_EQ(int(driver->channels.size()), SoundEnvironment::PoolSize);
    EXPECT_EQ(driver->CountActiveChannels(), 2);
    first->Free();
    second->Free();
    EXPECT_EQ(driver->CountActiveChannels(), 0);
    // With both channels free, the first one is handed out again.
    EXPECT_EQ(driver->AllocateChannel(), first);
    first->Free();

    ALint model = 0;
    alGetIntegerv(AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE);
}

TEST_F(SoundDriverTest, SetCurrentSuspendsTheOldDriverOnly)
{
    OpenALSoundDriver* first = Driver();
    Sound* sound = nullptr;
    Printed([&] { sound = LoadTone(); });
    Source* source = Source::Create();
    source->SetSound(sound);
    source->Play();
    ASSERT_NE(source->channel, nullptr);

    // The driver already current: nothing is suspended.
    SoundDriver::SetCurrent(first);
    EXPECT_NE(source->channel, nullptr);
    // Null is ignored, so the current driver stays.
    SoundDriver::SetCurrent(nullptr);
    EXPECT_EQ(SoundDriver::GetCurrent(), first);

    // Creating a driver does not make it current while there is another.
    OpenALSoundDriver* second = OpenALSoundDriver::Create();
    EXPECT_EQ(SoundDriver::GetCurrent(), first);
    SoundDriver::SetCurrent(second);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    // Suspended voices go back to the pool without counting as returned.
    EXPECT_EQ(first->CountActiveChannels(), 1);
    EXPECT_TRUE(first->channels.front()->available);

    // Back again: the waiting source starts over on its own driver.
    SoundDriver::SetCurrent(first);
    // SetCurrent restarts the source by itself, as no update has run since the switch.
    EXPECT_NE(source->channel, nullptr);
    ALint state = 0;
    alGetSourcei(Voice(source), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);

    source->Release();
    Printed([&] { sound->Release(); });
    // The tear-down releases just the current driver, so this one has to go here.
    second->Release();
}

TEST_F(SoundDriverTest, ReleasedDriverLetsGoOfItsSourcesAndSounds)
{
    OpenALSoundDriver* driver = Driver();
    Sound* sound = nullptr;
    Printed([&] { sound = LoadTone(); });
    Source* held = Source::Create();
    held->SetSound(sound);
    held->Play();
    // Makes a source that the test holds no pointer to, which brings the driver's list to 2.
    Printed([&] { sound->Play(); });
    EXPECT_EQ(driver->sources.size(), 2u);

    driver->Release();
    EXPECT_EQ(SoundDriver::Peek(), nullptr);
    // The source and the sound outlive the driver, so their pointers to it must be cleared, or the
    // calls below would reach a deleted object.
    EXPECT_EQ(held->driver, nullptr);
    EXPECT_EQ(held->channel, nullptr);
    EXPECT_EQ(sound->driver, nullptr);
    // Still usable, just silent.
    held->Play();
    held->Stop();
    held->Release();
    Printed([&] { sound->Release(); });
}

TEST_F(SoundDriverTest, OpenALErrorsAreFatal)
{
    // Makes the driver first, because the OpenAL calls below need its context.
    Driver();
    EXPECT_DEATH(
        {
            alSourcePlay(4242);
            OpenALSoundDriver::CheckError();
        },
        "OpenAL: AL_INVALID_NAME");
    // OpenAL keeps the first error until it is read, so alGetError clears any older one that would
    // hide the invalid value.
    EXPECT_DEATH(
        {
            alGetError();
            alDistanceModel(0x4242);
            OpenALSoundDriver::CheckError();
        },
        "OpenAL: AL_INVALID_VALUE");
}

// Without an audio device the program runs silently: every sound call
// answers as with no backend, and the device is looked for only once.
TEST(SoundDriverStart, NoDeviceMeansNoDriver)
{
    // The variable is set in the child process, so the other tests keep their backend. Each step
    // can only turn the flag false, and a single sound call that answers otherwise gives exit code
    // 3.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
            bool none = OpenALSoundDriver::Create() == nullptr;
            OpenALSoundDriver::Register();
            none = none && SoundDriver::GetCurrent() == nullptr && SoundDriver::GetFactory() == nullptr;
            none = none && Source::Create() == nullptr && Listener::Create() == nullptr;
            none = none && Sound::Load("tone.wav") == nullptr;
            std::exit(none ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
