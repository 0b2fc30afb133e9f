#pragma once

#include <DetourNavMesh.h>
#include <Recast.h>

#include "navigation/navmesh.h"

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;

namespace Orvane
{
    // The navigation mesh over Recast and Detour: Recast builds each tile
    // from voxels with the tile configuration below, Detour keeps the tiled
    // mesh and its path query, DetourCrowd steers the agents.
    class RecastNavMesh : public NavMesh
    {
    public:
        static constexpr int SearchNodes = 2048;
        static constexpr int MaxPathPolygons = 256;
        static constexpr int MaxPolysPerTile = 640;

        rcContext* context = nullptr;   // logging off; owned
        rcConfig config;               // copied into every tile before it builds
        dtNavMesh* detourmesh = nullptr;
        dtNavMeshQuery* query = nullptr;
        dtCrowd* crowd = nullptr;

        // Makes the backend's meshes for NavMesh::Create and the world's
        // navigation service.
        static void Register();
        static NavMesh* Make();

        ~RecastNavMesh() override;

        bool FindPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& points) override;
        Agent* CreateAgent(const Vec3& position) override;
        // The walkable polygon nearest the point whose nearest point lies
        // within the half extents of it on every axis; 0 when none does.
        // That nearest point, on the polygon, goes to nearest when given.
        dtPolyRef FindNearestPolygon(const Vec3& point, const Vec3& extents, Vec3* nearest = nullptr);
        // A tile's polygons joined or left the Detour mesh: agents the crowd
        // placed nowhere, or whose polygons went, find their floor again at
        // the next crowd step.
        void TilesChanged() { ++tileschanged; }

    protected:
        NavTile* CreateTile() override;
        void InitializeLibrary() override;
        void StepCrowd(float delta) override;

    private:
        RecastNavMesh() = default;

        int tileschanged = 0;
        int tilesseen = 0;   // tileschanged at the last crowd step
    };
}
