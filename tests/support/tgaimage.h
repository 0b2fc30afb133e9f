#pragma once

// Reference pictures for rendering tests: a small Truevision TGA reader and
// writer (24-bit colour, uncompressed or run-length encoded, either row
// order) and a tolerant comparison. Free of GoogleTest so benchmarks and tools
// may use it too.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Orvane
{
    // Rows from the top, 3 bytes (red, green, blue) per pixel.
    struct TgaImage
    {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgb;

        bool Empty() const { return width <= 0 || height <= 0; }
        const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    };

    // A picture from pixels read back as red, green, blue, alpha, rows from the
    // top; alpha is dropped.
    inline TgaImage TgaFromRgba(const std::vector<uint8_t>& rgba, int width, int height)
    {
        TgaImage image;
        image.width = width;
        image.height = height;
        image.rgb.resize(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            for (size_t c = 0; c < 3; ++c) image.rgb[i * 3 + c] = rgba[i * 4 + c];
        return image;
    }

    namespace TgaDetail
    {
        // Larger pictures than this are refused: a test picture is small, and a
        // corrupted header must not ask for gigabytes.
        constexpr int MaxSide = 4096;

        inline void Put16(std::vector<uint8_t>& out, int v)
        {
            out.push_back(uint8_t(v & 0xff));
            out.push_back(uint8_t((v >> 8) & 0xff));
        }

        // One pixel as stored (blue, green, red).
        inline void PutPixel(std::vector<uint8_t>& out, const uint8_t* p)
        {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }

    // Run-length encoded, rows from the top. False when the file cannot be written.
    inline bool WriteTga(const std::string& path, const TgaImage& image)
    {
        if (image.Empty() || image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) return false;
        std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        TgaDetail::Put16(out, image.width);
        TgaDetail::Put16(out, image.height);
        out.push_back(24);
        out.push_back(0x20);   // first row is the top one
        for (int y = 0; y < image.height; ++y)
        {
            // Packets never cross a row, as the format asks.
            int x = 0;
            while (x < image.width)
            {
                int run = 1;
                while (x + run < image.width && run < 128 &&
                       std::equal(image.At(x, y), image.At(x, y) + 3, image.At(x + run, y)))
                    ++run;
                if (run > 1)
                {
                    out.push_back(uint8_t(0x80 | (run - 1)));
                    TgaDetail::PutPixel(out, image.At(x, y));
                    x += run;
                    continue;
                }
                // A raw packet up to the next pair of equal pixels.
                int raw = 1;
                while (x + raw < image.width && raw < 128 &&
                       !(x + raw + 1 < image.width &&
                         std::equal(image.At(x + raw, y), image.At(x + raw, y) + 3, image.At(x + raw + 1, y))))
                    ++raw;
                out.push_back(uint8_t(raw - 1));
                for (int i = 0; i < raw; ++i) TgaDetail::PutPixel(out, image.At(x + i, y));
                x += raw;
            }
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        return bool(file);
    }

    // Reads 24- or 32-bit true-colour pictures (types 2 and 10; alpha is
    // dropped). On failure returns false with the reason in error.
    inline bool ReadTga(const std::string& path, TgaImage& image, std::string& error)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
        {
            error = "Error: Failed to open \"" + path + "\".";
            return false;
        }
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (data.size() < 18)
        {
            error = "Error: Truncated picture header in \"" + path + "\".";
            return false;
        }
        const int idlength = data[0];
        const int colormaptype = data[1];
        const int type = data[2];
        const int width = data[12] | (data[13] << 8);
        const int height = data[14] | (data[15] << 8);
        const int bits = data[16];
        const bool topdown = (data[17] & 0x20) != 0;
        if (colormaptype != 0 || (type != 2 && type != 10) || (bits != 24 && bits != 32))
        {
            error = "Error: Unsupported picture format in \"" + path + "\".";
            return false;
        }
        if (width <= 0 || height <= 0 || width > TgaDetail::MaxSide || height > TgaDetail::MaxSide)
        {
            error = "Error: Invalid picture size in \"" + path + "\".";
            return false;
        }
        const size_t bytes = size_t(bits / 8);
        const size_t count = size_t(width) * size_t(height);
        std::vector<uint8_t> stored;   // as in the file: bottom-up unless topdown, BGR(A)
        stored.reserve(count * 3);
        size_t at = 18 + size_t(idlength);
        auto pixel = [&](size_t from) {
            stored.push_back(data[from + 2]);
            stored.push_back(data[from + 1]);
            stored.push_back(data[from]);
        };
        while (stored.size() < count * 3)
        {
            size_t n = 1;
            bool repeat = false;
            if (type == 10)
            {
                if (at >= data.size()) break;
                const uint8_t head = data[at++];
                n = size_t(head & 0x7f) + 1;
                repeat = (head & 0x80) != 0;
                if (stored.size() / 3 + n > count) break;   // a packet past the last pixel
            }
            const size_t need = repeat ? bytes : n * bytes;
            if (at + need > data.size()) break;
            for (size_t i = 0; i < n; ++i) pixel(repeat ? at : at + i * bytes);
            at += need;
        }
        if (stored.size() != count * 3)
        {
            error = "Error: Truncated or corrupt picture data in \"" + path + "\".";
            return false;
        }
        image.width = width;
        image.height = height;
        image.rgb.assign(count * 3, 0);
        const size_t row = size_t(width) * 3;
        for (int y = 0; y < height; ++y)
        {
            const int from = topdown ? y : height - 1 - y;
            std::copy_n(&stored[size_t(from) * row], row, &image.rgb[size_t(y) * row]);
        }
        return true;
    }

    // A pixel differs when any channel is off by more than the tolerance.
    struct TgaDifference
    {
        int differing = 0;
        int largest = 0;   // the largest channel difference anywhere
        double Fraction(const TgaImage& image) const
        {
            return image.Empty() ? 1.0 : double(differing) / (double(image.width) * double(image.height));
        }
    };

    inline TgaDifference CompareTga(const TgaImage& a, const TgaImage& b, int tolerance)
    {
        TgaDifference result;
        if (a.width != b.width || a.height != b.height)
        {
            result.differing = std::max(a.width * a.height, b.width * b.height);
            result.largest = 255;
            return result;
        }
        for (size_t i = 0; i < a.rgb.size(); i += 3)
        {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
            result.largest = std::max(result.largest, worst);
            if (worst > tolerance) ++result.differing;
        }
        return result;
    }
}
