#pragma once

#include "math/vec3.h"

namespace Orvane
{
    class Agent;
    class World;

    // What a character controller asks of the navigation layer: a crowd agent
    // on the world's navigation mesh that walks to a point. Until the
    // navigation layer installs its own, there are no agents and no path is
    // ever found, so GoToPoint and Follow answer false.
    class CharacterNavigator
    {
    public:
        virtual ~CharacterNavigator() = default;

        // A new agent at the point, or null without a navigation mesh.
        virtual Agent* CreateAgent(World* world, const Vec3& position) { return nullptr; }
        virtual void DestroyAgent(Agent* agent) {}
        // Sets the agent's speed and acceleration (with obstacle avoidance) and
        // asks for a path; false when none is found.
        virtual bool GoToPoint(Agent* agent, const Vec3& point, float speed, float acceleration) { return false; }
        // A path request to the point with the agent's current settings.
        virtual bool GoToPoint(Agent* agent, const Vec3& point) { return false; }
        virtual void Stop(Agent* agent) {}
        virtual Vec3 GetPosition(Agent* agent) { return Vec3(0.0f, 0.0f, 0.0f); }
        virtual void SetPosition(Agent* agent, const Vec3& position) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(CharacterNavigator* navigator);
        static CharacterNavigator* GetCurrent();
    };
}
