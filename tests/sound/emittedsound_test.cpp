/*
 * Checks how a source lives once an entity emits it: it follows the entity's moves and is let go
 * after it stops or when the entity is destroyed. Each test starts from a loaded tone and a fresh
 * pivot, emits a source, then moves the entity, runs an update or releases the entity, and
 * compares the source's fields with what OpenAL reports. A test that looks at a source after the
 * entity has dropped it must hold a reference of its own. A test that releases the entity itself
 * also clears the pointer, or the tear-down would release it twice.
 */
#include <gtest/gtest.h>

#include "scene/pivot.h"
#include "scene/world.h"
#include "sound/driversoundservice.h"
#include "soundfixture.h"

using namespace Orvane;

namespace
{
    class EmittedSound : public SoundTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up enters the scratch folder that LoadTone writes its file to, so it
            // has to run first.
            SoundTest::SetUp();
            Printed([&] { sound = LoadTone(); });
            ASSERT_NE(sound, nullptr);
            entity = Pivot::Create();
        }

        void TearDown() override
        {
            // The entity's sources hold references to the sound, so the entity goes before it.
            if (entity != nullptr) entity->Release();
            Printed([&] { sound->Release(); });
            SoundTest::TearDown();
        }

        static bool Listed(Entity* entity, Source* source)
        {
            if (entity->extras == nullptr) return false;
            for (Source* s : entity->extras->sources)
                if (s == source) return true;
            return false;
        }

        Sound* sound = nullptr;
        Entity* entity = nullptr;
    };
}

TEST_F(EmittedSound, FollowsItsEntityUntilItStops)
{
    entity->SetPosition(3.0f, 0.0f, 0.0f);
    Source* source = entity->EmitSound(sound, 20.0f, 0.5f, 1.5f, false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(source->entity, entity);
    EXPECT_FLOAT_EQ(source->range, 20.0f);
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->position.x, 3.0f);
    EXPECT_EQ(source->GetRefCount(), 1);   // the entity's, only

    // No update runs between the move and the query, so SetPosition itself has to pass the
    // position on to the voice.
    entity->SetPosition(4.0f, 5.0f, 6.0f);
    float x = 0, y = 0, z = 0;
    alGetSource3f(Voice(source), AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 4.0f);
    EXPECT_FLOAT_EQ(z, 6.0f);

    // Stopped: the next move lets it go.
    source->AddRef();
    source->Stop();
    // Stop alone leaves the source in the entity's list. The Move drops it along with the entity's
    // reference, which takes the count from 2 to 1.
    EXPECT_TRUE(Listed(entity, source));
    entity->Move(0.0f, 1.0f, 0.0f);
    EXPECT_FALSE(Listed(entity, source));
    EXPECT_EQ(source->entity, nullptr);
    EXPECT_EQ(source->GetRefCount(), 1);
    source->Release();
}

// Bodies and character controllers place their entities with SetMatrix: the
// sound goes along, out of its range as its entity is.
TEST_F(EmittedSound, FollowsItsEntityPlacedByMatrix)
{
    Source* source = entity->EmitSound(sound, 10.0f);
    ASSERT_NE(source->channel, nullptr);
    Mat4 placed;
    placed.m[3] = Vec4(20.0f, 0.0f, 0.0f, 1.0f);
    entity->SetMatrix(placed);
    EXPECT_FLOAT_EQ(source->position.x, 20.0f);
    float x = 0, y = 0, z = 0;
    alGetSource3f(Voice(source), AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 20.0f);
    // The source is now at 20 with a range of 10, so the update takes its channel away, yet it
    // stays Playing and waits.
    Driver()->Update();
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
}

TEST_F(EmittedSound, TheUpdateReleasesFinishedOnes)
{
    World* world = World::Create();
    DriverSoundService::Install();
    Source* source = entity->EmitSound(sound);
    source->AddRef();   // to watch it
    FinishVoice(source);
    world->Update();
    EXPECT_FALSE(Listed(entity, source));
    EXPECT_EQ(source->GetState(), Source::Stopped);
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(source->channel, nullptr);
    source->Release();
    EXPECT_TRUE(Driver()->sources.empty());
    entity->Release();
    entity = nullptr;
    world->Release();
}

TEST_F(EmittedSound, DestroyingTheEntityStopsAndReleasesItsSounds)
{
    Source* own = entity->EmitSound(sound, 50.0f, 1.0f, 1.0f, true);
    own->AddRef();
    Source* given = Source::Create();
    given->SetSound(sound);
    entity->EmitSound(given);
    entity->EmitSound(given);   // twice: held once
    // One reference comes from Create and one from the entity; a second entry in the entity's list
    // would make it 3.
    EXPECT_EQ(given->GetRefCount(), 2);
    EXPECT_EQ(given->GetState(), Source::Playing);

    entity->Release();
    entity = nullptr;
    for (Source* source : {own, given})
    {
        EXPECT_EQ(source->GetState(), Source::Stopped);
        EXPECT_EQ(source->channel, nullptr);
        EXPECT_EQ(source->entity, nullptr);
        EXPECT_EQ(source->GetRefCount(), 1);
    }
    EXPECT_EQ(Driver()->CountActiveChannels(), 0);
    own->Release();
    given->Release();
}

// A finished emitted source gives its channel back before it is released: a
// release held until the world's walk ends must not stop the voice that a
// waiting source took over in the same walk.
TEST_F(EmittedSound, AHeldReleaseLeavesItsFormerChannelToItsNewSource)
{
    // Made first because the driver walks its sources from newest to oldest: it is reached after
    // the emitted one, in time to take the freed channel. The other two sources use up the pool of
    // 2.
    Source* waiting = Source::Create();
    waiting->SetSound(sound);
    Source* other = Source::Create();
    other->SetSound(sound);
    other->Play();
    Source* emitted = entity->EmitSound(sound);
    waiting->Play();
    ASSERT_EQ(waiting->channel, nullptr);
    Channel* channel = emitted->channel;
    FinishVoice(emitted);
    // Releases are held until GCResume, so the emitted source dies only after the waiting one has
    // its channel.
    System::GCSuspend();
    Driver()->Update();
    EXPECT_EQ(waiting->channel, channel);
    System::GCResume();
    ASSERT_EQ(waiting->channel, channel);
    EXPECT_FALSE(channel->available);
    ALint state = 0;
    alGetSourcei(Voice(waiting), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    waiting->Release();
    other->Release();
}
