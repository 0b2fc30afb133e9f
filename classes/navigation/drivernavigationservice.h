#pragma once

#include "scene/navigationservice.h"

namespace Orvane
{
    // The world's navigation answered by the navigation layer: each world
    // gets a navigation mesh of the installed backend (NavMesh::SetFactory).
    class DriverNavigationService : public NavigationService
    {
    public:
        // Makes this the world's navigation service; once is enough.
        static void Install();

        NavMesh* CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius, float agentheight,
                               float maxclimb) override;
        void DestroyNavMesh(NavMesh* navmesh) override;
        int CountNavTiles(NavMesh* navmesh) override;
        bool BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror) override;
        void ClearNavMesh(NavMesh* navmesh) override;
        void InvalidateNavMesh(NavMesh* navmesh, const AABB& box) override;
        void InvalidateNavTiles(Entity* entity) override;
        void RebuildNavMesh(NavMesh* navmesh) override;
        bool IsNavMeshReady(NavMesh* navmesh) override;
        void UpdateCrowd(NavMesh* navmesh, float seconds) override;
        NavigationAgent* CreateAgent(NavMesh* navmesh, const Vec3& position) override;
        void GetDebugSurfaces(NavMesh* navmesh, std::vector<Surface*>& surfaces) override;
    };
}
