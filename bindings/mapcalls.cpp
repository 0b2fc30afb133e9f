/*
 * Forwards scene and prefab loading to the engine, with the script's Workshop number turned into
 * an item id on the way; results, including a failed load's, go back unchanged.
 */
#include "bindings/mapcalls.h"

#include "bindings/entitycalls.h"

namespace Orvane
{
    namespace MapCalls
    {
        bool LoadMap(const std::string& path, const std::string& hookname, Object* extra, int flags, double workshopid)
        {
            return Map::Load(path, hookname, extra, flags, EntityCalls::WorkshopId(workshopid));
        }

        bool LoadMap(const std::string& path, int flags, double workshopid)
        {
            return Map::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }

        Entity* LoadPrefab(const std::string& path, int flags, double workshopid)
        {
            return Prefab::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }
    }
}
