#include "scene/terrainservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        TerrainService* current = nullptr;
    }

    void TerrainService::SetCurrent(TerrainService* service) { current = service; }

    TerrainService* TerrainService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static TerrainService* none = new TerrainService();
        return current != nullptr ? current : none;
    }
}
