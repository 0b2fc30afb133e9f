#pragma once

namespace Orvane
{
    class AABB;
    class Entity;
    class NavMesh;
    class World;

    // The navigation mesh of a world. Until the navigation layer installs its
    // own there is no mesh: nothing is made or built, and a world without a
    // mesh counts as ready.
    class NavigationService
    {
    public:
        virtual ~NavigationService() = default;

        // Null when there is no navigation.
        virtual NavMesh* CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius,
                                       float agentheight, float maxclimb) { return nullptr; }
        virtual void DestroyNavMesh(NavMesh* navmesh) {}
        virtual int CountNavTiles(NavMesh* navmesh) { return 0; }
        virtual bool BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror) { return false; }
        virtual void ClearNavMesh(NavMesh* navmesh) {}
        virtual void InvalidateNavMesh(NavMesh* navmesh, const AABB& box) {}
        // Forgets the tiles an entity touched (the world then clears its list).
        virtual void InvalidateNavTiles(Entity* entity) {}
        virtual void RebuildNavMesh(NavMesh* navmesh) {}
        virtual bool IsNavMeshReady(NavMesh* navmesh) { return true; }

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(NavigationService* service);
        static NavigationService* GetCurrent();
    };
}
