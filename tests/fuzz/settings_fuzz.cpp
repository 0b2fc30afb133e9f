// Reads arbitrary bytes as a settings file and checks that what comes out can
// be written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "core/system.h"

namespace
{
    bool HoldsLineBreakOrSeparator(const std::string& text)
    {
        return text.find_first_of(std::string("=\r\n\0", 4)) != std::string::npos;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> settings = Orvane::System::ParseSettings(text);

    // What a save would write: every entry with a key and a value.
    std::map<std::string, std::string> saved;
    std::string file;
    for (const auto& entry : settings)
    {
        if (HoldsLineBreakOrSeparator(entry.first) || HoldsLineBreakOrSeparator(entry.second)) std::abort();
        if (entry.first.empty() || entry.second.empty()) continue;
        saved.insert(entry);
        file += entry.first + "=" + entry.second + "\r\n";
    }
    if (Orvane::System::ParseSettings(file) != saved) std::abort();
    return 0;
}
