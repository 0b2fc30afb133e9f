/*
 * Builds WAV files in memory and checks what the sound class's reader makes of good, odd and
 * broken ones. Each test passes bytes from WavWriter to the ReadWAV helper and compares the
 * ReadResult it returns. Standard output is captured around the read, because the reader's error
 * lines are part of what is checked. The two larger tests walk a table, so a new file shape needs
 * just one more row.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bank.h"
#include "core/bankstream.h"
#include "soundfixture.h"

using namespace Orvane;

namespace
{
    using WavWriter::Chunk;
    using WavWriter::Format;

    struct ReadResult
    {
        bool ok = false;
        std::string printed;
        // Ends as -1 when the sound has no data bank, which keeps that case apart from a bank of 0
        // bytes.
        int datasize = -1;
        int format = 0;
        float length = 0.0f;
    };

    // The WAV reader on bytes, with no device involved.
    ReadResult ReadWAV(const std::string& bytes)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        if (!bytes.empty()) bank->PokeMem(0, bytes.data(), int(bytes.size()));
        BankStream* stream = BankStream::Create(bank, true);
        Sound* sound = new Sound();
        ReadResult result;
        testing::internal::CaptureStdout();
        result.ok = sound->ReadWAV(stream);
        result.printed = testing::internal::GetCapturedStdout();
        // The fields are copied out before the releases below, since the sound must not be touched
        // after them.
        result.datasize = sound->data != nullptr ? sound->data->GetSize() : -1;
        result.format = sound->format;
        result.length = sound->length;
        stream->Release();
        // What the release prints is captured and dropped, so result.printed holds the reader's
        // text alone.
        testing::internal::CaptureStdout();
        sound->Release();
        testing::internal::GetCapturedStdout();
        return result;
    }

    std::string Bytes(int count) { return std::string(size_t(count), '\x11'); }

    Format Stereo16() { return Format{2, 16, 44100, 0}; }

    class WavReader : public SoundTest
    {
    };
}

TEST_F(WavReader, OneSecondOfSixteenBitStereo)
{
    // 44100 frames of 2 channels at 2 bytes each make 176400 bytes, hence a length of 1 second.
    ReadResult r = ReadWAV(WavWriter::Simple(Stereo16(), Bytes(176400)));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.format, Sound::Stereo16);
    EXPECT_EQ(r.datasize, 176400);
    EXPECT_FLOAT_EQ(r.length, 1.0f);
    EXPECT_EQ(r.printed, "");
}

TEST_F(WavReader, FilesThatLoad)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int format;
        int datasize;
        float length;
    };
    Format mono8{1, 8, 8000, 0};
    Format ext18 = Stereo16();
    // The extension counts on top of the 16-byte format: 2 makes the 18-byte chunk, 24 the 40-byte
    // one.
    ext18.extension = 2;
    Format ext40 = Stereo16();
    ext40.extension = 24;
    Chunk list{"LIST", std::string(17, 'L')};   // odd: a pad byte follows
    Chunk data{"data", Bytes(4000)};
    Chunk tooLong{"junk", "abc", 100000};
    // Claims 4294967295 bytes but holds 400, so the expected size and length follow the bytes
    // present.
    Chunk huge{"data", Bytes(400), 0xFFFFFFFFll};
    const std::vector<Case> cases = {
        {"8-bit mono", WavWriter::Simple(mono8, Bytes(8000)), Sound::Mono8, 8000, 1.0f},
        {"18-byte fmt", WavWriter::File({WavWriter::FormatChunk(ext18), data}), Sound::Stereo16, 4000, 4000.0f / 176400},
        {"40-byte fmt", WavWriter::File({WavWriter::FormatChunk(ext40), data}), Sound::Stereo16, 4000, 4000.0f / 176400},
        {"odd LIST chunk and its pad byte", WavWriter::File({WavWriter::FormatChunk(Stereo16()), list, data}),
         Sound::Stereo16, 4000, 4000.0f / 176400},
        {"chunk past the end after the data", WavWriter::File({WavWriter::FormatChunk(Stereo16()), data, tooLong}),
         Sound::Stereo16, 4000, 4000.0f / 176400},
        {"data size beyond the file", WavWriter::File({WavWriter::FormatChunk(Stereo16()), huge}), Sound::Stereo16, 400,
         400.0f / 176400},
        {"data before fmt", WavWriter::File({data, WavWriter::FormatChunk(Stereo16())}), Sound::Stereo16, 4000,
         4000.0f / 176400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadWAV(c.bytes);
        EXPECT_TRUE(r.ok) << r.printed;
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.datasize, c.datasize);
        EXPECT_FLOAT_EQ(r.length, c.length);
    }
}

TEST_F(WavReader, FilesThatFailSayWhy)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* line;
    };
    std::string good = WavWriter::Simple(Stereo16(), Bytes(400));
    std::string notriff = good;
    notriff[0] = 'X';
    std::string notwave = good;
    // Offset 8 is where the WAVE tag starts, after the 4 bytes of RIFF and the 4-byte size.
    notwave[8] = 'X';
    Chunk renamed = WavWriter::FormatChunk(Stereo16());
    renamed.id = "FMT ";
    // A cut at 12 keeps just the RIFF header; a cut at 16 leaves 4 of the 8 bytes of the next
    // chunk header. The last row has good sound data before the bad format, so a failure found
    // late must still fail the whole file.
    const std::vector<Case> cases = {
        {"24-bit", WavWriter::Simple(Format{2, 24, 44100, 0}, Bytes(600)), "Error: Unsupported bit rate 24.\n"},
        {"6 channels", WavWriter::Simple(Format{6, 16, 44100, 0}, Bytes(600)),
         "Error: Unsupported number of channels 6.\n"},
        {"no RIFF", notriff, "Error: Unrecognized tag.\n"},
        {"no WAVE", notwave, "Error: Unrecognized tag.\n"},
        {"empty file", "", "Error: Unrecognized tag.\n"},
        {"header only", good.substr(0, 12), "Error: No data chunk found.\n"},
        {"cut inside a chunk header", good.substr(0, 16), "Error: No data chunk found.\n"},
        {"rate 0", WavWriter::Simple(Format{1, 16, 0, 0}, Bytes(10)), "Error: Unsupported sample rate 0.\n"},
        {"format chunk under another name", WavWriter::File({renamed, Chunk{"data", Bytes(400)}}),
         "Error: No format chunk found.\n"},
        {"bad second fmt after the data",
         WavWriter::File({WavWriter::FormatChunk(Stereo16()), Chunk{"data", Bytes(400)},
                          WavWriter::FormatChunk(Format{6, 16, 44100, 0})}),
         "Error: Unsupported number of channels 6.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadWAV(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed, c.line);
        // A failed read must leave neither a data bank nor a format in the sound, even if a data
        // chunk was met first.
        EXPECT_EQ(r.datasize, -1);
        EXPECT_EQ(r.format, 0);
    }
}

TEST_F(WavReader, TruncatedFileKeepsWhatItHas)
{
    std::string whole = WavWriter::Simple(Stereo16(), Bytes(1000));
    // Cut so that 501 data bytes remain: not a whole sample frame.
    ReadResult r = ReadWAV(whole.substr(0, whole.size() - 499));
    EXPECT_TRUE(r.ok);
    // 501 bytes are 125 frames of 4 bytes and 1 byte over; the size is not rounded down to 500.
    EXPECT_EQ(r.datasize, 501);
}
