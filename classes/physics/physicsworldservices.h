/*
 * Wraps one set of world services in another, so the world keeps calling through a single
 * interface while a separate layer answers for physics. The overrides fall in two groups: those
 * that make or take a Simulation are handled by this class, and the rest are passed to next.
 */
#pragma once

#include "scene/world.h"

namespace Orvane
{
    // The world's physics calls (simulation create, destroy, step, detail,
    // threads, serialize, active bodies) answered by the physics layer. Every
    // other service goes on to the services installed before, unchanged.
    class PhysicsWorldServices : public World::Services
    {
    public:
        // Wraps whatever services are installed now; once only.
        static void Install();

        // Only stores the pointer and registers nothing: an object made outside Install has no
        // effect until it is given to World::SetServices.
        explicit PhysicsWorldServices(World::Services* next);

        Simulation* CreateSimulation(World* world) override;
        void DestroySimulation(Simulation* simulation) override;
        void UpdateSimulation(Simulation* simulation, float step) override;
        void SetPhysicsDetail(Simulation* simulation, int detail) override;
        int GetMaxPhysicsThreads(Simulation* simulation) override;
        int GetPhysicsThreadCount(Simulation* simulation) override;
        int CountActiveBodies(Simulation* simulation) override;
        void SetPhysicsThreadCount(Simulation* simulation, int count) override;
        bool SerializePhysics(Simulation* simulation, const std::string& path) override;

        // From here down each override passes its call to next. A virtual service added to
        // World::Services without a forwarder here would stop at this class and not reach the
        // services behind it.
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
        bool PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                         int collisiontype, bool& moved) override;
        void UpdateEmitter(Entity* emitter) override;
        void UpdateSound() override;
        void UpdateVR() override;
        bool GetVREnabled() override;
        void BeginVREyes() override;
        void SubmitVR() override;
        int GetVendor() override;
        Object* GetCurrentContext() override;
        void BeginFrame() override;
        void EndCameras() override;
        void EndFrame() override;
        void Finish() override;
        Asset* LoadTexture(const std::string& path) override;
        Asset* LoadMaterial(const std::string& path) override;
        Asset* CreateWaterMaterial(const std::string& shaderpath, int blendmode) override;
        void InvalidateShadows(Entity* light, int modes) override;

    private:
        // Not owned and not deleted here; it must outlive this object, which calls it for each
        // forwarded service.
        World::Services* next;
    };
}
