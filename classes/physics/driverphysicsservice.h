#pragma once

#include "scene/physicsservice.h"

namespace Orvane
{
    // The world's physics answered by the physics layer: each world gets a
    // simulation of the current physics driver, stepped by the world update.
    class DriverPhysicsService : public PhysicsService
    {
    public:
        // Makes this the world's physics service; once is enough.
        static void Install();

        Simulation* CreateSimulation(World* world) override;
        void DestroySimulation(Simulation* simulation) override;
        void UpdateSimulation(Simulation* simulation, float step) override;
        void SetPhysicsDetail(Simulation* simulation, int detail) override;
        int GetMaxPhysicsThreads(Simulation* simulation) override;
        int GetPhysicsThreadCount(Simulation* simulation) override;
        int CountActiveBodies(Simulation* simulation) override;
        void SetPhysicsThreadCount(Simulation* simulation, int count) override;
        bool SerializePhysics(Simulation* simulation, const std::string& path) override;
    };
}
