/*
 * Checks the loading of Ogg Vorbis files from the encoded file to the OpenAL buffer. A generated
 * tone is written as WAV, encoded by the oggenc program and loaded again, then its length, samples
 * and uploaded buffer are compared with the source. The second test covers how the reader is
 * picked and what is printed when the content does not fit the extension. Both tests are skipped
 * where oggenc cannot be found.
 */
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/bank.h"
#include "drivers/openal/openalsound.h"
#include "soundfixture.h"
#include "support/filebytes.h"

using namespace Orvane;

namespace
{
    // Ogg Vorbis files are made from our own tones by oggenc (vorbis-tools).
    class OggReader : public SoundTest
    {
    protected:
        void SetUp() override
        {
            SoundTest::SetUp();
            // The shell's "command -v" answers non-zero when there is no such program. A skip
            // during set-up leaves out the test body, but the tear-down still runs.
            if (std::system("command -v oggenc >/dev/null 2>&1") != 0) GTEST_SKIP() << "oggenc is not installed";
        }

        // Encodes a tone and names the result; empty when oggenc fails.
        std::string Encode(const WavWriter::Format& format, int frames, const std::string& name)
        {
            std::string wav = WriteTone("source.wav", format, frames);
            // The single quotes keep a path with spaces in one piece, and -Q keeps oggenc from
            // printing.
            std::string command = "oggenc -Q -o '" + folder.Path() + "/" + name + "' '" + folder.Path() + "/" + wav + "'";
            if (std::system(command.c_str()) != 0) return "";
            return name;
        }
    };
}

TEST_F(OggReader, DecodesToTheRightLengthAndSamples)
{
    WavWriter::Format format{1, 16, 22050, 0};
    const int frames = 22050;
    std::string name = Encode(format, frames, "tone.ogg");
    ASSERT_FALSE(name.empty());
    Sound* sound = nullptr;
    Printed([&] { sound = Sound::Load(name); });
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->format, Sound::Mono16);
    EXPECT_EQ(sound->bits, 16);
    EXPECT_EQ(sound->frequency, 22050);
    // One 16-bit mono frame is 2 bytes, so 22050 frames make 44100 bytes, which is one second at
    // this rate.
    ASSERT_EQ(sound->data->GetSize(), frames * 2);
    EXPECT_FLOAT_EQ(sound->GetLength(), 1.0f);

    // Lossy, but the tone comes back: the error stays far below the signal.
    std::string source = WavWriter::Tone(format, frames);
    // The tone is generated again from the same format and frame count, so both arrays line up
    // index by index.
    const int16_t* original = reinterpret_cast<const int16_t*>(source.data());
    const int16_t* decoded = reinterpret_cast<const int16_t*>(sound->data->GetBuffer());
    double error = 0.0, signal = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        double d = double(decoded[i]) - double(original[i]);
        error += d * d;
        signal += double(original[i]) * double(original[i]);
    }
    // This is the error's root mean square relative to the signal's: 0 is a perfect copy, and pure
    // silence would give 1.
    EXPECT_LT(std::sqrt(error / signal), 0.05);

    ALint channels = 0, bits = 0, size = 0;
    alGetBufferi(static_cast<OpenALSound*>(sound)->bufferid, AL_CHANNELS, &channels);
    alGetBufferi(static_cast<OpenALSound*>(sound)->bufferid, AL_BITS, &bits);
    alGetBufferi(static_cast<OpenALSound*>(sound)->bufferid, AL_SIZE, &size);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(size, frames * 2);
    testing::internal::CaptureStdout();
    sound->Release();
    testing::internal::GetCapturedStdout();
}

TEST_F(OggReader, TheExtensionChoosesTheReader)
{
    WavWriter::Format stereo{2, 16, 44100, 0};
    // The upper-case name checks that the extension is matched whatever its case.
    std::string ogg = Encode(stereo, 4410, "LOUD.OGG");
    ASSERT_FALSE(ogg.empty());
    Sound* sound = nullptr;
    std::string printed = Printed([&] { sound = Sound::Load(ogg); });
    ASSERT_NE(sound, nullptr) << printed;
    EXPECT_EQ(sound->format, Sound::Stereo16);
    // Two 16-bit channels take 4 bytes a frame, so 4410 frames are 17640 bytes.
    EXPECT_EQ(sound->data->GetSize(), 4410 * 4);
    Printed([&] { sound->Release(); });

    // A WAV file under an Ogg name, and bytes that are no Ogg at all.
    WriteBytes(folder.Path() + "/wave.ogg", WavWriter::Simple(stereo, WavWriter::Tone(stereo, 100)));
    // It starts with the mark of a real Ogg page, so looking at the first four bytes would not be
    // enough to refuse it.
    WriteBytes(folder.Path() + "/noise.ogg", "OggS but not really");
    for (const char* bad : {"wave.ogg", "noise.ogg"})
    {
        SCOPED_TRACE(bad);
        printed = Printed([&] { EXPECT_EQ(Sound::Load(bad), nullptr); });
        EXPECT_NE(printed.find("Error: Unrecognized Ogg Vorbis stream.\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Error: Failed to load sound \"" + folder.Path() + "/" + bad + "\"\n"), std::string::npos);
    }
}
