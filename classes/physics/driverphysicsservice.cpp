/*
 * Connects a world's physics requests to the current physics driver. Install registers one shared
 * service, which then creates a simulation per request and passes later calls straight to the
 * simulation it is given. The service keeps no state of its own, so the caller holds the
 * simulation and hands it back for release.
 */
#include "physics/driverphysicsservice.h"

#include "physics/physicsdriver.h"
#include "physics/simulation.h"

namespace Orvane
{
    void DriverPhysicsService::Install()
    {
        // Never destroyed: worlds may still be torn down at exit.
        static DriverPhysicsService* service = new DriverPhysicsService();
        PhysicsService::SetCurrent(service);
    }

    Simulation* DriverPhysicsService::CreateSimulation(World* world)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        Simulation* simulation = driver->CreateSimulation();
        if (simulation == nullptr) return nullptr;
        // Both links are set after the driver's factory returns, so the simulation's constructor
        // cannot rely on them.
        simulation->driver = driver;
        simulation->world = world;
        return simulation;
    }

    void DriverPhysicsService::DestroySimulation(Simulation* simulation)
    {
        if (simulation != nullptr) simulation->Release();
    }

    void DriverPhysicsService::UpdateSimulation(Simulation* simulation, float step) { simulation->Update(step); }

    void DriverPhysicsService::SetPhysicsDetail(Simulation* simulation, int detail)
    {
        simulation->SetPhysicsDetail(detail);
    }

    int DriverPhysicsService::GetMaxPhysicsThreads(Simulation* simulation) { return simulation->GetMaxThreads(); }

    int DriverPhysicsService::GetPhysicsThreadCount(Simulation* simulation) { return simulation->GetThreadCount(); }

    // A world without a simulation counts as having no active bodies, so null is allowed here,
    // whereas the thread and update calls need a simulation.
    int DriverPhysicsService::CountActiveBodies(Simulation* simulation)
    {
        return simulation != nullptr ? simulation->activebodycount : 0;
    }

    void DriverPhysicsService::SetPhysicsThreadCount(Simulation* simulation, int count)
    {
        simulation->SetThreadCount(count);
    }

    bool DriverPhysicsService::SerializePhysics(Simulation* simulation, const std::string& path)
    {
        simulation->Serialize(path);
        return true;
    }
}
