// Writes the camera's normal cube map, "Materials/Common/bfn.tex": for every
// texel of the six faces the unit direction through it, stored as
// rgb = direction * 0.5 + 0.5 (alpha 1). Run at build time; the file is not
// kept in the repository.
//
//   orvane_bfnwriter <output path> [face size]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "texwriter.h"

namespace
{
    constexpr int DefaultSize = 32;
    constexpr int RGBA = 1;
    constexpr int Cubemap = 4;
    constexpr int Smooth = 1;

    // The direction through (s, t) in [-1, 1] of a face, in the order and
    // orientation GL gives cube faces (+X, -X, +Y, -Y, +Z, -Z).
    void FaceDirection(int face, float s, float t, float out[3])
    {
        switch (face)
        {
        case 0: out[0] = 1; out[1] = -t; out[2] = -s; break;
        case 1: out[0] = -1; out[1] = -t; out[2] = s; break;
        case 2: out[0] = s; out[1] = 1; out[2] = t; break;
        case 3: out[0] = s; out[1] = -1; out[2] = -t; break;
        case 4: out[0] = s; out[1] = -t; out[2] = 1; break;
        default: out[0] = -s; out[1] = -t; out[2] = -1; break;
        }
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int i = 0; i < 3; ++i) out[i] /= length;
    }

    unsigned char Encode(float value)
    {
        const float scaled = std::floor((value * 0.5f + 0.5f) * 255.0f + 0.5f);
        return (unsigned char)(scaled < 0.0f ? 0.0f : (scaled > 255.0f ? 255.0f : scaled));
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "Usage: orvane_bfnwriter <output path> [face size]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : DefaultSize;
    if (size < 1 || size > 1024)
    {
        std::fprintf(stderr, "Error: Face size must be between 1 and 1024.\n");
        return 2;
    }
    Orvane::TexWriter::File file;
    file.format = RGBA;
    file.target = Cubemap;
    file.width = size;
    file.height = size;
    file.filter = Smooth;
    file.clamp[0] = file.clamp[1] = file.clamp[2] = 1;
    Orvane::TexWriter::Level level;
    level.width = size;
    level.height = size;
    level.datasize = int(Orvane::TexWriter::DataSize(size, size, 1, RGBA));
    for (int face = 0; face < 6; ++face)
    {
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                float direction[3];
                FaceDirection(face, (float(x) + 0.5f) / float(size) * 2.0f - 1.0f,
                              (float(y) + 0.5f) / float(size) * 2.0f - 1.0f, direction);
                for (float component : direction) level.data.push_back(Encode(component));
                level.data.push_back(255);
            }
        }
    }
    file.levels.push_back(level);
    if (!Orvane::TexWriter::Write(argv[1], file))
    {
        std::fprintf(stderr, "Error: Failed to write \"%s\".\n", argv[1]);
        return 1;
    }
    return 0;
}
