/*
 * Slots the physics layer in front of whatever services the world already has. Install builds the
 * wrapper around the current services and registers it; from then on calls about the simulation
 * end here, while navigation, terrain, sound, VR, frame and asset calls pass to next with their
 * arguments and results untouched. A simulation is made by the current physics driver, tied to its
 * world, then stepped and tuned through the same pointer until DestroySimulation lets it go. The
 * forwarding calls use next unchecked, so other services must be in place before Install runs.
 */
#include "physics/physicsworldservices.h"

#include "physics/physicsdriver.h"
#include "physics/simulation.h"

namespace Orvane
{
    void PhysicsWorldServices::Install()
    {
        // Kept across calls so that a second Install returns at once instead of putting another
        // wrapper around the first.
        static PhysicsWorldServices* services = nullptr;
        if (services != nullptr) return;
        // Never destroyed: worlds may still be torn down at exit.
        services = new PhysicsWorldServices(World::GetServices());
        // Comes after the constructor has been given the old services: were the wrapper registered
        // first, next would be the wrapper itself and a forwarded call would call itself without
        // end.
        World::SetServices(services);
    }

    PhysicsWorldServices::PhysicsWorldServices(World::Services* next) : next(next) {}

    // Gives null when there is no current driver or the driver makes no simulation, so the caller
    // must test the result before stepping it.
    Simulation* PhysicsWorldServices::CreateSimulation(World* world)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        Simulation* simulation = driver->CreateSimulation();
        if (simulation == nullptr) return nullptr;
        // The links to driver and world are set only after creation, so the driver's
        // CreateSimulation cannot count on them yet.
        simulation->driver = driver;
        simulation->world = world;
        return simulation;
    }

    void PhysicsWorldServices::DestroySimulation(Simulation* simulation)
    {
        // Gives up one reference and accepts null, which is what CreateSimulation returns on
        // failure.
        if (simulation != nullptr) simulation->Release();
    }

    // Needs a real simulation, as do the detail, thread and serialize calls below; only destroying
    // and counting accept null.
    void PhysicsWorldServices::UpdateSimulation(Simulation* simulation, float step) { simulation->Update(step); }

    void PhysicsWorldServices::SetPhysicsDetail(Simulation* simulation, int detail)
    {
        simulation->SetPhysicsDetail(detail);
    }

    int PhysicsWorldServices::GetMaxPhysicsThreads(Simulation* simulation) { return simulation->GetMaxThreads(); }

    int PhysicsWorldServices::GetPhysicsThreadCount(Simulation* simulation) { return simulation->GetThreadCount(); }

    int PhysicsWorldServices::CountActiveBodies(Simulation* simulation)
    {
        return simulation != nullptr ? simulation->activebodycount : 0;
    }

    void PhysicsWorldServices::SetPhysicsThreadCount(Simulation* simulation, int count)
    {
        simulation->SetThreadCount(count);
    }

    bool PhysicsWorldServices::SerializePhysics(Simulation* simulation, const std::string& path)
    {
        simulation->Serialize(path);
        return true;
    }

    // ---- the rest goes on unchanged ----

    NavMesh* PhysicsWorldServices::CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius,
                                                 float agentheight, float maxclimb)
    {
        return next->CreateNavMesh(world, sx, sy, sz, agentradius, agentheight, maxclimb);
    }

    void PhysicsWorldServices::DestroyNavMesh(NavMesh* navmesh) { next->DestroyNavMesh(navmesh); }

    int PhysicsWorldServices::CountNavTiles(NavMesh* navmesh) { return next->CountNavTiles(navmesh); }

    bool PhysicsWorldServices::BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror)
    {
        return next->BuildNavTile(navmesh, x, z, maxedgelength, maxedgeerror);
    }

    void PhysicsWorldServices::ClearNavMesh(NavMesh* navmesh) { next->ClearNavMesh(navmesh); }

    void PhysicsWorldServices::InvalidateNavMesh(NavMesh* navmesh, const AABB& box)
    {
        next->InvalidateNavMesh(navmesh, box);
    }

    void PhysicsWorldServices::InvalidateNavTiles(Entity* entity) { next->InvalidateNavTiles(entity); }

    void PhysicsWorldServices::RebuildNavMesh(NavMesh* navmesh) { next->RebuildNavMesh(navmesh); }

    bool PhysicsWorldServices::IsNavMeshReady(NavMesh* navmesh) { return next->IsNavMeshReady(navmesh); }

    // The moved flag is a reference handed on as it is, so what next writes to it reaches the
    // caller.
    bool PhysicsWorldServices::PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info,
                                           float radius, bool closest, int collisiontype, bool& moved)
    {
        return next->PickTerrain(terrain, p0, p1, info, radius, closest, collisiontype, moved);
    }

    void PhysicsWorldServices::UpdateEmitter(Entity* emitter) { next->UpdateEmitter(emitter); }

    void PhysicsWorldServices::UpdateSound() { next->UpdateSound(); }

    void PhysicsWorldServices::UpdateVR() { next->UpdateVR(); }

    bool PhysicsWorldServices::GetVREnabled() { return next->GetVREnabled(); }

    void PhysicsWorldServices::BeginVREyes() { next->BeginVREyes(); }

    void PhysicsWorldServices::SubmitVR() { next->SubmitVR(); }

    int PhysicsWorldServices::GetVendor() { return next->GetVendor(); }

    Object* PhysicsWorldServices::GetCurrentContext() { return next->GetCurrentContext(); }

    void PhysicsWorldServices::BeginFrame() { next->BeginFrame(); }

    void PhysicsWorldServices::EndCameras() { next->EndCameras(); }

    void PhysicsWorldServices::EndFrame() { next->EndFrame(); }

    void PhysicsWorldServices::Finish() { next->Finish(); }

    Asset* PhysicsWorldServices::LoadTexture(const std::string& path) { return next->LoadTexture(path); }

    Asset* PhysicsWorldServices::LoadMaterial(const std::string& path) { return next->LoadMaterial(path); }

    Asset* PhysicsWorldServices::CreateWaterMaterial(const std::string& shaderpath, int blendmode)
    {
        return next->CreateWaterMaterial(shaderpath, blendmode);
    }

    void PhysicsWorldServices::InvalidateShadows(Entity* light, int modes) { next->InvalidateShadows(light, modes); }
}
