#pragma once

// Writes WAV files for tests, fuzz seeds and the starter's sounds: a RIFF
// header, a "fmt " chunk, any extra chunks, then the "data" chunk. Every
// field can be overridden so that broken files are as easy to make as good
// ones.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Orvane
{
    namespace WavWriter
    {
        struct Chunk
        {
            std::string id;      // four characters
            std::string body;
            int64_t size = -1;   // the size written; -1: the body's
        };

        struct Format
        {
            int channels = 1;
            int bits = 16;
            uint32_t rate = 44100;
            int extension = 0;   // bytes after the 16 of PCM (18 and 40-byte chunks)
        };

        inline void PutU32(std::string& out, uint32_t v)
        {
            for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
        }

        inline void PutU16(std::string& out, uint16_t v)
        {
            out.push_back(char(v & 0xff));
            out.push_back(char(v >> 8));
        }

        inline Chunk FormatChunk(const Format& f)
        {
            Chunk chunk{"fmt ", ""};
            int blockalign = f.channels * f.bits / 8;
            PutU16(chunk.body, 1);
            PutU16(chunk.body, uint16_t(f.channels));
            PutU32(chunk.body, f.rate);
            PutU32(chunk.body, f.rate * uint32_t(blockalign));
            PutU16(chunk.body, uint16_t(blockalign));
            PutU16(chunk.body, uint16_t(f.bits));
            if (f.extension > 0) chunk.body.append(size_t(f.extension), '\0');
            return chunk;
        }

        // The chunks after "WAVE", each padded to an even size as WAV does.
        inline std::string File(const std::vector<Chunk>& chunks)
        {
            std::string body = "WAVE";
            for (const Chunk& chunk : chunks)
            {
                body += chunk.id;
                PutU32(body, uint32_t(chunk.size >= 0 ? chunk.size : int64_t(chunk.body.size())));
                body += chunk.body;
                if (chunk.body.size() % 2 != 0) body.push_back('\0');
            }
            std::string out = "RIFF";
            PutU32(out, uint32_t(body.size()));
            return out + body;
        }

        // A sine tone of the given length; 8-bit samples are unsigned.
        inline std::string Tone(const Format& f, int frames, double hertz = 440.0, double amplitude = 0.5)
        {
            std::string samples;
            for (int i = 0; i < frames; ++i)
            {
                double v = amplitude * std::sin(2.0 * 3.14159265358979 * hertz * i / double(f.rate));
                for (int c = 0; c < f.channels; ++c)
                {
                    if (f.bits == 8)
                        samples.push_back(char(uint8_t(128 + int(v * 127))));
                    else
                        PutU16(samples, uint16_t(int16_t(v * 32767)));
                }
            }
            return samples;
        }

        // A plain PCM file: format then data.
        inline std::string Simple(const Format& f, const std::string& samples)
        {
            return File({FormatChunk(f), Chunk{"data", samples}});
        }

        inline bool Write(const std::string& path, const std::string& bytes)
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            return bool(out);
        }
    }
}
