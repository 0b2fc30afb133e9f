#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    // The workshop item an asset load reads from: the one given, else the item
    // of the running script when that item holds the file, else none (0).
    uint64_t ResolveScriptWorkshopID(const std::string& path, uint64_t workshopid);
}
