/*
 * Keeps texture uploads and printed lines in plain memory, so a test can ask what reached a
 * texture or what was printed without a graphics device. The texture half is initialised first,
 * which lays out an empty entry for each level and face; uploads then fill entries, freeing a
 * level empties them again, and FirstByte looks at the result. The print half holds a hook in
 * System while at least one capture lives, and all captures read one shared list of lines.
 */
#pragma once

// Device-free stand-ins for the graphics tests: a texture that keeps the
// levels it is given in memory, and a print capture.

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/system.h"
#include "graphics/texture.h"

namespace Orvane
{
    class MemoryTexture : public Texture
    {
    public:
        // (level, face) -> bytes; an entry with no bytes is allocated storage.
        std::map<std::pair<int, int>, std::vector<unsigned char>> levels;
        // Order of the uploads that carried pixels; a call with null pixels empties its entry but
        // adds nothing here.
        std::vector<std::pair<int, int>> uploads;
        std::vector<int> freed;
        // Failed calls count too, since the counter rises before the checks.
        int initializes = 0;

        bool Initialize(int w, int h, int fmt, int flags, int frames, int smp) override
        {
            ++initializes;
            format = fmt;
            width = w;
            height = h;
            samples = smp;
            if (frames < 1) return false;
            mipmapped = false;
            if ((flags & Mipmaps) != 0)
            {
                // Mipmaps need a texture without samples and two power-of-two sides: 64 by 32
                // passes, 48 by 32 fails. By then the size fields have changed, but levels still
                // holds its old entries.
                if (smp > 0 || !PowerOfTwo(w) || !PowerOfTwo(h)) return false;
                mipmapped = true;
            }
            levels.clear();
            for (int face = 0; face < CountFaces(); ++face)
                for (int level = 0; level < CountMipmaps(); ++level) levels[{level, face}] = {};
            return true;
        }

        void SetPixels(const void* pixels, int level, int frame, int face) override
        {
            if (stream != nullptr && nextstreamlevel >= 0) LoadMipmaps();
            std::vector<unsigned char>& bytes = levels[{level, face}];
            bytes.clear();
            if (pixels == nullptr) return;
            const unsigned char* data = static_cast<const unsigned char*>(pixels);
            // The length comes from the level, so the caller's buffer must hold at least
            // GetMipmapSize(level) bytes.
            bytes.assign(data, data + GetMipmapSize(level));
            uploads.push_back({level, face});
        }

        void GetPixels(void* buffer, int level, int frame, int face) override {}
        void SetPixel(int x, int y, unsigned short value, int level) override {}
        void SetPixel(int x, int y, int r, int g, int b, int a, int level) override {}
        void FreeMipmap(int level) override
        {
            freed.push_back(level);
            // The keys stay in the map, so the level still counts as allocated on each face.
            for (auto& entry : levels)
                if (entry.first.first == level) entry.second.clear();
        }
        void Bind(int unit) override
        {
            PrepareBind();
            RecordBinding(unit);
        }
        bool BuildMipmaps() override { return false; }
        Asset* Copy() override { return nullptr; }

        // First byte of a level, or -1 when it holds no pixels.
        int FirstByte(int level, int face = 0)
        {
            auto it = levels.find({level, face});
            if (it == levels.end() || it->second.empty()) return -1;
            return it->second[0];
        }

    private:
        // A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4. The first test keeps
        // out 0 and negative values.
        static bool PowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }
    };

    // Collects every printed line while it lives.
    class PrintCapture
    {
    public:
        // A nested capture starts the shared list afresh.
        PrintCapture()
        {
            Lines().clear();
            // Only the step from 0 to 1 adds the hook, so nested captures share one.
            if (Depth()++ == 0) System::AddHook(System::PrintHook, reinterpret_cast<System::HookFunction>(&Hook));
        }
        ~PrintCapture()
        {
            // The step back to 0 removes the hook. The lines stay in the list until the next
            // capture clears them.
            if (--Depth() == 0) System::RemoveHook(System::PrintHook, reinterpret_cast<System::HookFunction>(&Hook));
        }
        PrintCapture(const PrintCapture&) = delete;
        PrintCapture& operator=(const PrintCapture&) = delete;

        const std::vector<std::string>& lines() const { return Lines(); }
        bool Contains(const std::string& text) const
        {
            // The whole line must be equal; a part of it does not count.
            for (const std::string& line : Lines())
                if (line == text) return true;
            return false;
        }
        std::string Errors() const
        {
            std::string all;
            // A match is tried at position 0 only, so a line with the word further in is left out.
            for (const std::string& line : Lines())
                if (line.rfind("Error", 0) == 0) all += line + "\n";
            return all;
        }

    private:
        // A static inside the function lets the header define the list itself, and Hook can reach
        // it without an object.
        static std::vector<std::string>& Lines()
        {
            static std::vector<std::string> lines;
            return lines;
        }
        static int& Depth()
        {
            static int depth = 0;
            return depth;
        }
        static void Hook(char* text) { Lines().push_back(text); }
    };
}
