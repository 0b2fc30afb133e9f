#pragma once

#include <cstdint>
#include <string>

#include "core/asset.h"

namespace Orvane
{
    class Bank;
    class Stream;

    // A sound asset: the whole PCM data of a WAV or Ogg Vorbis file, decoded
    // once at load and kept in memory with its format. Sources play it.
    class Sound : public Asset
    {
    public:
        // Sample formats.
        static constexpr int Mono8 = 1;
        static constexpr int Stereo8 = 2;
        static constexpr int Mono16 = 3;
        static constexpr int Stereo16 = 4;
        static constexpr int Mono32 = 5;
        static constexpr int Stereo32 = 6;

        // The sound at path through the current driver's cache; null (after an
        // "Error: Failed to load sound" line) when it does not load.
        static Sound* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);

        Sound();
        ~Sound() override;

        std::string GetClassName() override;
        bool Reload(int flags) override;
        void Reset() override;
        Asset* Copy() override;

        virtual float GetLength();
        // Plays the whole sound once through a source of the engine's own,
        // released when it finishes.
        virtual void Play();

        // The readers: fill data and the format fields from the stream, or
        // print their "Error: " line and leave the sound without data (a WAV
        // read also without a format). The stream stays open.
        bool ReadWAV(Stream* stream);
        bool ReadOgg(Stream* stream);

        Bank* data = nullptr;
        float length = 0.0f;
        int channels = 0;
        int format = 0;
        int frequency = 0;
        int bits = 0;

    protected:
        // Hands the samples to the device; the backend's part of a load.
        virtual bool Upload();

    private:
        bool ReadWAVChunks(Stream* stream);
        bool ReadWAVFormat(Stream* stream, int size);
        void ReadWAVData(Stream* stream, int size);
        void FreeData();
        void ClearFormat();
    };
}
