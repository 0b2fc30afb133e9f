#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/openal/openalsound.h"
#include "soundfixture.h"

using namespace Orvane;

namespace
{
    class SourceTest : public SoundTest
    {
    protected:
        void SetUp() override
        {
            SoundTest::SetUp();
            Printed([&] { sound = LoadTone(); });
            ASSERT_NE(sound, nullptr);
        }

        void TearDown() override
        {
            for (Source* source : made) source->Release();
            Printed([&] { sound->Release(); });
            SoundTest::TearDown();
        }

        Source* Make(bool withsound = true)
        {
            Source* source = Source::Create();
            if (withsound) source->SetSound(sound);
            made.push_back(source);
            return source;
        }

        static ALint VoiceState(Source* source)
        {
            ALint state = 0;
            alGetSourcei(Voice(source), AL_SOURCE_STATE, &state);
            return state;
        }

        Sound* sound = nullptr;
        std::vector<Source*> made;
    };
}

TEST_F(SourceTest, NewSourceDefaults)
{
    Source* source = Make(false);
    EXPECT_EQ(source->GetClassName(), "Source");
    EXPECT_EQ(source->GetState(), Source::Stopped);
    EXPECT_FLOAT_EQ(source->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 1.0f);
    EXPECT_FLOAT_EQ(source->GetTime(), 0.0f);
    EXPECT_EQ(Driver()->sources.front(), source);
    // Without a sound there is nothing to play.
    source->Play();
    source->Cue();
    EXPECT_EQ(source->GetState(), Source::Stopped);
    EXPECT_EQ(source->channel, nullptr);
}

TEST_F(SourceTest, StatesFollowPlayPauseResumeStop)
{
    Source* source = Make();
    source->Play();
    EXPECT_EQ(source->GetState(), Source::Playing);
    ASSERT_NE(source->channel, nullptr);
    EXPECT_EQ(VoiceState(source), AL_PLAYING);

    alSourcef(Voice(source), AL_SEC_OFFSET, 0.5f);
    source->Pause();
    EXPECT_EQ(source->GetState(), Source::Paused);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_NEAR(source->GetTime(), 0.5f, 0.05f);
    float paused = source->GetTime();
    source->SetTime(0.1f);   // no voice: nothing changes
    EXPECT_FLOAT_EQ(source->GetTime(), paused);

    source->Resume();
    EXPECT_EQ(source->GetState(), Source::Playing);
    ASSERT_NE(source->channel, nullptr);
    EXPECT_GE(source->GetTime(), paused - 0.001f);

    source->SetLoopMode(true);
    ALint looping = 0;
    alGetSourcei(Voice(source), AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_TRUE);

    source->Stop();
    EXPECT_EQ(source->GetState(), Source::Stopped);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_FLOAT_EQ(source->GetTime(), 0.0f);
    EXPECT_EQ(Driver()->CountActiveChannels(), 0);

    // Resume only leaves Paused; Cue plays at the next update.
    source->Resume();
    EXPECT_EQ(source->GetState(), Source::Stopped);
    source->Cue();
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(source->channel, nullptr);
    Driver()->Update();
    EXPECT_NE(source->channel, nullptr);
}

TEST_F(SourceTest, VirtualVoiceTakesOverAFreedChannel)
{
    // The waiting source is the oldest, so the walk (newest first) reaches
    // it after the one that finishes.
    Source* c = Make();
    Source* a = Make();
    Source* b = Make();
    c->SetVolume(0.5f);
    a->Play();
    b->Play();
    c->Play();
    EXPECT_NE(a->channel, nullptr);
    EXPECT_NE(b->channel, nullptr);
    EXPECT_EQ(c->channel, nullptr);
    EXPECT_EQ(c->GetState(), Source::Playing);
    EXPECT_FLOAT_EQ(c->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(c->GetVolume(), 0.5f);

    // a ends: the same update hands its channel to the waiting source.
    FinishVoice(a);
    Driver()->Update();
    EXPECT_EQ(a->GetState(), Source::Stopped);
    EXPECT_EQ(a->channel, nullptr);
    ASSERT_NE(c->channel, nullptr);
    EXPECT_EQ(VoiceState(c), AL_PLAYING);
    float gain = 0.0f;
    alGetSourcef(Voice(c), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    // A finished voice goes back to the pool without counting as returned.
    EXPECT_EQ(Driver()->CountActiveChannels(), 3);
}

TEST_F(SourceTest, OnlyStopPauseAndTheEndOfASourceCountAChannelReturned)
{
    OpenALSoundDriver* driver = Driver();
    Source* a = Make();
    Source* b = Make();
    a->Play();
    b->Play();
    ASSERT_EQ(driver->CountActiveChannels(), 2);

    // Finished, suspended or out of range: the channel is free again, the count stays.
    FinishVoice(a);
    driver->Update();
    EXPECT_EQ(a->channel, nullptr);
    EXPECT_EQ(driver->CountActiveChannels(), 2);
    driver->Suspend();
    EXPECT_EQ(b->channel, nullptr);
    EXPECT_EQ(driver->CountActiveChannels(), 2);
    for (Channel* channel : driver->channels) EXPECT_TRUE(channel->available);
    b->SetRange(10.0f);
    b->SetPosition(Vec3(100.0f, 0.0f, 0.0f));
    b->SetLoopMode(false);
    driver->listenerposition = Vec3(100.0f, 0.0f, 0.0f);
    driver->Resume();
    ASSERT_NE(b->channel, nullptr);
    EXPECT_EQ(driver->CountActiveChannels(), 3);
    driver->listenerposition = Vec3();
    driver->Update();
    EXPECT_EQ(b->channel, nullptr);
    EXPECT_EQ(driver->CountActiveChannels(), 3);

    // Pause and Stop give it back counted.
    a->Play();
    a->Pause();
    EXPECT_EQ(driver->CountActiveChannels(), 3);
    a->Resume();
    a->Stop();
    EXPECT_EQ(driver->CountActiveChannels(), 3);

    // The idle voices hold no buffer: the sound can go before its sources do.
    for (Channel* channel : driver->channels)
    {
        ALint buffer = -1;
        alGetSourcei(static_cast<OpenALChannel*>(channel)->sourceid, AL_BUFFER, &buffer);
        EXPECT_EQ(buffer, 0);
    }
}

TEST_F(SourceTest, FireAndForgetSoundsWaitForAChannelAndGo)
{
    for (int i = 0; i < 3; ++i) sound->Play();
    OpenALSoundDriver* driver = Driver();
    ASSERT_EQ(driver->sources.size(), 3u);
    Source* newest = driver->sources.front();
    Source* oldest = driver->sources.back();
    EXPECT_EQ(newest->channel, nullptr);
    EXPECT_EQ(newest->GetState(), Source::Playing);

    // The newest is visited first, before the oldest frees its channel.
    FinishVoice(oldest);
    driver->Update();
    EXPECT_EQ(driver->sources.size(), 2u);
    EXPECT_EQ(newest->channel, nullptr);
    driver->Update();
    ASSERT_NE(newest->channel, nullptr);

    for (Source* source : driver->sources) FinishVoice(source);
    driver->Update();
    EXPECT_TRUE(driver->sources.empty());
    EXPECT_EQ(driver->CountActiveChannels(), 0);
}

TEST_F(SourceTest, RangeKeepsFarSourcesWaiting)
{
    OpenALSoundDriver* driver = Driver();
    driver->listenerposition = Vec3(20.0f, 0.0f, 0.0f);
    Source* far = Make();
    far->SetRange(10.0f);
    far->Play();
    EXPECT_EQ(far->GetState(), Source::Playing);
    EXPECT_EQ(far->channel, nullptr);
    EXPECT_FLOAT_EQ(far->GetTime(), 0.0f);
    driver->Update();
    EXPECT_EQ(far->channel, nullptr);

    Source* looping = Make();
    looping->SetRange(10.0f);
    looping->SetLoopMode(true);
    looping->Play();
    EXPECT_EQ(looping->channel, nullptr);
    driver->Update();
    EXPECT_NE(looping->channel, nullptr);

    // In range it starts, bound at its place with the range as its reach.
    driver->listenerposition = Vec3(5.0f, 0.0f, 0.0f);
    driver->Update();
    ASSERT_NE(far->channel, nullptr);
    ALint relative = -1;
    float maxdistance = 0.0f;
    alGetSourcei(Voice(far), AL_SOURCE_RELATIVE, &relative);
    alGetSourcef(Voice(far), AL_MAX_DISTANCE, &maxdistance);
    EXPECT_EQ(relative, AL_FALSE);
    EXPECT_FLOAT_EQ(maxdistance, 10.0f);
    far->SetPosition(Vec3(1.0f, 2.0f, 3.0f));
    float x = 0, y = 0, z = 0;
    alGetSource3f(Voice(far), AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    EXPECT_FLOAT_EQ(z, 3.0f);

    // Out of range again: it gives its channel back and waits, still playing.
    driver->listenerposition = Vec3(50.0f, 0.0f, 0.0f);
    driver->Update();
    EXPECT_EQ(far->channel, nullptr);
    EXPECT_EQ(far->GetState(), Source::Playing);

    // Without a range a source plays at the listener, wherever it is placed.
    Source* near = Make();
    near->SetPosition(Vec3(100.0f, 0.0f, 0.0f));
    near->Play();
    ASSERT_NE(near->channel, nullptr);
    alGetSourcei(Voice(near), AL_SOURCE_RELATIVE, &relative);
    alGetSource3f(Voice(near), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(relative, AL_TRUE);
    EXPECT_FLOAT_EQ(x, 0.0f);
    // A new place is kept but leaves the voice at the listener, as it was
    // bound; a range given later places it there.
    near->SetPosition(Vec3(7.0f, 0.0f, 0.0f));
    alGetSource3f(Voice(near), AL_POSITION, &x, &y, &z);
    alGetSourcei(Voice(near), AL_SOURCE_RELATIVE, &relative);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_EQ(relative, AL_TRUE);
    near->SetRange(100.0f);
    alGetSource3f(Voice(near), AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 7.0f);
}

TEST_F(SourceTest, ValuesOpenALWouldRefuseAreClampedOrIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Source* source = Make();
    source->SetRange(5.0f);
    source->SetPosition(Vec3(1.0f, 0.0f, 0.0f));
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    // Any of these reaching OpenAL would end the program.
    source->SetVolume(-1.0f);
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.0f);
    source->SetVolume(nan);
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.0f);
    source->SetVolume(2.0f);
    EXPECT_FLOAT_EQ(source->GetVolume(), 2.0f);
    source->SetPitch(-2.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 0.0f);
    source->SetPitch(nan);
    EXPECT_FLOAT_EQ(source->GetPitch(), 0.0f);
    source->SetRange(-3.0f);
    EXPECT_FLOAT_EQ(source->range, 0.0f);
    source->SetRange(nan);
    EXPECT_FLOAT_EQ(source->range, 0.0f);
    source->SetRange(5.0f);
    source->SetPosition(Vec3(inf, 0.0f, 0.0f));
    source->SetPosition(Vec3(0.0f, nan, 0.0f));
    EXPECT_FLOAT_EQ(source->position.x, 1.0f);
    EXPECT_FLOAT_EQ(source->position.y, 0.0f);
    source->SetTime(-1.0f);
    source->SetTime(nan);
    source->SetTime(sound->GetLength() + 5.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(source->GetState(), Source::Playing);
}

static ALuint BufferOf(Sound* sound) { return static_cast<OpenALSound*>(sound)->bufferid; }

TEST_F(SourceTest, ANewSoundTakesEffectAtTheNextStart)
{
    Source* source = Make();
    source->SetLoopMode(true);
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    Sound* other = nullptr;
    Printed([&] { other = LoadTone("other.wav", 4410); });
    source->SetSound(other);
    EXPECT_EQ(other->GetRefCount(), 2);
    EXPECT_EQ(sound->GetRefCount(), 1);
    // The voice plays on with the old sound, through the update as well.
    Driver()->Update();
    ASSERT_NE(source->channel, nullptr);
    EXPECT_EQ(VoiceState(source), AL_PLAYING);
    ALint buffer = 0;
    alGetSourcei(Voice(source), AL_BUFFER, &buffer);
    EXPECT_EQ(ALuint(buffer), BufferOf(sound));
    source->Play();
    alGetSourcei(Voice(source), AL_BUFFER, &buffer);
    EXPECT_EQ(ALuint(buffer), BufferOf(other));
    source->SetSound(nullptr);
    Printed([&] { other->Release(); });
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// A buffer a voice holds cannot be deleted: the sound that goes while a voice
// still plays it (given up by the source's SetSound, or later by its last
// holder) stops that voice first.
TEST_F(SourceTest, ASoundThatGoesStopsTheVoiceStillPlayingIt)
{
    struct Case
    {
        const char* name;
        bool lastreference;  // the source held the old sound's last reference
        int stateafterupdate;
        bool newsoundbound;
    };
    const Case cases[] = {
        {"source held the last reference", true, Source::Playing, true},
        {"another holder releases it later", false, Source::Stopped, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sound* old = nullptr;
        Sound* other = nullptr;
        Printed([&] {
            old = LoadTone("old.wav", 44100);
            other = LoadTone("other.wav", 4410);
        });
        Source* source = Source::Create();
        source->SetSound(old);
        source->SetLoopMode(true);
        source->Play();
        ASSERT_NE(source->channel, nullptr);
        if (c.lastreference) old->Release();
        Printed([&] {
            source->SetSound(other);
            if (!c.lastreference) old->Release();
        });
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        Driver()->Update();
        EXPECT_EQ(source->GetState(), c.stateafterupdate);
        ALint buffer = 0;
        if (source->channel != nullptr) alGetSourcei(Voice(source), AL_BUFFER, &buffer);
        EXPECT_EQ(buffer != 0 && ALuint(buffer) == BufferOf(other), c.newsoundbound);
        source->Release();
        Printed([&] { other->Release(); });
    }
}
