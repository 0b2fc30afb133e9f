#pragma once

#include <DetourCrowd.h>
#include <DetourNavMesh.h>

#include "navigation/agent.h"

namespace Orvane
{
    class RecastNavMesh;

    // An agent in a DetourCrowd slot of its mesh.
    class RecastAgent : public Agent
    {
    public:
        dtPolyRef targetpolygon = 0;
        dtCrowdAgentParams parameters;

        RecastAgent(RecastNavMesh* mesh, const Vec3& position);
        ~RecastAgent() override;

        bool GoToPoint(float x, float y, float z) override;
        void SetPosition(float x, float y, float z) override;
        void SetMotion(float maxspeed, float maxacceleration, bool avoidance) override;
        void Detach() override;
        // Before a crowd step: the pace the crowd leads it at, no faster than
        // lets it stop at the end of its walk with its own acceleration.
        void Brake();
        // Tiles changed: takes its place in the crowd again when the crowd
        // found no polygon under it (it was made before the mesh had any
        // there) or its polygon went with a rebuilt tile, and goes on to its
        // target, found again when its polygon went too; nothing when it
        // stands on the mesh and its target's polygon stands.
        void Rejoin();

    private:
        // The pace asked for: the crowd's own may be lower near the end.
        float pace = 3.5f;

        RecastNavMesh* Owner();
        void LeaveCrowd();
        // In the crowd on a polygon of the mesh: the crowd moves it.
        bool Standing();
        // The crowd's polygon under the walker is still in the mesh.
        bool OnLivePolygon();
        // The polygon of the walk's target is still in the mesh.
        bool TargetLive();
        // Leaves the crowd and joins it again where its search finds the floor.
        void Readd();
        // Stands on the polygon its search finds under it.
        void Replace();
        // The half extents of the agent's search for a polygon.
        Vec3 Reach();
    };
}
