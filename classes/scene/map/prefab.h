#pragma once

#include <cstdint>
#include <string>

#include "map/map.h"

namespace Orvane
{
    class Entity;
    class Stream;

    // Loads prefab files: entity hierarchies saved in the scene format and
    // instanced into the current world. The reading itself is the scene
    // reader's, with the world-level sections switched off.
    class Prefab : public Map
    {
    public:
        // Load flags beyond the asset ones (Asset::Unmanaged, Asset::CreateNew)
        // and Map::LoadScripts.
        static constexpr int NoStartCall = 32;

        // A new instance of the prefab file, or null. The file is read once
        // per path (letter case aside) while an instance of it lives, unless
        // Asset::Unmanaged is given. A prefab that names itself, directly or
        // through others, is refused where the loop closes.
        static Entity* Load(const std::string& path, int flags = Map::LoadScripts, uint64_t workshopid = 0);
        // Reads an open stream as a whole scene (world sections and "Start"
        // included); the last top-level entity, or null when the file was
        // refused.
        static Entity* LoadStream(Stream* stream, int flags);
    };
}
