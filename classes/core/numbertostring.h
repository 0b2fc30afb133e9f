#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    // Decimal text of numbers as every engine message prints them.
    std::string NumberToString(int value);
    std::string NumberToString(unsigned int value);
    std::string NumberToString(long value);
    std::string NumberToString(uint64_t value);
    std::string NumberToString(double value);
}
