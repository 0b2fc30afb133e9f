#include "core/debug.h"

#include <cstdlib>

#include "core/system.h"

namespace Orvane
{
    void Debug::Error(const std::string& text)
    {
        System::Print("Error: " + text);
        std::abort();
    }

    void Debug::Assert(bool condition)
    {
        if (!condition) Error("Assert failed.");
    }
}
