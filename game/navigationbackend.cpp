#include "drivers/recast/recastnavmesh.h"

namespace
{
    // The program's worlds build their navigation meshes with Recast and
    // Detour, and walk their crowds with DetourCrowd.
    struct NavigationBackend
    {
        NavigationBackend() { Orvane::RecastNavMesh::Register(); }
    } navigationbackend;
}
