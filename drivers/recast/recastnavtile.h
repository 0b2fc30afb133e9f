#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <vector>

#include "math/mat4.h"
#include "navigation/navtile.h"

namespace Orvane
{
    class RecastNavMesh;
    class RecastNavMeshDebugger;
    class Stream;

    // A tile built by the Recast pipeline into Detour tile data and installed
    // into its mesh's Detour mesh.
    //
    // Its record (inside scene files) is: the debug surface count; per
    // surface its draw mode, the byte size and bytes of its positions (three
    // floats a vertex) and of its 16-bit indices; then the byte size and bytes
    // of the Detour tile data. All integers are int32 little-endian.
    class RecastNavTile : public NavTile
    {
    public:
        static constexpr const char* RecordError = "Error: Invalid navigation tile record.";

        rcHeightfield* heightfield = nullptr;
        rcConfig config;
        rcContext* context = nullptr;   // the tile's own; logging off
        rcCompactHeightfield* compactheightfield = nullptr;
        rcContourSet* contours = nullptr;
        rcPolyMesh* polymesh = nullptr;
        rcPolyMeshDetail* detailmesh = nullptr;
        RecastNavMeshDebugger* debugger = nullptr;
        unsigned char* tiledata = nullptr;
        int tiledatasize = 0;
        dtTileRef tileref = 0;
        dtNavMeshCreateParams params;

        RecastNavTile();
        ~RecastNavTile() override;

        void Serialize(Stream* stream) override;
        // A record that does not hold together (counts or sizes beyond the
        // stream, a mode, index or Detour header that does not fit this tile)
        // prints RecordError and leaves the tile empty.
        void Deserialize(Stream* stream) override;

        bool Finalize() override;
        void Clear() override;
        NavTile* Copy() override;
        int GetDataSize() override;
        bool Initialize() override;
        void SetEdgeLimits(int maxedgelength, float maxedgeerror) override;
        bool Build() override;
        void GetDebugSurfaces(std::vector<Surface*>& surfaces) override;

        virtual void InitParams();
        // Takes one surface's triangles near the tile, placed in the world,
        // for the build's rasterization.
        virtual void AddSurface(Surface* surface, const Mat4& matrix);
        // The same for plain triangles (gathered without a graphics driver).
        void AddTriangles(const ShapeGeometry& triangles, const Mat4& matrix);

        // Whether Detour tile data holds together and belongs at this tile.
        bool ValidTileData(const unsigned char* data, int size);
        // Whether the header's measures and every corner of data laid out as
        // the header says are numbers the library can compute with.
        static bool SaneNumbers(const dtMeshHeader& header, const unsigned char* data);

    private:
        RecastNavMesh* Owner();
        void FreeIntermediates();
        void Uninstall();
        bool ReadSurfaces(Stream* stream);
        void RefuseRecord();
        // One triangle in the world with the area it is rasterized as.
        struct Placed
        {
            float corners[9];
            unsigned char area;
        };

        // Takes count triangles placed by the matrix near the tile; corners(t,
        // v) fills triangle t's three corners, false to leave it out.
        template <typename Corners>
        void Place(int count, const Mat4& matrix, const Corners& corners);
        // Rasterizes what was placed, in an order of their own.
        void RasterizePlaced();

        std::vector<Placed> placed;
    };
}
