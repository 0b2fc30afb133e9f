#pragma once

#include <vector>

#include "math/vec3.h"

namespace Orvane
{
    class AABB;
    class Entity;
    class NavigationAgent;
    class NavMesh;
    class Surface;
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

        // The crowd step, once per physics step: agents advance by the
        // seconds and the entities walking without a controller follow them.
        virtual void UpdateCrowd(NavMesh* navmesh, float seconds) {}
        // A new agent of the mesh's crowd at the point, owned by the caller
        // (a character controller); null without navigation. It stays safe to
        // use and delete after its mesh is gone (it then does nothing).
        virtual NavigationAgent* CreateAgent(NavMesh* navmesh, const Vec3& position) { return nullptr; }
        // The debug meshes of every installed tile (references stay with the mesh).
        virtual void GetDebugSurfaces(NavMesh* navmesh, std::vector<Surface*>& surfaces) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(NavigationService* service);
        static NavigationService* GetCurrent();
    };
}
