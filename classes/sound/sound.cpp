/*
 * Turns a WAV or Ogg Vorbis stream into one bank of PCM samples plus the channels, bits, frequency
 * and length that describe it. Load hands the asset cache a request that can make a sound from the
 * current driver; Reload opens the file and picks the reader by extension. The WAV reader walks
 * chunks in whatever order they come, while the Ogg reader decodes block by block into a growing
 * bank. Copy and Play then work from the filled fields, through the driver the sound belongs to.
 */
#include "sound/sound.h"

#include <climits>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "core/bank.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "filesystem/packagefile.h"
#include "sound/sounddriver.h"
#include "sound/source.h"

namespace Orvane
{
    namespace
    {
        constexpr int OggBufferSize = 32768;

        // Four characters as the little-endian int a chunk reader meets.
        constexpr int Tag(const char (&text)[5])
        {
            // Each character passes through uint8_t so that one above 127 does not sign-extend
            // over its neighbours. "RIFF" is 52 49 46 46 in hex and becomes 0x46464952.
            return int(uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
                       uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24);
        }

        int BytesLeft(Stream* stream) { return stream->GetSize() - stream->GetPos(); }

        // A chunk may claim any size: what it can have is what the file still holds.
        int BoundedSize(Stream* stream, uint32_t size)
        {
            int left = BytesLeft(stream);
            if (left <= 0) return 0;
            // The comparison is unsigned: a claim of 0xFFFFFFFF with 100 bytes left gives 100, not
            // -1.
            return size > uint32_t(left) ? left : int(size);
        }

        // Chunks start on even offsets: a chunk of odd size is followed by a pad byte.
        void SkipChunk(Stream* stream, int start, int size)
        {
            // A chunk at 20 with size 5 ends at 25, so the next one starts at 26. If 25 is already
            // the end of the file, the pad byte is absent and the seek stays at 25.
            int end = start + size;
            if (size % 2 != 0 && end < stream->GetSize()) end++;
            stream->Seek(end);
        }

        size_t ReadOggBytes(void* destination, size_t size, size_t count, void* source)
        {
            Stream* stream = static_cast<Stream*>(source);
            // A product that wrapped around is found by dividing back. It is cut, like anything
            // past INT_MAX, to what Stream::Read can take as an int. A failed read becomes 0,
            // which vorbisfile takes as the end of the data.
            size_t wanted = size * count;
            if (size != 0 && wanted / size != count) wanted = INT_MAX;
            if (wanted > size_t(INT_MAX)) wanted = size_t(INT_MAX);
            int got = stream->Read(destination, int(wanted));
            return got > 0 ? size_t(got) : 0;
        }

        // The length in seconds of size bytes: whole bytes per sample, the
        // division itself in floating point.
        float Seconds(int size, int bits, int frequency, int channels)
        {
            // For 88200 bytes of 16-bit stereo at 44100 Hz this is 2 * 44100 * 2 = 176400 bytes
            // per second, so 0.5 seconds. A zero in any factor gives 0 instead of a division by
            // zero.
            double bytespersecond = double(bits / 8) * double(frequency) * double(channels);
            if (!(bytespersecond > 0.0)) return 0.0f;
            return float(double(size) / bytespersecond);
        }
    }

    Sound::Sound() { driver = SoundDriver::GetCurrent(); }

    Sound::~Sound()
    {
        FreeData();
        System::Print("Deleting sound \"" + path + "\"");
    }

    std::string Sound::GetClassName() { return "Sound"; }

    Sound* Sound::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        SoundDriver* current = SoundDriver::GetCurrent();
        std::string working = workshopid != 0 ? path : FileSystem::RealPath(path);
        uint64_t id = workshopid;
        // Only a path given without a workshop id and with file type 0 is looked up among the
        // packages. This must happen before the lambda below takes its own copy of working.
        if (workshopid == 0 && FileSystem::GetFileType(path) == 0) PackageFile::FindWorkshopFile(working, id);

        Asset::LoadRequest request;
        request.driver = current;
        request.path = working;
        // Only Unmanaged and CreateNew mean something for sounds: a quiet load
        // still says that it failed.
        request.flags = flags & (Unmanaged | CreateNew);
        request.workshopid = id;
        request.kind = "sound";
        request.make = [current, working]() -> Asset* {
            System::Print("Loading sound \"" + working + "...\"");
            return current != nullptr ? current->CreateSound() : nullptr;
        };
        return Asset::Load<Sound>(request);
    }

    bool Sound::Reload(int flags)
    {
        // The old samples go before the file is opened, so a missing file leaves data null.
        Reset();
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr) return false;
        // Lower-casing lets "OGG" match too. Every other extension goes to the WAV reader, whose
        // tag check turns away what is not RIFF.
        bool ogg = String::Lower(FileSystem::ExtractExt(path)) == "ogg";
        bool result = ogg ? ReadOgg(stream) : ReadWAV(stream);
        stream->Release();
        return result;
    }

    void Sound::Reset() { FreeData(); }

    void Sound::FreeData()
    {
        if (data != nullptr) data->Release();
        data = nullptr;
    }

    Asset* Sound::Copy()
    {
        SoundDriver* sounddriver = static_cast<SoundDriver*>(driver);
        if (sounddriver == nullptr) return nullptr;
        Sound* copy = sounddriver->CreateSound();
        if (copy == nullptr) return nullptr;
        if (data != nullptr) copy->data = data->Copy();
        copy->length = length;
        copy->channels = channels;
        copy->format = format;
        copy->frequency = frequency;
        copy->bits = bits;
        copy->path = path;
        // Upload comes last because a backend can only hand over samples and a format that are
        // already in place.
        copy->Upload();
        return copy;
    }

    bool Sound::Upload() { return true; }

    float Sound::GetLength() { return length; }

    void Sound::Play()
    {
        SoundDriver* sounddriver = static_cast<SoundDriver*>(driver);
        if (sounddriver == nullptr) return;
        Source* source = sounddriver->CreateSource();
        if (source == nullptr) return;
        // Nobody outside gets a pointer to this source, so the driver's Update has to release it
        // when it finishes.
        source->autorelease = true;
        source->SetSound(this);
        source->Play();
    }

    // Keeps the clean-up in one place: the chunk walk may return false at any point with the
    // fields half filled.
    bool Sound::ReadWAV(Stream* stream)
    {
        bool ok = ReadWAVChunks(stream);
        // A failed read keeps nothing: no data, no format left from a chunk
        // that did read.
        if (!ok) ClearFormat();
        return ok;
    }

    void Sound::ClearFormat()
    {
        FreeData();
        length = 0.0f;
        channels = 0;
        format = 0;
        frequency = 0;
        bits = 0;
    }

    bool Sound::ReadWAVChunks(Stream* stream)
    {
        ClearFormat();
        if (stream->ReadInt() != Tag("RIFF"))
        {
            System::Print("Error: Unrecognized tag.");
            return false;
        }
        // The size in the RIFF header is read past; the stream's real size sets the bounds
        // instead.
        stream->ReadUInt();
        if (stream->ReadInt() != Tag("WAVE"))
        {
            System::Print("Error: Unrecognized tag.");
            return false;
        }
        // A chunk header needs eight bytes; fewer left is the end of the file.
        while (BytesLeft(stream) >= 8)
        {
            int id = stream->ReadInt();
            // The size field is consumed before BoundedSize measures what is left, so the header
            // does not count. The position taken next is the first byte of the chunk's content.
            int size = BoundedSize(stream, stream->ReadUInt());
            int start = stream->GetPos();
            if (id == Tag("fmt "))
            {
                if (!ReadWAVFormat(stream, size)) return false;
            }
            else if (id == Tag("data"))
            {
                ReadWAVData(stream, size);
            }
            // Seeks from start, not from where a reader stopped, so the tail of a long format
            // chunk and chunks of other kinds are stepped over whole.
            SkipChunk(stream, start, size);
        }
        if (data == nullptr)
        {
            System::Print("Error: No data chunk found.");
            return false;
        }
        // Without a format the samples cannot be played or even measured.
        if (format == 0)
        {
            System::Print("Error: No format chunk found.");
            return false;
        }
        // The format may follow the data: the length counts what both say.
        length = Seconds(data->GetSize(), bits, frequency, channels);
        return true;
    }

    bool Sound::ReadWAVFormat(Stream* stream, int size)
    {
        // The fields must be read in file order; the encoding tag, byte rate and block alignment
        // are read past to reach the others.
        stream->ReadShort();
        channels = stream->ReadShort();
        uint32_t rate = stream->ReadUInt();
        stream->ReadUInt();
        stream->ReadShort();
        bits = stream->ReadShort();
        // A rate past INT_MAX becomes 0 and is refused below, while the message still prints the
        // number as read.
        frequency = rate > uint32_t(INT_MAX) ? 0 : int(rate);
        if (channels != 1 && channels != 2)
        {
            System::Print("Error: Unsupported number of channels " + std::to_string(channels) + ".");
            return false;
        }
        if (bits != 8 && bits != 16)
        {
            System::Print("Error: Unsupported bit rate " + std::to_string(bits) + ".");
            return false;
        }
        if (frequency <= 0)
        {
            System::Print("Error: Unsupported sample rate " + std::to_string(rate) + ".");
            return false;
        }
        if (bits == 8)
            format = channels == 1 ? Mono8 : Stereo8;
        else
            format = channels == 1 ? Mono16 : Stereo16;
        return true;
    }

    void Sound::ReadWAVData(Stream* stream, int size)
    {
        // A later data chunk replaces an earlier one. An empty chunk still makes a bank, so the
        // walk counts the data as found and the length comes out as 0.
        FreeData();
        // size is bounded by what the stream holds, so the read fills the bank.
        data = Bank::Create(size);
        if (size > 0) stream->Read(data->GetBuffer(), size);
    }

    bool Sound::ReadOgg(Stream* stream)
    {
        FreeData();
        OggVorbis_File file;
        // Without a seek callback vorbisfile reads straight through, and without a close callback
        // ov_clear leaves the stream open for the caller to release.
        ov_callbacks callbacks = {ReadOggBytes, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(stream, &file, nullptr, 0, callbacks) != 0)
        {
            System::Print("Error: Unrecognized Ogg Vorbis stream.");
            return false;
        }
        vorbis_info* info = ov_info(&file, -1);
        channels = info != nullptr ? info->channels : 0;
        frequency = info != nullptr ? int(info->rate) : 0;
        bits = 16;
        format = channels == 1 ? Mono16 : Stereo16;

        Bank* decoded = Bank::Create(0);
        char buffer[OggBufferSize];
        int section = 0;
        int firstsection = 0;
        bool failed = false;
        for (bool first = true;; first = false)
        {
            // Asks for little-endian, two-byte, signed samples, which is what bits = 16 promises.
            // The result is a byte count, 0 at the end and negative on an error.
            long n = ov_read(&file, buffer, OggBufferSize, 0, 2, 1, &section);
            if (first) firstsection = section;
            if (n == 0) break;
            // A chained stream whose later links change the layout would
            // interleave samples of another shape into the same data.
            bool relaid = false;
            if (n > 0 && section != firstsection)
            {
                vorbis_info* link = ov_info(&file, -1);
                relaid = link == nullptr || link->channels != channels || int(link->rate) != frequency;
            }
            // Checked before growing: one read adds at most OggBufferSize bytes, so the new size
            // cannot pass INT_MAX.
            if (n < 0 || relaid || decoded->GetSize() > INT_MAX - OggBufferSize)
            {
                failed = true;
                break;
            }
            int old = decoded->GetSize();
            decoded->Resize(old + int(n));
            std::memcpy(decoded->GetBuffer() + old, buffer, size_t(n));
        }
        // Runs before the result is judged, so the decoder's state is freed on each path out.
        ov_clear(&file);
        if (failed)
        {
            decoded->Release();
            System::Print("Error: Decoding error.");
            return false;
        }
        if (decoded->GetSize() == 0 || frequency <= 0 || channels <= 0)
        {
            decoded->Release();
            return false;
        }
        data = decoded;
        // Two bytes per sample: 352800 bytes of stereo at 44100 Hz are 352800 / 176400 = 2
        // seconds.
        length = float(double(data->GetSize()) / (2.0 * double(frequency) * double(channels)));
        return true;
    }
}
