#pragma once

#include <vector>

#include "math/vec4.h"

namespace Orvane
{
    // One rendered glyph of a font: its metrics, where it sits in the atlas and
    // its coverage bitmap (one byte a pixel, three for sub-pixel fonts).
    class Character
    {
    public:
        Character() = default;
        virtual ~Character() = default;
        virtual Character* Copy();

        int code = 0;
        int bearingx = 0;
        int bearingy = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
        int atlasx = 0;
        int atlasy = 0;
        Vec4 texcoords;
        std::vector<unsigned char> bitmap;
    };
}
