#include "navigation/crowdnavigator.h"

#include <algorithm>

#include "navigation/agent.h"
#include "navigation/navmesh.h"
#include "scene/world.h"

namespace Orvane
{
    void CrowdNavigator::Install()
    {
        static CrowdNavigator navigator;
        CharacterNavigator::SetCurrent(&navigator);
    }

    Agent* CrowdNavigator::CreateAgent(World* world, const Vec3& position)
    {
        // A mesh on its way out would leave the agent behind, detached.
        if (world == nullptr || world->navmesh == nullptr || world->navmesh->closing) return nullptr;
        return world->navmesh->CreateAgent(position);
    }

    void CrowdNavigator::DestroyAgent(Agent* agent) { delete agent; }

    bool CrowdNavigator::GoToPoint(Agent* agent, const Vec3& point, float speed, float acceleration)
    {
        if (agent == nullptr) return false;
        // A walk asked faster or slower than the crowd leads one is walked
        // at the nearest pace it does; one with no pace at all was refused
        // at the character's door.
        agent->SetMotion(std::clamp(speed, MinSpeed, MaxSpeed), std::clamp(acceleration, MinAcceleration, MaxAcceleration),
                         true);
        return agent->GoToPoint(point.x, point.y, point.z);
    }

    bool CrowdNavigator::GoToPoint(Agent* agent, const Vec3& point)
    {
        return agent != nullptr && agent->GoToPoint(point.x, point.y, point.z);
    }

    void CrowdNavigator::Stop(Agent* agent)
    {
        if (agent != nullptr) agent->Stop();
    }

    Vec3 CrowdNavigator::GetPosition(Agent* agent)
    {
        return agent != nullptr ? agent->GetPosition() : Vec3(0.0f, 0.0f, 0.0f);
    }

    void CrowdNavigator::SetPosition(Agent* agent, const Vec3& position)
    {
        if (agent != nullptr) agent->SetPosition(position.x, position.y, position.z);
    }
}
