/*
 * Runs a tiled navigation mesh on Recast and Detour: it sets up the library's objects, moves the
 * agents and answers polygon and path searches. InitializeLibrary has to come before the rest,
 * since agents, steps and searches go through the crowd and query it makes, and both of those
 * refer to detourmesh. StepCrowd moves the agents inside Detour's crowd and copies the results
 * back to them.
 */
#include "drivers/recast/recastnavmesh.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "core/system.h"
#include "drivers/recast/recastagent.h"
#include "drivers/recast/recastnavtile.h"
#include "navigation/drivernavigationservice.h"

namespace Orvane
{
    void RecastNavMesh::Register()
    {
        NavMesh::SetFactory(&RecastNavMesh::Make);
        DriverNavigationService::Install();
    }

    NavMesh* RecastNavMesh::Make() { return new RecastNavMesh(); }

    NavTile* RecastNavMesh::CreateTile() { return new RecastNavTile(); }

    void RecastNavMesh::InitializeLibrary()
    {
        context = new rcContext(false);

        std::memset(&config, 0, sizeof(config));
        config.cs = cellsize;
        config.ch = cellheight;
        config.walkableSlopeAngle = walkableslope;
        // Height and radius round up and climb rounds down, so rounding never favours the agent:
        // with cells 0.5 high, height 1.8 gives 4 cells and climb 0.9 gives 1.
        config.walkableHeight = int(std::ceil(agentheight / config.ch));
        config.walkableClimb = int(std::floor(agentclimb / config.ch));
        config.walkableRadius = int(std::ceil(agentradius / config.cs));
        config.maxEdgeLen = int(12.0f / config.cs);
        config.maxSimplificationError = 1.3f;
        // Both areas count cells, so their world size follows cellsize: at 0.25, 64 cells cover 4
        // square units.
        config.minRegionArea = int(8.0f * 8.0f);
        config.mergeRegionArea = int(20.0f * 20.0f);
        config.maxVertsPerPoly = 6;
        config.tileSize = tilecells;
        // Each tile is built with a margin wider than the agent's radius, so that geometry just
        // outside it counts at its edges. A radius of 2 cells gives a border of 5, and 64 tile
        // cells a width of 74.
        config.borderSize = config.walkableRadius + 3;
        config.width = config.tileSize + config.borderSize * 2;
        config.height = config.tileSize + config.borderSize * 2;
        config.detailSampleDist = 6.0f < 0.9f ? 0.0f : config.cs * 6.0f;
        config.detailSampleMaxError = config.ch * 1.0f;

        detourmesh = dtAllocNavMesh();
        if (detourmesh == nullptr) Debug::Error("Could not allocate navmesh.");
        dtNavMeshParams params;
        std::memset(&params, 0, sizeof(params));
        params.orig[0] = bounds.min.x;
        params.orig[1] = bounds.min.y;
        params.orig[2] = bounds.min.z;
        params.tileWidth = float(tilecells) * cellsize;
        params.tileHeight = float(tilecells) * cellsize;
        // One slot for each cell of the tile grid. With 32-bit polygon references, Detour packs
        // tile and polygon numbers into one value and init fails when these two limits leave too
        // few bits over.
        params.maxTiles = gridcount * gridcount;
        params.maxPolys = MaxPolysPerTile;
        const dtStatus status = detourmesh->init(&params);
        if (dtStatusFailed(status))
        {
            // The status is a set of bits, so the details are tested separately from the failure
            // itself.
            if (status & DT_OUT_OF_MEMORY) System::Print("Error: Out of memory.");
            if (status & DT_INVALID_PARAM) System::Print("Error: Invalid parameter.");
            Debug::Error("Could not init navmesh.");
        }

        query = dtAllocNavMeshQuery();
        if (query == nullptr || dtStatusFailed(query->init(detourmesh, SearchNodes)))
            Debug::Error("Could not init Detour navmesh query");

        crowd = dtAllocCrowd();
        // MaxAgents is the number of crowd slots; once they are taken addAgent returns -1, and
        // StepCrowd passes such an agent by.
        if (crowd == nullptr || !crowd->init(MaxAgents, agentradius, detourmesh))
            Debug::Error("Could not init Detour crowd");
        const unsigned char divs[4] = {5, 5, 7, 7};
        const unsigned char rings[4] = {2, 2, 2, 3};
        const unsigned char depths[4] = {1, 2, 3, 3};
        dtObstacleAvoidanceParams avoidance;
        // Starting from the crowd's own defaults keeps valid values in the fields the loop does
        // not set. Sampling grows with the index: preset 0 has 5 divisions, 2 rings and depth 1,
        // preset 3 has 7, 3 and 3. RecastAgent uses preset 0.
        std::memcpy(&avoidance, crowd->getObstacleAvoidanceParams(0), sizeof(avoidance));
        for (int i = 0; i < 4; ++i)
        {
            avoidance.velBias = 0.5f;
            avoidance.adaptiveDivs = divs[i];
            avoidance.adaptiveRings = rings[i];
            avoidance.adaptiveDepth = depths[i];
            crowd->setObstacleAvoidanceParams(i, &avoidance);
        }
    }

    RecastNavMesh::~RecastNavMesh()
    {
        // Agents, builds and tiles go while the library's objects still exist.
        Shutdown();
        delete context;
        context = nullptr;
        // An agent leaving its mesh calls into the crowd, so none may still be attached by now.
        // Detour's free functions accept null.
        dtFreeCrowd(crowd);
        crowd = nullptr;
        dtFreeNavMesh(detourmesh);
        detourmesh = nullptr;
        dtFreeNavMeshQuery(query);
        query = nullptr;
        world = nullptr;
    }

    Agent* RecastNavMesh::CreateAgent(const Vec3& position) { return new RecastAgent(this, position); }

    void RecastNavMesh::StepCrowd(float delta)
    {
        // A walker made before the mesh was built (a scene's, whose tiles
        // arrive after its entities) stands on it now; one whose floor or
        // target was rebuilt finds it again.
        if (tilesseen != tileschanged)
        {
            // One pass serves however many tiles changed since the last step.
            tilesseen = tileschanged;
            for (Agent* agent : agents) static_cast<RecastAgent*>(agent)->Rejoin();
        }
        // Braking comes after rejoining, which may change an agent's slot or target, and before
        // the update, which uses the speed limit it sets.
        for (Agent* agent : agents) static_cast<RecastAgent*>(agent)->Brake();
        crowd->update(delta, nullptr);
        for (Agent* agent : agents)
        {
            // An agent without a slot keeps its last position and velocity.
            if (agent->crowdindex < 0) continue;
            const dtCrowdAgent* moved = crowd->getAgent(agent->crowdindex);
            // RecastAgent::Readd starts its floor search from this position.
            agent->position = Vec3(moved->npos[0], moved->npos[1], moved->npos[2]);
            agent->velocity = Vec3(moved->vel[0], moved->vel[1], moved->vel[2]);
        }
    }

    // Returns 0 when no walkable polygon lies within the box, and then leaves onpolygon untouched;
    // RecastAgent::Readd relies on that to keep its old position. With a half extent of 1, a
    // nearest point 1.2 away on that axis is refused.
    dtPolyRef RecastNavMesh::FindNearestPolygon(const Vec3& point, const Vec3& extents, Vec3* onpolygon)
    {
        dtQueryFilter filter;
        filter.setIncludeFlags(WalkableFlag);
        const float center[3] = {point.x, point.y, point.z};
        const float half[3] = {extents.x, extents.y, extents.z};
        dtPolyRef polygon = 0;
        float nearest[3];
        // Detour reports success with polygon 0 when it finds nothing, and nearest is then not
        // usable, so both are tested.
        if (dtStatusFailed(query->findNearestPoly(center, half, &filter, &polygon, nearest)) || polygon == 0) return 0;
        // The library meets the box in steps of a cell on every axis, a
        // quarter of a unit and more too far; the reach is the box itself.
        for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(nearest[axis] - center[axis]) > half[axis]) return 0;
        if (onpolygon != nullptr) *onpolygon = Vec3(nearest[0], nearest[1], nearest[2]);
        return polygon;
    }

    // Appends the corners of the route to points without clearing it; when it returns false,
    // points is unchanged.
    bool RecastNavMesh::FindPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& points)
    {
        dtQueryFilter filter;
        filter.setIncludeFlags(WalkableFlag);
        const Vec3 extents(2.01f * agentradius, 2.01f * agentheight, 2.01f * agentradius);
        const float from[3] = {start.x, start.y, start.z};
        const float to[3] = {end.x, end.y, end.z};
        const dtPolyRef startpoly = FindNearestPolygon(start, extents);
        if (startpoly == 0) return false;
        const dtPolyRef endpoly = FindNearestPolygon(end, extents);
        if (endpoly == 0) return false;
        dtPolyRef path[MaxPathPolygons];
        int count = 0;
        if (dtStatusFailed(query->findPath(startpoly, endpoly, from, to, &filter, path, &count, MaxPathPolygons)))
            return false;
        // For a goal it cannot reach, Detour still succeeds with a path to the nearest polygon it
        // got to. Only a path ending on the goal's own polygon is accepted.
        if (count == 0 || path[count - 1] != endpoly) return false;
        float straight[MaxPathPolygons * 3];
        unsigned char flags[MaxPathPolygons];
        dtPolyRef refs[MaxPathPolygons];
        int made = 0;
        // Reduces the chain of polygons to the corners where the route turns, plus its two ends.
        if (dtStatusFailed(query->findStraightPath(from, to, path, count, straight, flags, refs, &made,
                                                   MaxPathPolygons, 0)) ||
            made == 0)
            return false;
        // Points are raised by one unit: a corner at height 3 is returned at 4.
        for (int i = 0; i < made; ++i)
            points.push_back(Vec3(straight[i * 3], straight[i * 3 + 1] + 1.0f, straight[i * 3 + 2]));
        return true;
    }
}
