/*
 * Text helpers that work on bytes, not characters, and hand back new strings or numbers without
 * changing their arguments. Int and ULong share ParseDigits, which returns sign, magnitude and an
 * overflow flag, and each then clamps to its own range; Float goes through strtod instead.
 * Unusable input gives a plain result rather than an error: text without digits parses to 0, a
 * missing token gives -1, and windows beyond the text are clipped. No state is kept between calls.
 */
#include "core/string.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Orvane
{
    namespace
    {
        // The C library's default-locale white space; bytes of 128 and above never are.
        const char* const whitespace = " \t\n\v\f\r";

        bool IsWhite(char c)
        {
            // The range from tab to CR covers codes 9 to 13, the same control characters as in the
            // whitespace list; the two must stay in step so that trimming and parsing agree.
            return c == ' ' || (c >= '\t' && c <= '\r');
        }

        int DigitValue(char c, int base)
        {
            int value = -1;
            if (c >= '0' && c <= '9') value = c - '0';
            else if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
            else if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
            // In base 10 the letter 'a' has value 10, which is not below the base, so it ends the
            // number just as punctuation does.
            return value < base ? value : -1;
        }

        // What strtol/strtoull see: white space, an optional sign, then digits of
        // the base up to the first byte that is not one. The magnitude saturates
        // instead of wrapping so that callers can clamp it.
        struct ParsedNumber
        {
            bool negative = false;
            bool overflow = false;
            uint64_t magnitude = 0;
        };

        ParsedNumber ParseDigits(const std::string& text, size_t pos, int base)
        {
            ParsedNumber result;
            while (pos < text.size() && IsWhite(text[pos])) ++pos;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            {
                result.negative = text[pos] == '-';
                ++pos;
            }
            for (; pos < text.size(); ++pos)
            {
                int digit = DigitValue(text[pos], base);
                if (digit < 0) break;
                // Dividing first tests for overflow without causing it. In base 10, a magnitude of
                // 1844674407370955161 still takes a 5, reaching UINT64_MAX, but not a 6. The flag
                // stays set once raised, so callers must check it before they use the magnitude.
                if (result.magnitude > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) result.overflow = true;
                else result.magnitude = result.magnitude * uint64_t(base) + uint64_t(digit);
            }
            return result;
        }

        bool HasHexPrefix(const std::string& text)
        {
            // Matches a lower-case x at the very start only: "0X1F" and " 0x1F" are read as
            // decimal and stop after the 0.
            return text.size() >= 2 && text[0] == '0' && text[1] == 'x';
        }
    }

    int String::Asc(const std::string& text)
    {
        if (text.empty()) return 0;
        // Bytes of 128 and above come out negative: byte 200 gives -56. Chr masks to the low eight
        // bits, so Chr(-56) gives byte 200 back.
        return static_cast<signed char>(text[0]);
    }

    std::string String::Chr(int code)
    {
        return std::string(1, static_cast<char>(static_cast<unsigned int>(code) & 0xFFu));
    }

    int String::Find(const std::string& text, const std::string& token)
    {
        // An empty token is found at 0, even in an empty text.
        size_t pos = text.find(token);
        return pos == std::string::npos ? -1 : static_cast<int>(pos);
    }

    float String::Float(const std::string& text)
    {
        double value = std::strtod(text.c_str(), nullptr);
        // Narrowing an out-of-range double is undefined; give what IEEE rounding would.
        if (value > FLT_MAX) return HUGE_VALF;
        if (value < -FLT_MAX) return -HUGE_VALF;
        // NaN fails both comparisons above and reaches this cast unchanged.
        return static_cast<float>(value);
    }

    int String::Int(const std::string& text)
    {
        bool hex = HasHexPrefix(text);
        ParsedNumber number = ParseDigits(text, hex ? 2 : 0, hex ? 16 : 10);
        if (number.negative)
        {
            // The negative side reaches one further than the positive, so "-2147483648" is exact.
            // The negation below is done in 64 bits because that magnitude does not fit an int.
            if (number.overflow || number.magnitude > uint64_t(INT_MAX) + 1) return INT_MIN;
            return static_cast<int>(-static_cast<int64_t>(number.magnitude));
        }
        // Hex input is clamped too: "0xFFFFFFFF" gives INT_MAX, not -1.
        if (number.overflow || number.magnitude > uint64_t(INT_MAX)) return INT_MAX;
        return static_cast<int>(number.magnitude);
    }

    std::string String::LTrim(const std::string& text)
    {
        size_t first = text.find_first_not_of(whitespace);
        // A text that is all white space, or empty, has no first byte to keep and gives an empty
        // string.
        return first == std::string::npos ? std::string() : text.substr(first);
    }

    std::string String::RTrim(const std::string& text)
    {
        size_t last = text.find_last_not_of(whitespace);
        return last == std::string::npos ? std::string() : text.substr(0, last + 1);
    }

    std::string String::Trim(const std::string& text)
    {
        return LTrim(RTrim(text));
    }

    std::string String::Left(const std::string& text, int count)
    {
        if (count <= 0) return std::string();
        // substr cuts a count that runs past the end, so no length check is needed.
        return text.substr(0, static_cast<size_t>(count));
    }

    std::string String::Right(const std::string& text, int count)
    {
        if (count <= 0) return std::string();
        size_t n = static_cast<size_t>(count);
        // Without this check the subtraction below would wrap around for a count larger than the
        // text.
        if (n >= text.size()) return text;
        return text.substr(text.size() - n);
    }

    std::string String::Mid(const std::string& text, int start, int count)
    {
        // A negative start keeps the window [start, start + count) and clips it
        // to the text, so Mid(t, -2, 3) is the first byte.
        int64_t from = start;
        // Summed in 64 bits, so a start near INT_MAX plus count cannot overflow.
        int64_t to = from + count;
        if (count < 1) return std::string();
        if (from < 0) from = 0;
        // substr throws when its start lies past the end, so such a window is answered here; a
        // length that runs over is simply cut.
        if (to <= from || from >= static_cast<int64_t>(text.size())) return std::string();
        return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    }

    int String::Length(const std::string& text)
    {
        return static_cast<int>(text.size());
    }

    std::string String::Lower(const std::string& text)
    {
        std::string result = text;
        // Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }

    std::string String::Upper(const std::string& text)
    {
        std::string result = text;
        for (char& c : result)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return result;
    }

    std::string String::Replace(const std::string& text, const std::string& find, const std::string& replacement)
    {
        // An empty search text would match everywhere forever.
        if (find.empty()) return text;
        std::string result;
        result.reserve(text.size());
        size_t pos = 0;
        for (;;)
        {
            size_t found = text.find(find, pos);
            if (found == std::string::npos) break;
            result.append(text, pos, found - pos);
            result += replacement;
            // The search goes on in the source text after the match, so inserted text is never
            // searched again: replacing "a" with "aa" in "aba" gives "aabaa".
            pos = found + find.size();
        }
        result.append(text, pos, std::string::npos);
        return result;
    }

    std::vector<std::string> String::Split(const std::string& text, const std::string& separator)
    {
        std::string remaining = text;
        std::string sep = separator;
        // An empty separator means splitting at runs of spaces and tabs. A leading run shrinks to
        // one space but is not removed, so " a" gives an empty piece and then "a".
        if (sep.empty())
        {
            for (char& c : remaining)
                if (c == '\t') c = ' ';
            std::string squeezed;
            squeezed.reserve(remaining.size());
            for (char c : remaining)
                if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
            remaining.swap(squeezed);
            sep = " ";
        }
        std::vector<std::string> pieces;
        size_t start = 0;
        for (;;)
        {
            size_t found = remaining.find(sep, start);
            if (found == std::string::npos)
            {
                // Empty pieces between separators are kept, but nothing is added after a final
                // one: "a,,b," split at "," gives "a", "" and "b". An empty text gives no pieces.
                if (start < remaining.size()) pieces.push_back(remaining.substr(start));
                return pieces;
            }
            pieces.push_back(remaining.substr(start, found - start));
            start = found + sep.size();
        }
    }

    uint64_t String::ULong(const std::string& text)
    {
        // Steam and Workshop ids are decimal whether or not they are written
        // with "0x": the prefix is only dropped.
        ParsedNumber number = ParseDigits(text, HasHexPrefix(text) ? 2 : 0, 10);
        if (number.overflow) return UINT64_MAX;
        // A minus sign wraps modulo 2^64, as strtoull does: "-1" gives UINT64_MAX.
        return number.negative ? uint64_t(0) - number.magnitude : number.magnitude;
    }

    std::string String::ULongToString(uint64_t value)
    {
        std::string digits;
        // The body runs before the test so that 0 gives "0" and not an empty string.
        do
        {
            digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
            value /= 10;
        } while (value != 0);
        return digits;
    }

    std::string String::XOR(const std::string& text, const std::string& key)
    {
        // An empty key would make the modulo below divide by zero.
        if (key.empty()) return text;
        std::string result = text;
        // The key repeats along the text, so applying the same key twice restores it. Equal bytes
        // give a zero byte, so the result must be handled by its length, not as a C string.
        for (size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char>(result[i] ^ key[i % key.size()]);
        return result;
    }
}
