#pragma once

#include "physics/characternavigator.h"

namespace Orvane
{
    // Character controllers walking through the crowd of their world's
    // navigation mesh: each controller owns one agent of that crowd, which
    // the crowd steers around walls and the other agents once per physics
    // step; the controller walks after it.
    class CrowdNavigator : public CharacterNavigator
    {
    public:
        // The paces a walker follows its agent at, speed in units/s and
        // acceleration in units/s²; a walk asked outside them is refused.
        // The walker's body steps onto its agent's place each physics step
        // and calls the agent back once it is 1.5 away: the agent may go a
        // unit a step, which leaves half a unit for the height of the mesh's
        // cells (a unit where the world is largest). The body gains 2 units/s
        // a step at its own default acceleration: an agent quicker off the
        // mark is called back before its body is under way.
        static constexpr float MaxSpeed = 60.0f;
        static constexpr float MaxAcceleration = 120.0f;
        // The slowest speed and acceleration: below them the crowd's steps
        // round away (it holds a velocity under 0.0001 at 0, and a step at
        // the mesh's far edge moves by whole 0.0005s) and the walker never
        // leaves.
        static constexpr float MinSpeed = 0.05f;
        static constexpr float MinAcceleration = 0.05f;

        // Makes this the controllers' navigator; once is enough.
        static void Install();

        Agent* CreateAgent(World* world, const Vec3& position) override;
        void DestroyAgent(Agent* agent) override;
        bool GoToPoint(Agent* agent, const Vec3& point, float speed, float acceleration) override;
        bool GoToPoint(Agent* agent, const Vec3& point) override;
        void Stop(Agent* agent) override;
        Vec3 GetPosition(Agent* agent) override;
        void SetPosition(Agent* agent, const Vec3& position) override;
    };
}
