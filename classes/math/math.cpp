#include "math/math.h"

namespace Orvane
{
    std::string Math::Hex(long long value)
    {
        static const char* digits = "0123456789abcdef";
        unsigned long long v = static_cast<unsigned long long>(value);
        std::string text;
        do
        {
            text.insert(text.begin(), digits[v % 16]);
            v /= 16;
        } while (v != 0);
        while (text.size() < 8) text.insert(text.begin(), '0');
        return "0x" + text;
    }
}
