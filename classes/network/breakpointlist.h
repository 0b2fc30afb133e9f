#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Orvane
{
    // The payload by which the debugger sets and removes breakpoints: a count,
    // then per entry a kind (1 sets, anything else removes), a zero-terminated
    // file name and a zero-based line, integers 32-bit little-endian.
    class BreakpointList
    {
    public:
        struct Entry
        {
            bool set = true;
            std::string file;
            int line = 0;
        };

        // The complete entries, up to the count or the end of the payload,
        // whichever comes first; a payload too short for the count gives none.
        static std::vector<Entry> Parse(const unsigned char* data, size_t size);
        static std::string Encode(const std::vector<Entry>& entries);
    };
}
