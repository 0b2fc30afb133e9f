// Sound costs, each beside a plain version of the same work so that the pair
// reads as a ratio: decoding a minute of Ogg Vorbis through the sound asset
// (BM_DecodeOgg) against libvorbisfile alone (BM_DecodeOgg_Plain), and the
// per-frame cost of sources that follow moving entities.
//
// The Ogg file is made by oggenc (vorbis-tools) from a tone of our own; the
// device is OpenAL Soft's (ALSOFT_DRIVERS=null when headless).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/print.h"
#include "drivers/openal/openalsounddriver.h"
#include "scene/pivot.h"
#include "sound/sound.h"
#include "sound/source.h"
#include "tests/support/filebytes.h"
#include "tools/wavwriter.h"

using namespace Orvane;

namespace
{
    constexpr int OggSeconds = 60;
    constexpr int FollowingSources = 256;

    // The encoded minute, made once per run; empty when oggenc is missing.
    const std::string& MinuteOfOgg()
    {
        static const std::string bytes = [] {
            std::string dir = std::filesystem::temp_directory_path().string() + "/orvane_soundbenchXXXXXX";
            if (mkdtemp(&dir[0]) == nullptr) return std::string();
            WavWriter::Format format{2, 16, 44100, 0};
            WavWriter::Write(dir + "/minute.wav", WavWriter::Simple(format, WavWriter::Tone(format, 44100 * OggSeconds)));
            std::string command = "oggenc -Q -o '" + dir + "/minute.ogg' '" + dir + "/minute.wav'";
            std::string ogg = std::system(command.c_str()) == 0 ? ReadBytes(dir + "/minute.ogg") : std::string();
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            return ogg;
        }();
        return bytes;
    }

    struct Memory
    {
        const std::string* bytes;
        size_t position;
    };

    size_t ReadMemory(void* destination, size_t size, size_t count, void* source)
    {
        Memory* memory = static_cast<Memory*>(source);
        size_t n = std::min(size * count, memory->bytes->size() - memory->position);
        std::memcpy(destination, memory->bytes->data() + memory->position, n);
        memory->position += n;
        return n;
    }

    void BM_DecodeOgg(benchmark::State& state)
    {
        const std::string& ogg = MinuteOfOgg();
        if (ogg.empty()) return state.SkipWithError("oggenc is not installed");
        SetPrintEnabled(false);
        Bank* bank = Bank::Create(int(ogg.size()));
        bank->PokeMem(0, ogg.data(), int(ogg.size()));
        int64_t decoded = 0;
        for (auto _ : state)
        {
            BankStream* stream = BankStream::Create(bank, false);
            Sound* sound = new Sound();
            if (!sound->ReadOgg(stream)) state.SkipWithError("decoding failed");
            decoded += sound->data != nullptr ? sound->data->GetSize() : 0;
            sound->Release();
            stream->Release();
        }
        bank->Release();
        state.SetBytesProcessed(decoded);
    }
    BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond);

    void BM_DecodeOgg_Plain(benchmark::State& state)
    {
        const std::string& ogg = MinuteOfOgg();
        if (ogg.empty()) return state.SkipWithError("oggenc is not installed");
        int64_t decoded = 0;
        // The plainest keeper of the samples: one block, grown once.
        std::vector<char> out;
        out.reserve(size_t(44100) * 4 * (OggSeconds + 1));
        for (auto _ : state)
        {
            out.clear();
            Memory memory{&ogg, 0};
            OggVorbis_File file;
            ov_callbacks callbacks = {ReadMemory, nullptr, nullptr, nullptr};
            if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return state.SkipWithError("not Ogg");
            char buffer[32768];
            int section = 0;
            for (long n; (n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0;)
                out.insert(out.end(), buffer, buffer + n);
            ov_clear(&file);
            decoded += int64_t(out.size());
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(decoded);
    }
    BENCHMARK(BM_DecodeOgg_Plain)->Unit(benchmark::kMillisecond);

    // One frame: every entity moves (its sources follow it) and the driver
    // updates every source.
    void BM_SourcesFollowingEntities(benchmark::State& state)
    {
        SetPrintEnabled(false);
        OpenALSoundDriver::Register();
        SoundDriver* driver = SoundDriver::GetCurrent();
        std::string dir = std::filesystem::temp_directory_path().string() + "/orvane_soundbenchXXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) return state.SkipWithError("no scratch folder");
        WavWriter::Format format;
        WavWriter::Write(dir + "/tone.wav", WavWriter::Simple(format, WavWriter::Tone(format, 4410)));
        Sound* sound = Sound::Load(dir + "/tone.wav");
        if (sound == nullptr) return state.SkipWithError("the tone does not load");

        std::vector<Entity*> entities;
        for (int i = 0; i < FollowingSources; ++i)
        {
            Entity* entity = Pivot::Create();
            entity->SetPosition(float(i % 16), 0.0f, float(i / 16));
            entity->EmitSound(sound, 100.0f, 1.0f, 1.0f, true);
            entities.push_back(entity);
        }
        float step = 0.0f;
        for (auto _ : state)
        {
            step += 0.01f;
            for (int i = 0; i < FollowingSources; ++i)
                entities[size_t(i)]->SetPosition(float(i % 16) + step, 0.0f, float(i / 16));
            driver->Update();
        }
        // Seconds per source and frame (shown as u for microseconds).
        state.counters["per_source"] = benchmark::Counter(
            FollowingSources, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        for (Entity* entity : entities) entity->Release();
        sound->Release();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    BENCHMARK(BM_SourcesFollowingEntities)->Unit(benchmark::kMicrosecond);
}
