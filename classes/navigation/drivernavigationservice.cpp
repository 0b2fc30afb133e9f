#include "navigation/drivernavigationservice.h"

#include "navigation/agent.h"
#include "navigation/navigator.h"
#include "navigation/navmesh.h"
#include "navigation/navtile.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        NavMesh* MeshOf(Entity* entity)
        {
            return entity->world != nullptr ? entity->world->navmesh : nullptr;
        }
    }

    void DriverNavigationService::Install()
    {
        static DriverNavigationService service;
        NavigationService::SetCurrent(&service);
    }

    NavMesh* DriverNavigationService::CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius,
                                                    float agentheight, float maxclimb)
    {
        return NavMesh::Create(world, sx, sy, sz, 0.0f, 0.0f, 0.0f, agentradius, agentheight, maxclimb);
    }

    void DriverNavigationService::DestroyNavMesh(NavMesh* navmesh)
    {
        if (navmesh != nullptr) navmesh->Release();
    }

    int DriverNavigationService::CountNavTiles(NavMesh* navmesh) { return navmesh->gridcount; }

    bool DriverNavigationService::BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror)
    {
        return navmesh->BuildTile(x, z, float(maxedgelength), maxedgeerror);
    }

    void DriverNavigationService::ClearNavMesh(NavMesh* navmesh) { navmesh->Clear(); }

    void DriverNavigationService::InvalidateNavMesh(NavMesh* navmesh, const AABB& box) { navmesh->Invalidate(box); }

    void DriverNavigationService::InvalidateNavTiles(Entity* entity)
    {
        for (NavTile* tile : entity->navtiles) tile->Invalidate();
    }

    void DriverNavigationService::RebuildNavMesh(NavMesh* navmesh) { navmesh->Update(); }

    bool DriverNavigationService::IsNavMeshReady(NavMesh* navmesh) { return navmesh->IsReady(); }

    void DriverNavigationService::UpdateCrowd(NavMesh* navmesh, float seconds) { navmesh->UpdateCrowd(seconds); }

    NavigationAgent* DriverNavigationService::CreateAgent(NavMesh* navmesh, const Vec3& position)
    {
        return navmesh != nullptr ? navmesh->CreateAgent(position) : nullptr;
    }

    bool DriverNavigationService::GoToPoint(Entity* entity, const Vec3& point, float speed, float maxacceleration)
    {
        NavMesh* mesh = MeshOf(entity);
        if (mesh == nullptr) return false;
        Navigator* navigator = mesh->RequireNavigator(entity);
        if (navigator->navigating && (navigator->destination - point).Length() < 0.1f) return true;
        return navigator->GoToPoint(point, speed, maxacceleration);
    }

    bool DriverNavigationService::Follow(Entity* entity, Entity* target, float speed, float maxacceleration)
    {
        NavMesh* mesh = MeshOf(entity);
        if (mesh == nullptr) return false;
        Navigator* navigator = mesh->RequireNavigator(entity);
        if (target != nullptr && navigator->followtarget == target) return true;
        return navigator->Follow(target, speed, maxacceleration);
    }

    void DriverNavigationService::Stop(Entity* entity)
    {
        NavMesh* mesh = MeshOf(entity);
        Navigator* navigator = mesh != nullptr ? mesh->FindNavigator(entity) : nullptr;
        if (navigator != nullptr) navigator->Stop();
    }

    void DriverNavigationService::ForgetEntity(Entity* entity)
    {
        NavMesh* mesh = MeshOf(entity);
        if (mesh != nullptr && !mesh->navigators.empty()) mesh->ForgetEntity(entity);
    }

    void DriverNavigationService::GetDebugSurfaces(NavMesh* navmesh, std::vector<Surface*>& surfaces)
    {
        for (std::vector<NavTile*>& column : navmesh->tiles)
            for (NavTile* tile : column) tile->GetDebugSurfaces(surfaces);
    }
}
