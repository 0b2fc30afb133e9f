// Writes the 64 frames of the water's moving normal map, "water1_0.tex" to
// "water1_63.tex", into a folder: tileable waves whose phases come back to the
// start after the last frame, so the frames loop.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "texwriter.h"

namespace
{
    constexpr int Frames = 64;
    // A power of two, so halving runs evenly down to 1: 128, 64, 32, 16, 8, 4, 2, 1, eight levels
    // in all.
    constexpr int Size = 128;
    constexpr int RGBA = 1;
    constexpr int Smooth = 1;
    constexpr double Pi = 3.14159265358979323846;

    // Whole wave numbers keep the map tileable; whole cycles per loop keep
    // the frames looping.
    struct Wave
    {
        int kx, ky, cycles;
        double amplitude;
    };

    const Wave Waves[] = {{1, 2, 1, 0.30}, {-3, 1, 2, 0.18}, {4, -3, 3, 0.10}, {-2, -5, 2, 0.08},
                          {7, 4, 4, 0.05}, {-6, 8, 5, 0.03}, {11, -9, 6, 0.02}};

    // Maps -1..1 onto a byte, rounding to nearest: -1 gives 0, 0 gives 128, 1 gives 255. The clamp
    // keeps the cast in range.
    unsigned char Encode(double value)
    {
        const double scaled = std::floor((value * 0.5 + 0.5) * 255.0 + 0.5);
        return (unsigned char)(scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled));
    }

    std::vector<unsigned char> Frame(int frame)
    {
        std::vector<unsigned char> texels(size_t(Size) * Size * 4);
        // Runs from 0 to 63/64 and stops short of 1, which would repeat frame 0.
        const double time = double(frame) / Frames;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
            {
                double dx = 0.0, dy = 0.0;
                for (const Wave& w : Waves)
                {
                    // At x = Size the phase would be kx whole turns past x = 0, so opposite edges
                    // meet without a seam; y works the same way.
                    const double phase = 2.0 * Pi * (double(w.kx * x + w.ky * y) / Size - w.cycles * time);
                    // The derivative of a height amplitude * sin(phase), less the wave number that
                    // the next two lines multiply in; 16 steepens the result.
                    const double slope = w.amplitude * std::cos(phase) * 2.0 * Pi / Size * 16.0;
                    dx += slope * w.kx;
                    dy += slope * w.ky;
                }
                // The normal is (-dx, -dy, 1) scaled to unit length. The 1.0 keeps the root at 1
                // or more, so the divisions are defined.
                const double length = std::sqrt(dx * dx + dy * dy + 1.0);
                unsigned char* t = &texels[(size_t(y) * Size + size_t(x)) * 4];
                t[0] = Encode(-dx / length);
                t[1] = Encode(-dy / length);
                t[2] = Encode(1.0 / length);
                t[3] = 255;
            }
        return texels;
    }

    // The next level: each texel the mean of four.
    std::vector<unsigned char> Halve(const std::vector<unsigned char>& texels, int size)
    {
        // Needs an even size: an odd one would drop its last row and column.
        const int half = size / 2;
        std::vector<unsigned char> out(size_t(half) * half * 4);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    int sum = 0;
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) sum += texels[(size_t(2 * y + j) * size + size_t(2 * x + i)) * 4 + c];
                    // Adding 2 rounds to nearest: a sum of 7 gives 2, not 1. The averaged normals
                    // are not rescaled to unit length.
                    out[(size_t(y) * half + size_t(x)) * 4 + c] = (unsigned char)((sum + 2) / 4);
                }
        return out;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "Usage: orvane_waterwriter <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (int frame = 0; frame < Frames; ++frame)
    {
        Orvane::TexWriter::File file;
        file.format = RGBA;
        file.width = Size;
        file.height = Size;
        file.filter = Smooth;
        std::vector<unsigned char> texels = Frame(frame);
        for (int size = Size; size >= 1; size /= 2)
        {
            Orvane::TexWriter::Level level;
            level.width = size;
            level.height = size;
            level.datasize = size * size * 4;
            level.data = texels;
            file.levels.push_back(level);
            // Runs after the level has taken its copy; at size 1 there is nothing left to halve.
            if (size > 1) texels = Halve(texels, size);
        }
        const std::string path = folder + "/water1_" + std::to_string(frame) + ".tex";
        // The folder must already exist, as the stream won't create it. The first failure ends the
        // run, leaving earlier frames on disk.
        if (!Orvane::TexWriter::Write(path, file))
        {
            std::fprintf(stderr, "Error: Failed to write \"%s\".\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
