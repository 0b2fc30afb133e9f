/*
 * Answers the world's navigation calls by forwarding them to a NavMesh, and installs the character
 * controllers' navigator alongside. A mesh lives from CreateNavMesh to DestroyNavMesh; only
 * DestroyNavMesh and CreateAgent accept a null one.
 */
#include "navigation/drivernavigationservice.h"

#include "navigation/agent.h"
#include "navigation/crowdnavigator.h"
#include "navigation/navmesh.h"
#include "navigation/navtile.h"
#include "scene/entity.h"

namespace Orvane
{
    void DriverNavigationService::Install()
    {
        static DriverNavigationService service;
        NavigationService::SetCurrent(&service);
        // Character controllers walk through the same crowd.
        CrowdNavigator::Install();
    }

    NavMesh* DriverNavigationService::CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius,
                                                    float agentheight, float maxclimb)
    {
        // The mesh is centred on the origin and is a cube whose size comes from sx alone.
        return NavMesh::Create(world, sx, sy, sz, 0.0f, 0.0f, 0.0f, agentradius, agentheight, maxclimb);
    }

    void DriverNavigationService::DestroyNavMesh(NavMesh* navmesh)
    {
        if (navmesh == nullptr) return;
        // Release may not delete the mesh at once, so Close first puts its walking characters to
        // sleep and takes its tiles out of the entities' lists.
        navmesh->Close();
        navmesh->Release();
    }

    // The tiles along one side, not the total: x and z of BuildNavTile run from 0 to one less than
    // this.
    int DriverNavigationService::CountNavTiles(NavMesh* navmesh) { return navmesh->gridcount; }

    bool DriverNavigationService::BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror)
    {
        // INT_MAX becomes 2147483648 as a float, one past int's range; BuildTile saturates it on
        // the way back.
        return navmesh->BuildTile(x, z, float(maxedgelength), maxedgeerror);
    }

    void DriverNavigationService::ClearNavMesh(NavMesh* navmesh) { navmesh->Clear(); }

    void DriverNavigationService::InvalidateNavMesh(NavMesh* navmesh, const AABB& box) { navmesh->Invalidate(box); }

    void DriverNavigationService::InvalidateNavTiles(Entity* entity)
    {
        for (NavTile* tile : entity->navtiles) tile->Invalidate();
    }

    // One call starts at most one queued tile and installs the builds that are due, so a large
    // change takes many calls.
    void DriverNavigationService::RebuildNavMesh(NavMesh* navmesh) { navmesh->Update(); }

    // Looks at running builds only; tiles still waiting in the rebuild queue do not count.
    bool DriverNavigationService::IsNavMeshReady(NavMesh* navmesh) { return navmesh->IsReady(); }

    void DriverNavigationService::UpdateCrowd(NavMesh* navmesh, float seconds) { navmesh->UpdateCrowd(seconds); }

    NavigationAgent* DriverNavigationService::CreateAgent(NavMesh* navmesh, const Vec3& position)
    {
        return navmesh != nullptr ? navmesh->CreateAgent(position) : nullptr;
    }

    void DriverNavigationService::GetDebugSurfaces(NavMesh* navmesh, std::vector<Surface*>& surfaces)
    {
        for (std::vector<NavTile*>& column : navmesh->tiles)
            for (NavTile* tile : column) tile->GetDebugSurfaces(surfaces);
    }
}
