#include "drivers/recast/recastagent.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drivers/recast/recastnavmesh.h"

namespace Orvane
{
    namespace
    {
        // Anticipate turns, optimize visibility and topology, separation;
        // obstacle avoidance (2) only once a walker asks for it.
        constexpr unsigned char DefaultFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS |
                                               DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
        // The slowest pace braking leaves an agent near the end of its walk.
        constexpr float Creep = 0.05f;
    }

    RecastAgent::RecastAgent(RecastNavMesh* owner, const Vec3& at) : Agent(owner)
    {
        std::memset(&parameters, 0, sizeof(parameters));
        parameters.radius = owner->agentradius;
        parameters.height = owner->agentheight;
        parameters.maxAcceleration = 8.0f;
        parameters.maxSpeed = 3.5f;
        parameters.collisionQueryRange = 12.0f * owner->agentradius;
        parameters.pathOptimizationRange = 30.0f * owner->agentradius;
        parameters.separationWeight = 1.0f;
        parameters.updateFlags = DefaultFlags;
        parameters.obstacleAvoidanceType = 0;
        parameters.userData = nullptr;
        const float p[3] = {at.x, at.y, at.z};
        crowdindex = owner->crowd->addAgent(p, &parameters);
        // Where it stands until the crowd first moves it (a Stop before then
        // keeps it here, not at the origin).
        position = at;
    }

    RecastAgent::~RecastAgent() { LeaveCrowd(); }

    RecastNavMesh* RecastAgent::Owner() { return static_cast<RecastNavMesh*>(mesh); }

    void RecastAgent::LeaveCrowd()
    {
        if (mesh != nullptr && crowdindex != -1) Owner()->crowd->removeAgent(crowdindex);
        crowdindex = -1;
    }

    void RecastAgent::Detach()
    {
        LeaveCrowd();
        LeaveMesh();
        moving = false;
    }

    bool RecastAgent::Standing()
    {
        if (mesh == nullptr || crowdindex == -1) return false;
        const dtCrowdAgent* member = Owner()->crowd->getAgent(crowdindex);
        return member != nullptr && member->active && member->state != DT_CROWDAGENT_STATE_INVALID;
    }

    Vec3 RecastAgent::Reach()
    {
        RecastNavMesh* owner = Owner();
        return Vec3(1.01f * owner->agentradius, 2.01f * owner->agentheight, 1.01f * owner->agentradius);
    }

    bool RecastAgent::OnLivePolygon()
    {
        const dtCrowdAgent* member = Owner()->crowd->getAgent(crowdindex);
        return Owner()->detourmesh->isValidPolyRef(member->corridor.getFirstPoly());
    }

    bool RecastAgent::TargetLive()
    {
        return targetpolygon != 0 && Owner()->detourmesh->isValidPolyRef(targetpolygon);
    }

    void RecastAgent::Rejoin()
    {
        if (mesh == nullptr || crowdindex == -1) return;
        if (!Standing())
            Readd();
        else if (!OnLivePolygon())
            Replace();
        // The crowd looks for the new polygon of a target whose tile was
        // rebuilt only within half a cell height or so: in a world of tall
        // cells it finds none, drops the walk and drifts on. The walker's
        // own search finds it; a target that has no floor left stops it.
        if (!moving || !Standing() || TargetLive()) return;
        const Vec3 goal = target;
        if (!GoToPoint(goal.x, goal.y, goal.z)) Owner()->crowd->resetMoveTarget(crowdindex);
    }

    void RecastAgent::Readd()
    {
        // The crowd looks for a polygon only just around the feet; a walker
        // still in the air over the floor stands on it within its reach.
        Vec3 at = position;
        const dtPolyRef polygon = Owner()->FindNearestPolygon(position, Reach(), &at);
        dtCrowd* crowd = Owner()->crowd;
        crowd->removeAgent(crowdindex);
        const float p[3] = {at.x, at.y, at.z};
        crowdindex = crowd->addAgent(p, &parameters);
        targetpolygon = 0;
        if (polygon == 0 || crowdindex == -1 || Standing()) return;
        // In a world of tall cells (past 4096 units) the surface the search
        // meets may lie farther from the polygon's corners than the crowd
        // looks: it stands on the polygon found.
        dtCrowdAgent* member = crowd->getEditableAgent(crowdindex);
        member->corridor.reset(polygon, p);
        dtVcopy(member->npos, p);
        member->state = DT_CROWDAGENT_STATE_WALKING;
    }

    void RecastAgent::Replace()
    {
        // The polygon under the walker went with its tile's rebuild: it
        // stands on the new one, which the crowd's own short search would
        // miss in a world of tall cells.
        dtCrowdAgent* member = Owner()->crowd->getEditableAgent(crowdindex);
        const Vec3 here(member->npos[0], member->npos[1], member->npos[2]);
        Vec3 at = here;
        const dtPolyRef polygon = Owner()->FindNearestPolygon(here, Reach(), &at);
        if (polygon == 0) return;
        const float p[3] = {at.x, at.y, at.z};
        member->corridor.fixPathStart(polygon, p);
        member->boundary.reset();
        dtVcopy(member->npos, p);
    }

    bool RecastAgent::GoToPoint(float x, float y, float z)
    {
        if (mesh == nullptr) return false;
        RecastNavMesh* owner = Owner();
        const Vec3 extents = Reach();
        moving = false;
        // The crowd walks to a point on the target's polygon: a point above
        // or below it would be given up when the polygon's tile is rebuilt.
        Vec3 onmesh;
        const dtPolyRef polygon = owner->FindNearestPolygon(Vec3(x, y, z), extents, &onmesh);
        if (polygon == 0) return false;
        Rejoin();
        // Without a crowd slot, or standing where the mesh has no polygon,
        // the walker would not go.
        if (!Standing()) return false;
        const float point[3] = {onmesh.x, onmesh.y, onmesh.z};
        if (!owner->crowd->requestMoveTarget(crowdindex, polygon, point)) return false;
        targetpolygon = polygon;
        target = Vec3(x, y, z);
        moving = true;
        return true;
    }

    void RecastAgent::SetPosition(float x, float y, float z)
    {
        if (x == position.x && y == position.y && z == position.z) return;
        if (mesh != nullptr)
        {
            dtCrowd* crowd = Owner()->crowd;
            if (crowdindex != -1) crowd->removeAgent(crowdindex);
            const float p[3] = {x, y, z};
            crowdindex = crowd->addAgent(p, &parameters);
            targetpolygon = 0;
            if (moving) GoToPoint(target.x, target.y, target.z);
        }
        position = Vec3(x, y, z);
    }

    void RecastAgent::Brake()
    {
        if (mesh == nullptr || crowdindex == -1 || !moving) return;
        // The crowd slows an agent only within two radii of the end of its
        // path, whatever its pace: a walk faster than it can stop in that
        // room overran its goal and swung about it. One that can stop there
        // is left to the crowd.
        if (pace * pace <= 2.0f * parameters.maxAcceleration * 2.0f * parameters.radius) return;
        const dtCrowdAgent* member = Owner()->crowd->getAgent(crowdindex);
        if (member == nullptr || !member->active) return;
        // The corners ahead show the path's end once it is near; until then,
        // and until the crowd has a path to a new target, the walk is at pace.
        float left = 0.0f;
        const float* from = member->npos;
        bool end = false;
        const int corners = member->targetState == DT_CROWDAGENT_TARGET_VALID ? member->ncorners : 0;
        for (int i = 0; i < corners; ++i)
        {
            const float* corner = &member->cornerVerts[i * 3];
            left += dtVdist2D(from, corner);
            from = corner;
            end = (member->cornerFlags[i] & DT_STRAIGHTPATH_END) != 0;
        }
        const float stopping = end ? std::sqrt(2.0f * parameters.maxAcceleration * left) : pace;
        // Never quite 0: the crowd's own slowing takes the last hundredths,
        // and its avoidance divides by the pace.
        const float wanted = std::min(pace, std::max(stopping, Creep));
        if (wanted == parameters.maxSpeed) return;
        parameters.maxSpeed = wanted;
        Owner()->crowd->updateAgentParameters(crowdindex, &parameters);
    }

    void RecastAgent::SetMotion(float maxspeed, float maxacceleration, bool avoidance)
    {
        pace = maxspeed;
        parameters.maxSpeed = maxspeed;
        parameters.maxAcceleration = maxacceleration;
        if (avoidance)
            parameters.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
        else
            parameters.updateFlags &= ~DT_CROWD_OBSTACLE_AVOIDANCE;
        if (mesh != nullptr && crowdindex != -1) Owner()->crowd->updateAgentParameters(crowdindex, &parameters);
    }
}
