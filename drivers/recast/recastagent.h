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
        // Takes its place in the crowd again when the crowd found no polygon
        // under it (it was made before the mesh had any there), and goes on
        // to its target; nothing when it stands on the mesh.
        void Rejoin();

    private:
        RecastNavMesh* Owner();
        void LeaveCrowd();
        // In the crowd on a polygon of the mesh: the crowd moves it.
        bool Standing();
        // The half extents of the agent's search for a polygon.
        Vec3 Reach();
    };
}
