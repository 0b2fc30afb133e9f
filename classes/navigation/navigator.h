#pragma once

#include "math/vec3.h"

namespace Orvane
{
    class Agent;
    class Entity;

    // An entity walking through its world's crowd without a character
    // controller: it asks its agent for trips to points or after another
    // entity, and follows the agent's position once per crowd step. Owned by
    // the navigation mesh, which deletes it with the entity or with itself.
    class Navigator
    {
    public:
        // A follower re-paths at most this often (game milliseconds) and only
        // when its target moved farther than RepathDistance.
        static constexpr int RepathInterval = 1000;
        static constexpr float RepathDistance = 1.5f;
        // An entity farther than this from its agent re-places the agent.
        static constexpr float DriftDistance = 1.5f;
        // Closer than this (on the ground plane) the trip has arrived.
        static constexpr float ArrivalDistance = 0.05f;

        Entity* entity = nullptr;
        Agent* agent = nullptr;       // owned
        Entity* followtarget = nullptr;
        Vec3 destination;
        float speed = 1.4f;
        float maxacceleration = 1.0f;
        int nextrepathtime = 0;
        bool navigating = false;

        Navigator(Entity* entity, Agent* agent);
        Navigator(const Navigator&) = delete;
        Navigator& operator=(const Navigator&) = delete;
        ~Navigator();

        bool GoToPoint(const Vec3& point, float speed, float maxacceleration);
        bool Follow(Entity* target, float speed, float maxacceleration);
        void Stop();
        // After the crowd moved: re-paths a follower, notes the arrival and
        // places the entity where its agent went.
        void Step();
    };
}
