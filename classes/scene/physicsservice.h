#pragma once

#include <string>

namespace Orvane
{
    class Simulation;
    class World;

    // The physics a world steps. Until a physics driver installs its own there
    // is no simulation: nothing is made, and every question is answered as for
    // a world without one.
    class PhysicsService
    {
    public:
        virtual ~PhysicsService() = default;

        // Null when there is no physics driver.
        virtual Simulation* CreateSimulation(World* world) { return nullptr; }
        virtual void DestroySimulation(Simulation* simulation) {}
        virtual void UpdateSimulation(Simulation* simulation, float step) {}
        virtual void SetPhysicsDetail(Simulation* simulation, int detail) {}
        virtual int GetMaxPhysicsThreads(Simulation* simulation) { return 0; }
        virtual int GetPhysicsThreadCount(Simulation* simulation) { return 0; }
        virtual int CountActiveBodies(Simulation* simulation) { return 0; }
        virtual void SetPhysicsThreadCount(Simulation* simulation, int count) {}
        virtual bool SerializePhysics(Simulation* simulation, const std::string& path) { return false; }

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(PhysicsService* service);
        static PhysicsService* GetCurrent();
    };
}
