#pragma once

// Writes .tex files for the tools, tests and fuzz seeds: a header, then one record per
// level (width, height, data size, then the data of every face). Every field
// can be overridden so that broken files are as easy to make as good ones.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Orvane
{
    namespace TexWriter
    {
        struct Level
        {
            int width = 0;
            int height = 0;
            int datasize = 0;
            // faces × datasize bytes; shorter data writes a truncated file.
            std::vector<unsigned char> data;
        };

        struct File
        {
            std::string magic = std::string("TEX", 4);
            int version = 1;
            int format = 1;
            int target = 2;
            int width = 1;
            int height = 1;
            int depth = 1;
            int filter = 0;
            int clamp[3] = {0, 0, 0};
            int reserved = 0;
            // -1: the number of levels below.
            int levelcount = -1;
            std::vector<Level> levels;
            // Cut the written bytes to this length when not negative.
            long truncate = -1;
        };

        // Bytes of one face of a w×h×d level, as the engine sizes them.
        inline int64_t DataSize(int64_t w, int64_t h, int64_t d, int format)
        {
            const int64_t blocks = ((w + 3) / 4) * ((h + 3) / 4) * d;
            switch (format)
            {
            case 1: case 11: case 12: case 16: case 17: case 22: case 23: return 4 * w * h * d;
            case 2: return 8 * w * h * d;
            case 3: return 16 * w * h * d;
            case 4: case 8: return 8 * blocks;
            case 5: case 6: case 20: return 16 * blocks;
            case 7: case 10: return 3 * w * h * d;
            case 18: case 19: return w * h * d;
            case 21: case 24: return 2 * w * h * d;
            default: return 0;
            }
        }

        // A valid file: levelcount levels of a w×h×d image (a full chain when
        // levelcount is 0), each face filled with a byte pattern that names the
        // level and face (value = 16 * level + face + 1, then counting up).
        inline File Make(int format, int width, int height, int levelcount = 1, int target = 2, int depth = 1)
        {
            File file;
            file.format = format;
            file.target = target;
            file.width = width;
            file.height = height;
            file.depth = depth;
            int faces = target == 4 ? 6 : 1;
            if (levelcount == 0)
            {
                levelcount = 1;
                for (int side = width > height ? width : height; side > 1; side /= 2) ++levelcount;
            }
            for (int i = 0; i < levelcount; ++i)
            {
                Level level;
                level.width = width >> i > 0 ? width >> i : 1;
                level.height = height >> i > 0 ? height >> i : 1;
                int d = depth >> i > 0 ? depth >> i : 1;
                level.datasize = int(DataSize(level.width, level.height, d, format));
                for (int face = 0; face < faces; ++face)
                {
                    unsigned char value = (unsigned char)(16 * i + face + 1);
                    for (int b = 0; b < level.datasize; ++b) level.data.push_back((unsigned char)(value + b));
                }
                file.levels.push_back(level);
            }
            return file;
        }

        inline void PutInt(std::string& out, int value)
        {
            uint32_t v = uint32_t(value);
            for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 255));
        }

        inline std::string Bytes(const File& file)
        {
            std::string out = file.magic;
            PutInt(out, file.version);
            PutInt(out, file.format);
            PutInt(out, file.target);
            PutInt(out, file.width);
            PutInt(out, file.height);
            PutInt(out, file.depth);
            PutInt(out, file.filter);
            for (int c : file.clamp) PutInt(out, c);
            PutInt(out, file.reserved);
            PutInt(out, file.levelcount >= 0 ? file.levelcount : int(file.levels.size()));
            for (const Level& level : file.levels)
            {
                PutInt(out, level.width);
                PutInt(out, level.height);
                PutInt(out, level.datasize);
                out.append(level.data.begin(), level.data.end());
            }
            if (file.truncate >= 0 && size_t(file.truncate) < out.size()) out.resize(size_t(file.truncate));
            return out;
        }

        inline bool Write(const std::string& path, const File& file)
        {
            std::ofstream stream(path, std::ios::binary | std::ios::trunc);
            std::string bytes = Bytes(file);
            stream.write(bytes.data(), std::streamsize(bytes.size()));
            return bool(stream);
        }
    }
}
