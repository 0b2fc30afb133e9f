/*
 * Converts between raw bytes and base64 text by packing three bytes, or four characters, into the
 * low 24 bits of a 32-bit group. The encoder indexes the alphabet with six-bit slices taken from
 * the top down; the decoder passes each character through Sextet and shifts the values back in.
 * Both handle an incomplete last group after their main loop.
 */
#include "core/base64.h"

#include <cstdint>

namespace Orvane
{
    namespace
    {
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        // The value of a base64 character, or -1 for anything else (C-locale rules,
        // so bytes above 127 never count as letters).
        int Sextet(unsigned char c)
        {
            if (c >= 'A' && c <= 'Z') return c - 'A';
            if (c >= 'a' && c <= 'z') return c - 'a' + 26;
            if (c >= '0' && c <= '9') return c - '0' + 52;
            if (c == '+') return 62;
            if (c == '/') return 63;
            return -1;
        }
    }

    std::string base64_encode(const unsigned char* bytes, unsigned length)
    {
        std::string text;
        if (bytes == nullptr || length == 0) return text;
        // Rounds up to whole groups of three bytes, four characters each: 4 bytes reserve (4 + 2)
        // / 3 * 4 = 8.
        text.reserve((size_t(length) + 2) / 3 * 4);
        unsigned i = 0;
        for (; i + 3 <= length; i += 3)
        {
            uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
            for (int k = 3; k >= 0; --k) text.push_back(alphabet[(group >> (6 * k)) & 63]);
        }
        unsigned left = length - i;
        if (left == 0) return text;
        // Absent bytes count as zero bits. A lone byte 65 gives 0x410000, whose top two slices are
        // both 16, so the text is "QQ==".
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (left == 2) group |= uint32_t(bytes[i + 1]) << 8;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(left == 2 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
        return text;
    }

    std::string base64_decode(const std::string& text)
    {
        std::string bytes;
        bytes.reserve(text.size() / 4 * 3 + 2);
        uint32_t group = 0;
        int count = 0;
        for (unsigned char c : text)
        {
            int value = Sextet(c);
            if (value < 0) break;
            group = group << 6 | uint32_t(value);
            if (++count < 4) continue;
            bytes.push_back(char((group >> 16) & 255));
            bytes.push_back(char((group >> 8) & 255));
            bytes.push_back(char(group & 255));
            group = 0;
            count = 0;
        }
        // A partial group of k characters carries k - 1 whole bytes.
        if (count >= 2)
        {
            // Moves a partial group up to where a full one would sit, so the same shifts apply:
            // "QQ" gives 1040, shifted by 12 to 0x410000, and the top byte is 65. A single
            // leftover character holds only six bits and yields nothing.
            group <<= 6 * (4 - count);
            bytes.push_back(char((group >> 16) & 255));
            if (count == 3) bytes.push_back(char((group >> 8) & 255));
        }
        return bytes;
    }
}
