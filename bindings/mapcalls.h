#pragma once

#include <string>

#include "map/map.h"
#include "map/prefab.h"

namespace Orvane
{
    class Entity;
    class Object;

    // Script calls of the scene loader: the Workshop item id comes as a Lua
    // number (see EntityCalls::WorkshopId).
    namespace MapCalls
    {
        bool LoadMap(const std::string& path, const std::string& hookname, Object* extra, int flags, double workshopid);
        bool LoadMap(const std::string& path, int flags, double workshopid);
        Entity* LoadPrefab(const std::string& path, int flags, double workshopid);
    }
}
