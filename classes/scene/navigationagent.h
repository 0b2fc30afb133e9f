#pragma once

#include "math/vec3.h"

namespace Orvane
{
    // One walker in the crowd of a world's navigation mesh, as whatever walks
    // through it sees it (character controllers own theirs). The crowd moves
    // the agent once per physics step; the owner reads where it went.
    class NavigationAgent
    {
    public:
        virtual ~NavigationAgent() = default;

        // Asks the crowd to walk to the point; false when no navigation
        // polygon lies near it (the previous request then stays in force).
        virtual bool GoToPoint(float x, float y, float z) = 0;
        // Re-places the agent; a walking agent resumes its trip from there.
        virtual void SetPosition(float x, float y, float z) = 0;
        // Ends the trip where the agent stands.
        virtual void Stop() = 0;
        // The crowd's latest position and velocity for the agent.
        virtual Vec3 GetPosition() = 0;
        virtual Vec3 GetVelocity() = 0;
        // True while a trip is requested.
        virtual bool IsMoving() = 0;
        // The walking limits; avoidance steers around the other agents.
        virtual void SetMotion(float maxspeed, float maxacceleration, bool avoidance) = 0;
    };
}
