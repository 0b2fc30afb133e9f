#pragma once

#include <list>

#include "math/vec3.h"
#include "scene/navigationagent.h"

namespace Orvane
{
    class NavMesh;

    // One member of a navigation mesh's crowd. The crowd does the steering;
    // the agent holds its crowd slot, its last target and the crowd's latest
    // position for it. It joins the mesh's agent list (newest first) when made
    // and leaves it when destroyed; a mesh that goes first detaches it, after
    // which it does nothing.
    class Agent : public NavigationAgent
    {
    public:
        NavMesh* mesh = nullptr;
        int crowdindex = -1;          // -1: the crowd had no slot
        Vec3 position;
        Vec3 velocity;
        std::list<Agent*>::iterator listposition;
        Vec3 target;
        bool moving = false;

        Agent(const Agent&) = delete;
        Agent& operator=(const Agent&) = delete;
        ~Agent() override;

        // ---- NavigationAgent ----
        void Stop() override;
        Vec3 GetPosition() override { return position; }
        Vec3 GetVelocity() override { return velocity; }
        bool IsMoving() override { return moving; }

        // The mesh goes: leave its crowd and its list.
        virtual void Detach() = 0;

    protected:
        // Joins the mesh's agent list.
        explicit Agent(NavMesh* mesh);
        // Leaves the mesh's agent list and forgets the mesh.
        void LeaveMesh();
    };
}
