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
        // The fastest the crowd leads a character: 1.5 units a physics step
        // of 1/60 s, as far as a character lets its agent run ahead before it
        // calls it back. Faster, the agent is called back at every step (or
        // overruns what the crowd searches in one) and the walker never leaves.
        static constexpr float MaxSpeed = 90.0f;
        // The quickest the crowd speeds a walker up, in units/s²: what a
        // character's body gains by default (a unit/s a step). An agent that
        // outruns its body by more is called back in its first steps.
        static constexpr float MaxAcceleration = 60.0f;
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
