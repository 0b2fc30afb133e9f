#pragma once

#include <string>

namespace Orvane
{
    // Fatal error reporting: both calls end the process.
    class Debug
    {
    public:
        [[noreturn]] static void Error(const std::string& text);
        static void Assert(bool condition);
    };
}
