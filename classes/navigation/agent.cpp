/*
 * Keeps an agent in its mesh's list from construction until LeaveMesh, which the destructor also
 * calls.
 */
#include "navigation/agent.h"

#include "navigation/navmesh.h"

namespace Orvane
{
    Agent::Agent(NavMesh* mesh) : mesh(mesh)
    {
        if (mesh == nullptr) return;
        mesh->agents.push_front(this);
        listposition = mesh->agents.begin();
    }

    Agent::~Agent() { LeaveMesh(); }

    void Agent::LeaveMesh()
    {
        // The stored iterator stays valid while other agents come and go; clearing mesh makes a
        // second call do nothing.
        if (mesh != nullptr) mesh->agents.erase(listposition);
        mesh = nullptr;
    }

    void Agent::Stop()
    {
        GoToPoint(position.x, position.y, position.z);
        moving = false;
    }
}
