/*
 * Adds the sound driver's update to the world's services and leaves the rest as it was. One object
 * stands in front of the services installed before it and passes each call on to them; UpdateSound
 * alone does more, by also updating the current driver. Install has to run after the services it
 * should wrap are in place, since they are picked once, on the first call.
 */
#include "sound/soundservices.h"

#include "sound/sounddriver.h"

namespace Orvane
{
    void SoundServices::Install()
    {
        // Built on the first call only and alive until the program ends, so the pointer given to
        // World stays valid.
        static SoundServices services(World::GetServices());
        // If other services took over in the meantime, a later call puts this object back, still
        // in front of the ones it first found.
        if (World::GetServices() != &services) World::SetServices(&services);
    }

    // The forwarding methods use next without a null check, so there must be services to wrap.
    SoundServices::SoundServices(World::Services* next) : next(next) {}

    void SoundServices::UpdateCurrentDriver()
    {
        // Unlike Peek, GetCurrent may start a driver, so the first update can be what opens the
        // device. Without a factory it answers null and nothing is updated.
        SoundDriver* driver = SoundDriver::GetCurrent();
        if (driver != nullptr) driver->Update();
    }

    void SoundServices::UpdateSound()
    {
        // The services behind finish their sound work before the driver's sources are updated.
        next->UpdateSound();
        UpdateCurrentDriver();
    }

    // Everything else is the business of the services behind.
    Simulation* SoundServices::CreateSimulation(World* world) { return next->CreateSimulation(world); }
    // Nothing here changes next after construction, so a simulation goes back to the same services
    // that made it. The same holds for navigation meshes.
    void SoundServices::DestroySimulation(Simulation* simulation) { next->DestroySimulation(simulation); }
    void SoundServices::UpdateSimulation(Simulation* simulation, float step) { next->UpdateSimulation(simulation, step); }
    void SoundServices::SetPhysicsDetail(Simulation* simulation, int detail) { next->SetPhysicsDetail(simulation, detail); }
    int SoundServices::GetMaxPhysicsThreads(Simulation* simulation) { return next->GetMaxPhysicsThreads(simulation); }
    int SoundServices::GetPhysicsThreadCount(Simulation* simulation) { return next->GetPhysicsThreadCount(simulation); }
    int SoundServices::CountActiveBodies(Simulation* simulation) { return next->CountActiveBodies(simulation); }
    void SoundServices::SetPhysicsThreadCount(Simulation* simulation, int count) { next->SetPhysicsThreadCount(simulation, count); }
    bool SoundServices::SerializePhysics(Simulation* simulation, const std::string& path) { return next->SerializePhysics(simulation, path); }
    NavMesh* SoundServices::CreateNavMesh(World* world, float sx, float sy, float sz, float agentradius, float agentheight,
                                          float maxclimb)
    {
        return next->CreateNavMesh(world, sx, sy, sz, agentradius, agentheight, maxclimb);
    }
    void SoundServices::DestroyNavMesh(NavMesh* navmesh) { next->DestroyNavMesh(navmesh); }
    int SoundServices::CountNavTiles(NavMesh* navmesh) { return next->CountNavTiles(navmesh); }
    bool SoundServices::BuildNavTile(NavMesh* navmesh, int x, int z, int maxedgelength, float maxedgeerror)
    {
        return next->BuildNavTile(navmesh, x, z, maxedgelength, maxedgeerror);
    }
    void SoundServices::ClearNavMesh(NavMesh* navmesh) { next->ClearNavMesh(navmesh); }
    void SoundServices::InvalidateNavMesh(NavMesh* navmesh, const AABB& box) { next->InvalidateNavMesh(navmesh, box); }
    void SoundServices::InvalidateNavTiles(Entity* entity) { next->InvalidateNavTiles(entity); }
    void SoundServices::RebuildNavMesh(NavMesh* navmesh) { next->RebuildNavMesh(navmesh); }
    bool SoundServices::IsNavMeshReady(NavMesh* navmesh) { return next->IsNavMeshReady(navmesh); }
    // moved travels on by reference, so what the services behind write to it reaches the caller.
    bool SoundServices::PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius,
                                    bool closest, int collisiontype, bool& moved)
    {
        return next->PickTerrain(terrain, p0, p1, info, radius, closest, collisiontype, moved);
    }
    void SoundServices::UpdateEmitter(Entity* emitter) { next->UpdateEmitter(emitter); }
    void SoundServices::UpdateVR() { next->UpdateVR(); }
    bool SoundServices::GetVREnabled() { return next->GetVREnabled(); }
    void SoundServices::BeginVREyes() { next->BeginVREyes(); }
    void SoundServices::SubmitVR() { next->SubmitVR(); }
    int SoundServices::GetVendor() { return next->GetVendor(); }
    Object* SoundServices::GetCurrentContext() { return next->GetCurrentContext(); }
    void SoundServices::BeginFrame() { next->BeginFrame(); }
    void SoundServices::EndCameras() { next->EndCameras(); }
    void SoundServices::EndFrame() { next->EndFrame(); }
    void SoundServices::Finish() { next->Finish(); }
    // The asset comes back as it is: no reference is added or released here, nor in the two
    // material calls below.
    Asset* SoundServices::LoadTexture(const std::string& path) { return next->LoadTexture(path); }
    Asset* SoundServices::LoadMaterial(const std::string& path) { return next->LoadMaterial(path); }
    Asset* SoundServices::CreateWaterMaterial(const std::string& shaderpath, int blendmode)
    {
        return next->CreateWaterMaterial(shaderpath, blendmode);
    }
    void SoundServices::InvalidateShadows(Entity* light, int modes) { next->InvalidateShadows(light, modes); }
}
