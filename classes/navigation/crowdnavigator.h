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
