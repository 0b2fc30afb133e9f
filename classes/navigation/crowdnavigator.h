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
        // The fastest pace the crowd leads a character at, speed in units/s
        // and acceleration in units/s². The character's body trails its
        // agent, gaining a unit/s a step, and calls the agent back once it is
        // 1.5 away (a unit of it upward where the cells are a unit high):
        // quicker, the agent is called back in its first steps and the
        // walker never leaves. The crowd brakes only within two radii of the
        // goal: faster, the walker overruns it by its braking distance
        // (15² / (2 × 120), under a unit here) and swings about it.
        static constexpr float MaxSpeed = 15.0f;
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
