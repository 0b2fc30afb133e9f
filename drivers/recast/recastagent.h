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

    private:
        RecastNavMesh* Owner();
        void LeaveCrowd();
    };
}
