/*
 * Checks a sound as an asset: loading, the cache, failed loads, copies and the upload of its
 * samples to OpenAL. The tests write WAV files to the scratch folder, load them by name and
 * compare the printed messages, reference counts and buffer properties. Printed output counts as
 * behaviour here, so loads and last releases are captured either to compare the text or to keep
 * the test log quiet.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/bank.h"
#include "drivers/openal/openalsound.h"
#include "soundfixture.h"
#include "support/filebytes.h"

using namespace Orvane;

namespace
{
    class SoundAsset : public SoundTest
    {
    };
}

TEST_F(SoundAsset, LoadUploadsAndCaches)
{
    WriteTone("stereo.wav", WavWriter::Format{2, 16, 44100, 0}, 44100);
    Sound* sound = nullptr;
    std::string printed = Printed([&] { sound = Sound::Load("stereo.wav"); });
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(printed, "Loading sound \"" + folder.Path() + "/stereo.wav...\"\n");
    EXPECT_EQ(sound->GetClassName(), "Sound");
    EXPECT_FLOAT_EQ(sound->GetLength(), 1.0f);
    ALint channels = 0, bits = 0, frequency = 0;
    ALuint buffer = static_cast<OpenALSound*>(sound)->bufferid;
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(frequency, 44100);

    // The second load is the cached sound, quietly; Unmanaged makes another.
    Sound* again = nullptr;
    // The "./" and the different case still have to lead to the cached sound, and the empty output
    // shows that no file was loaded again.
    EXPECT_EQ(Printed([&] { again = Sound::Load("./STEREO.wav"); }), "");
    EXPECT_EQ(again, sound);
    EXPECT_EQ(sound->GetRefCount(), 2);
    Sound* separate = nullptr;
    Printed([&] { separate = Sound::Load("stereo.wav", Asset::Unmanaged); });
    ASSERT_NE(separate, nullptr);
    EXPECT_NE(separate, sound);
    // The unmanaged load neither returns the cached sound nor adds a reference to it.
    EXPECT_EQ(sound->GetRefCount(), 2);

    // This is the same object as sound, so the count only drops from 2 to 1 and the deletion
    // message is left for the last release below.
    again->Release();
    Printed([&] { separate->Release(); });
    EXPECT_EQ(Printed([&] { sound->Release(); }), "Deleting sound \"" + folder.Path() + "/stereo.wav\"\n");
}

TEST_F(SoundAsset, FailedLoadsSayWhatFailed)
{
    EXPECT_EQ(Sound::Load(""), nullptr);
    std::string missing = folder.Path() + "/missing.wav";
    // Flags other than Unmanaged and CreateNew change nothing (the quiet bit included).
    for (int flags : {0, Asset::LoadQuiet, Asset::LoadQuiet | Asset::SkipTextures | 64})
    {
        SCOPED_TRACE(flags);
        // The sound made for the load is deleted again when loading fails. It has no path by then,
        // hence the empty name in the last message.
        EXPECT_EQ(Printed([flags] { EXPECT_EQ(Sound::Load("missing.wav", flags), nullptr); }),
                  "Loading sound \"" + missing + "...\"\nError: Failed to load sound \"" + missing +
                      "\"\nDeleting sound \"\"\n");
    }
    // CreateNew keeps the empty sound.
    Sound* kept = nullptr;
    Printed([&] { kept = Sound::Load("missing.wav", Asset::CreateNew); });
    ASSERT_NE(kept, nullptr);
    // The caller gets an object without samples, so data has to be checked before it is used.
    EXPECT_EQ(kept->data, nullptr);
    Printed([&] { kept->Release(); });
}

TEST_F(SoundAsset, CopyHasItsOwnSamplesAndBuffer)
{
    Sound* sound = nullptr;
    Printed([&] { sound = LoadTone(); });
    ASSERT_NE(sound, nullptr);
    Sound* copy = static_cast<Sound*>(sound->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->data, sound->data);
    EXPECT_EQ(copy->data->GetSize(), sound->data->GetSize());
    EXPECT_FLOAT_EQ(copy->GetLength(), sound->GetLength());
    ALint size = 0;
    // Asks OpenAL through the copy's own bufferid, since a matching bank alone would not show that
    // the samples were uploaded.
    alGetBufferi(static_cast<OpenALSound*>(copy)->bufferid, AL_SIZE, &size);
    EXPECT_EQ(size, sound->data->GetSize());
    Printed([&] {
        copy->Release();
        sound->Release();
    });
}

TEST_F(SoundAsset, CutOffSampleFrameIsLeftOutOfTheUpload)
{
    WavWriter::Format stereo{2, 16, 44100, 0};
    std::string bytes = WavWriter::Simple(stereo, WavWriter::Tone(stereo, 100));
    // 100 stereo frames are 400 bytes. Cutting 3 leaves 397, which holds 99 whole frames of 4
    // bytes, so 396 are uploaded. OpenAL refuses a size that ends inside a frame.
    WriteBytes(folder.Path() + "/cut.wav", bytes.substr(0, bytes.size() - 3));
    Sound* sound = nullptr;
    Printed([&] { sound = Sound::Load("cut.wav"); });
    ASSERT_NE(sound, nullptr);
    ALint size = 0;
    alGetBufferi(static_cast<OpenALSound*>(sound)->bufferid, AL_SIZE, &size);
    EXPECT_EQ(size, 99 * 4);
    Printed([&] { sound->Release(); });
}
