/*
 * Passes a character controller's walk requests to an agent in the crowd of its world's navigation
 * mesh. CreateAgent makes the agent, which the other calls then take until DestroyAgent deletes
 * it. A null agent is accepted throughout: walks answer false, Stop and SetPosition do nothing,
 * and the position reads as the origin.
 */
#include "navigation/crowdnavigator.h"

#include "navigation/agent.h"
#include "navigation/navmesh.h"
#include "scene/physicsnumbers.h"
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
        // A pace walked other than as asked would be a walk answered true
        // that is not the walk asked for.
        const bool walkable = speed >= MinSpeed && speed <= MaxSpeed && acceleration >= MinAcceleration &&
                              acceleration <= MaxAcceleration;
        // Refused before SetMotion, so the agent keeps its earlier pace and target. NaN fails
        // every comparison, so it is not walkable either.
        if (!PhysicsNumbers::Accept(walkable, "Character speed")) return false;
        agent->SetMotion(speed, acceleration, true);
        return agent->GoToPoint(point.x, point.y, point.z);
    }

    bool CrowdNavigator::GoToPoint(Agent* agent, const Vec3& point)
    {
        // SetMotion is not called here, so the pace of the last full request stands.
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
