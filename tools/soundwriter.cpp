// Writes the starter's landing sound, "Sounds/land.wav": a short, low thud
// (a falling tone with a burst of noise at its start, dying away), 16-bit
// mono at 44100 Hz. Run at build time; the file is not kept in the repository.
//
//   orvane_soundwriter <output path>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "wavwriter.h"

namespace
{
    constexpr double Seconds = 0.35;

    std::string Thud(const Orvane::WavWriter::Format& format)
    {
        const int frames = int(Seconds * format.rate);
        std::mt19937 noise(7);
        std::uniform_real_distribution<double> spread(-1.0, 1.0);
        std::string samples;
        double phase = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            double t = double(i) / format.rate;
            double hertz = 55.0 + 90.0 * std::exp(-t * 18.0);
            phase += 2.0 * 3.14159265358979 * hertz / format.rate;
            double body = std::sin(phase) * std::exp(-t * 9.0);
            double hit = spread(noise) * std::exp(-t * 60.0) * 0.35;
            double v = (body + hit) * 0.8;
            if (v > 1.0) v = 1.0;
            if (v < -1.0) v = -1.0;
            Orvane::WavWriter::PutU16(samples, uint16_t(int16_t(v * 32767.0)));
        }
        return samples;
    }
}

int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output path>\n", argv[0]);
        return 2;
    }
    Orvane::WavWriter::Format format;
    if (!Orvane::WavWriter::Write(argv[1], Orvane::WavWriter::Simple(format, Thud(format))))
    {
        std::fprintf(stderr, "Error: Failed to write file \"%s\".\n", argv[1]);
        return 1;
    }
    return 0;
}
