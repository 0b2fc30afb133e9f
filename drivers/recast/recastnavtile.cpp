/*
 * Builds one tile of the navigation mesh from gathered geometry, or restores it from a record, and
 * installs it in the owner's Detour mesh. Initialize sets up the voxel grid, Build rasterizes the
 * triangles and takes them through Recast to a single Detour data block in tiledata, and Finalize
 * hands that block to the Detour mesh, after which the tile keeps only its tileref. Deserialize
 * fills tiledata from a stream instead, checks it and ends in the same Finalize. Surfaces are read
 * on a build thread, so Clear and Deserialize wait for the build before they free anything.
 */
#include "drivers/recast/recastnavtile.h"

#include <DetourAlloc.h>
#include <RecastDebugDraw.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/stream.h"
#include "core/system.h"
#include "drivers/recast/recastnavmesh.h"
#include "drivers/recast/recastnavmeshdebugger.h"
#include "core/bank.h"
#include "graphics/indicearray.h"
#include "graphics/surface.h"
#include "graphics/vertexarray.h"
#include "math/math.h"
#include "physics/shape.h"

namespace Orvane
{
    namespace
    {
        // Rounds up to a multiple of four, as Detour pads each array of a tile block: 13 becomes
        // 16, 16 stays 16. The sum is made in 64 bits before it is narrowed.
        int Align4(int64_t size) { return int((size + 3) & ~int64_t(3)); }

        // Signed 64-bit values make a position past the end come out negative, so the size checks
        // fail instead of wrapping to a huge number.
        int64_t Remaining(Stream* stream) { return int64_t(stream->GetSize()) - int64_t(stream->GetPos()); }

        // An int32 that the stream still holds; false at its end.
        bool ReadCount(Stream* stream, int& value)
        {
            if (Remaining(stream) < 4) return false;
            value = stream->ReadInt();
            return true;
        }

        // A byte count of whole elements that the stream still holds.
        bool ReadBlockSize(Stream* stream, int element, int& bytes)
        {
            // The order matters: Remaining is asked after the count itself was read, so it covers
            // just the bytes that follow. With elements of 12 bytes, 36 passes as three elements
            // and 40 is refused.
            return ReadCount(stream, bytes) && bytes >= 0 && bytes % element == 0 && bytes <= Remaining(stream);
        }
    }

    RecastNavTile::RecastNavTile() : context(new rcContext(false)), debugger(new RecastNavMeshDebugger())
    {
        // Both are plain library structs, so zeroed bytes give them a known state until Initialize
        // and InitParams fill them.
        std::memset(&config, 0, sizeof(config));
        std::memset(&params, 0, sizeof(params));
    }

    RecastNavTile::~RecastNavTile()
    {
        // The build reads what Clear frees.
        WaitForBuild();
        Clear();
        // Clear has to come first, since it still uses the debugger to drop the kept surfaces.
        delete debugger;
        debugger = nullptr;
        delete context;
        context = nullptr;
    }

    // The cast is unchecked: a tile of this class must belong to a RecastNavMesh.
    RecastNavMesh* RecastNavTile::Owner() { return static_cast<RecastNavMesh*>(owner); }

    // ---- build ----------------------------------------------------------------

    bool RecastNavTile::Initialize()
    {
        // Waits for a running build and frees its results, so the allocations below do not leak
        // earlier ones.
        Clear();
        config = Owner()->config;
        // The grid reaches past the tile by the border on x and z, so that regions near the edge
        // are formed with their surroundings known. With borderSize 8 and cs 0.25 the border is 2,
        // and a tile from 0 to 32 is voxelized from -2 to 34. The width and height come from the
        // owner's config unchanged, so they must already count the border cells on both sides.
        const float border = float(config.borderSize) * config.cs;
        config.bmin[0] = bounds.min.x - border;
        config.bmin[1] = bounds.min.y;
        config.bmin[2] = bounds.min.z - border;
        config.bmax[0] = bounds.max.x + border;
        config.bmax[1] = bounds.max.y;
        config.bmax[2] = bounds.max.z + border;
        heightfield = rcAllocHeightfield();
        if (heightfield == nullptr) return false;
        if (!rcCreateHeightfield(context, *heightfield, config.width, config.height, config.bmin, config.bmax, config.cs,
                                 config.ch))
        {
            System::Print("Error: Failed to create heightfield.");
            return false;
        }
        // These four results are not checked here; Build refuses to start when one of them is
        // null.
        compactheightfield = rcAllocCompactHeightfield();
        contours = rcAllocContourSet();
        polymesh = rcAllocPolyMesh();
        detailmesh = rcAllocPolyMeshDetail();
        return true;
    }

    // Must be called after Initialize, which overwrites config with the owner's values, and before
    // Build, which reads both limits when it traces the contours. Both are measured in cells, not
    // world units.
    void RecastNavTile::SetEdgeLimits(int maxedgelength, float maxedgeerror)
    {
        config.maxEdgeLen = maxedgelength;
        config.maxSimplificationError = maxedgeerror;
    }

    namespace
    {
        // The box in a matrix's source space that holds everything the
        // matrix takes into the world box; false when it cannot be undone.
        bool LocalBox(const Mat4& matrix, const AABB& box, Vec3& lo, Vec3& hi)
        {
            const Mat4 inverse = matrix.Inverse();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    if (!std::isfinite(inverse[r][c])) return false;
            for (int i = 0; i < 8; ++i)
            {
                // The three low bits of i choose min or max for each axis, which gives the eight
                // corners: i = 5 takes max x, min y and max z. Under a rotation any corner may
                // become the extreme, so two opposite corners would not be enough.
                const Vec3 corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                  (i & 4) ? box.max.z : box.min.z);
                const Vec3 p = inverse * corner;
                lo = i == 0 ? p : Math::Min(lo, p);
                hi = i == 0 ? p : Math::Max(hi, p);
            }
            // Rounding in the inverse must not cut a triangle on the edge.
            const Vec3 slack = (hi - lo) * 1e-4f + Vec3(1e-3f);
            lo = lo - slack;
            hi = hi + slack;
            return true;
        }
    }

    namespace
    {
        // Within any world a shape is built for; the library turns corners
        // into whole cell numbers unchecked.
        bool InReach(const Vec3& p)
        {
            const float values[3] = {p.x, p.y, p.z};
            return Shape::InRange(values, 3);
        }
    }

    // The copy takes only the tile's place and its owner. Geometry, built data and tileref stay
    // behind, so the copy is not installed and needs its own Initialize and Build, or a
    // Deserialize.
    NavTile* RecastNavTile::Copy()
    {
        RecastNavTile* tile = new RecastNavTile();
        tile->bounds = bounds;
        tile->gridx = gridx;
        tile->gridz = gridz;
        tile->owner = owner;
        return tile;
    }

    // Runs on the build thread: the main thread may be adding and dropping
    // references to the same surfaces for the next tile meanwhile, so the
    // count is checked where the surface is gathered, not here.
    void RecastNavTile::AddSurface(Surface* surface, const Mat4& matrix)
    {
        // Lines and points have no triangles.
        const int vertexcount = surface->CountVertices();
        Place(surface->CountTriangles(), matrix, [surface, vertexcount](int t, Vec3* corners) {
            int index[3];
            for (int k = 0; k < 3; ++k) index[k] = surface->GetTriangleVertex(t, k);
            // A corner the surface does not have is left out, not read.
            for (int k = 0; k < 3; ++k)
                if (index[k] < 0 || index[k] >= vertexcount) return false;
            for (int k = 0; k < 3; ++k) corners[k] = surface->GetVertexPosition(index[k]);
            return true;
        });
    }

    // Both arrays are flat: triangle 2 has its indices at corners 6 to 8, and index 5 has its
    // position at positions 15 to 17. A triangle with an index outside the vertices is skipped
    // whole.
    void RecastNavTile::AddTriangles(const ShapeGeometry& triangles, const Mat4& matrix)
    {
        const int vertexcount = triangles.CountVertices();
        Place(triangles.CountTriangles(), matrix, [&triangles, vertexcount](int t, Vec3* corners) {
            for (int k = 0; k < 3; ++k)
            {
                const int index = triangles.corners[size_t(t) * 3 + size_t(k)];
                if (index < 0 || index >= vertexcount) return false;
                const float* p = &triangles.positions[size_t(index) * 3];
                corners[k] = Vec3(p[0], p[1], p[2]);
            }
            return true;
        });
    }

    template <typename Corners>
    void RecastNavTile::Place(int count, const Mat4& matrix, const Corners& corners)
    {
        // Geometry just outside the tile still affects walkability inside it, through the erosion
        // by the agent's radius for one. A radius of 0.4 gives a margin of 0.8, so a tile from 0
        // to 32 takes triangles from -0.8 to 32.8. Height is not widened.
        const float margin = 2.0f * owner->agentradius;
        const float slope = owner->walkableslope;
        // The tile widened by the margin: a triangle's box widened by it
        // meets the tile exactly when the triangle's box meets this one.
        AABB reach = bounds;
        reach.min.x -= margin;
        reach.min.z -= margin;
        reach.max.x += margin;
        reach.max.z += margin;
        // Most triangles of a large mesh lie elsewhere: they are turned away
        // in their own space before anything is moved.
        Vec3 locallo, localhi;
        // When the matrix cannot be undone, local is false and the triangles go through the
        // world-space test alone.
        const bool local = LocalBox(matrix, reach, locallo, localhi);
        for (int t = 0; t < count; ++t)
        {
            Vec3 v[3];
            if (!corners(t, v)) continue;
            Vec3& v0 = v[0];
            Vec3& v1 = v[1];
            Vec3& v2 = v[2];
            // Skips a triangle whose box lies wholly to one side of the local box on some axis.
            // Touching counts as inside, so a triangle on the edge is kept.
            if (local && (std::fmax(v0.x, std::fmax(v1.x, v2.x)) < locallo.x ||
                          std::fmin(v0.x, std::fmin(v1.x, v2.x)) > localhi.x ||
                          std::fmax(v0.y, std::fmax(v1.y, v2.y)) < locallo.y ||
                          std::fmin(v0.y, std::fmin(v1.y, v2.y)) > localhi.y ||
                          std::fmax(v0.z, std::fmax(v1.z, v2.z)) < locallo.z ||
                          std::fmin(v0.z, std::fmin(v1.z, v2.z)) > localhi.z))
                continue;
            v0 = matrix * v0;
            v1 = matrix * v1;
            v2 = matrix * v2;
            // A corner that is no number or lies past any world (a shape
            // taken to an endless scale) has no cells to fill.
            if (!InReach(v0) || !InReach(v1) || !InReach(v2)) continue;
            // The local box encloses the turned tile box and is larger than it under a rotation,
            // so some outside triangles pass the first test. This one compares in world space and
            // turns them away.
            if (std::fmax(v0.x, std::fmax(v1.x, v2.x)) < reach.min.x ||
                std::fmin(v0.x, std::fmin(v1.x, v2.x)) > reach.max.x ||
                std::fmax(v0.y, std::fmax(v1.y, v2.y)) < reach.min.y ||
                std::fmin(v0.y, std::fmin(v1.y, v2.y)) > reach.max.y ||
                std::fmax(v0.z, std::fmax(v1.z, v2.z)) < reach.min.z ||
                std::fmin(v0.z, std::fmin(v1.z, v2.z)) > reach.max.z)
                continue;
            // The engine's triangle normal; a downward face is never walkable.
            const Vec3 normal = (v1 - v0).Cross(v2 - v0).Normalize();
            // The angle between the normal and straight up decides, in the unit Math::ACos
            // returns. Level ground has normal.y = 1 and angle 0, so it is walkable for any slope
            // above zero; an angle equal to the limit is not. Area 0 still fills cells, as an
            // obstacle.
            const unsigned char area =
                slope > Math::ACos(normal.y) ? (unsigned char)(NavMesh::WalkableArea) : (unsigned char)(0);
            placed.push_back({{v0.x, v0.y, v0.z, v1.x, v1.y, v1.z, v2.x, v2.y, v2.z}, area});
        }
    }

    void RecastNavTile::RasterizePlaced()
    {
        // Where a triangle's cells meet another's, which of the two sets the
        // cells' walkability depends on which came first (a step's side and
        // the floor's top under it make the step's edge walkable one way and
        // not the other). The same triangles gathered in another order or
        // grouping (a server's brushes one by one, a client's merged into a
        // model, entities listed in another order) make the same tile: they
        // are rasterized by where they lie.
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            // The comparison needs real numbers, since a NaN would break the strict order
            // std::sort relies on; Place has already dropped such corners. Triangles that compare
            // equal have the same corners and so the same area, which makes their order among
            // themselves harmless.
            return std::lexicographical_compare(a.corners, a.corners + 9, b.corners, b.corners + 9);
        });
        for (const Placed& t : placed)
        {
            const float* p = t.corners;
            // Corners go in as 0, 2, 1. The winding does not affect walkability here, because the
            // area was already chosen from the normal. The last argument lets the walkable area
            // win where two merged spans end within one cell height of each other.
            rcRasterizeTriangle(context, p, p + 6, p + 3, t.area, *heightfield, 1);
        }
        // Empties the list for the next build and gives its memory back, which can be large for
        // dense geometry.
        placed.clear();
        placed.shrink_to_fit();
    }

    // Needs a successful Initialize. Each step reads the result of the one before, so the first
    // failure ends the build with false. tiledata is then still null from Clear, and Finalize
    // installs nothing.
    bool RecastNavTile::Build()
    {
        if (heightfield == nullptr || compactheightfield == nullptr || contours == nullptr || polymesh == nullptr ||
            detailmesh == nullptr)
            return false;
        for (NavGeom& geom : geometry)
        {
            const Mat4 matrix = geom.matrix;
            if (geom.surface != nullptr)
                AddSurface(geom.surface, matrix);
            else if (geom.triangles != nullptr)
                AddTriangles(*geom.triangles, matrix);
        }
        RasterizePlaced();
        // The three filters correct the walkable marks in this order. The first makes an obstacle
        // walkable when it rises no more than walkableClimb above a walkable span under it, such
        // as a kerb 3 cells high with a climb of 4. The second takes the mark from spans beside a
        // drop, and the third from spans with less than walkableHeight of clearance.
        rcFilterLowHangingWalkableObstacles(context, config.walkableClimb, *heightfield);
        rcFilterLedgeSpans(context, config.walkableHeight, config.walkableClimb, *heightfield);
        rcFilterWalkableLowHeightSpans(context, config.walkableHeight, *heightfield);
        if (!rcBuildCompactHeightfield(context, config.walkableHeight, config.walkableClimb, *heightfield,
                                       *compactheightfield))
            return false;
        // Shrinks the walkable area by the agent's radius, so that paths for the agent's centre
        // keep its body off the walls.
        if (!rcErodeWalkableArea(context, config.walkableRadius, *compactheightfield)) return false;
        // The region step floods outward by these distances, so the field must exist first.
        if (!rcBuildDistanceField(context, *compactheightfield)) return false;
        if (!rcBuildRegions(context, *compactheightfield, config.borderSize, config.minRegionArea,
                            config.mergeRegionArea))
            return false;
        // The flag splits long edges along walls only; edges between two regions stay whole.
        if (!rcBuildContours(context, *compactheightfield, config.maxSimplificationError, config.maxEdgeLen, *contours,
                             RC_CONTOUR_TESS_WALL_EDGES))
            return false;
        // No contour means no walkable ground in the tile, which ends like a failure: there is no
        // data to install.
        if (contours->nconts == 0) return false;
        if (!rcBuildPolyMesh(context, *contours, config.maxVertsPerPoly, *polymesh)) return false;
        // rcBuildPolyMesh leaves the flags at zero, and a Detour query filter passes only polygons
        // that share a flag with it. Without this loop no path could use the tile.
        for (int i = 0; i < polymesh->npolys; ++i)
            if (polymesh->areas[i] == NavMesh::WalkableArea) polymesh->flags[i] = NavMesh::WalkableFlag;
        // Adds height detail sampled from the compact heightfield, because the polygons alone
        // follow the ground only roughly.
        if (!rcBuildPolyMeshDetail(context, *polymesh, *compactheightfield, config.detailSampleDist,
                                   config.detailSampleMaxError, *detailmesh))
            return false;
        InitParams();
        unsigned char* data = nullptr;
        int size = 0;
        // Copies what params points to into one block from Detour's allocator. The Recast meshes
        // can be freed afterwards, and the block must go back through dtFree or to the Detour
        // mesh.
        if (!dtCreateNavMeshData(&params, &data, &size)) return false;
        tiledata = data;
        tiledatasize = size;
        return true;
    }

    // params only points into polymesh and detailmesh, so both must outlive the
    // dtCreateNavMeshData call that follows.
    void RecastNavTile::InitParams()
    {
        std::memset(&params, 0, sizeof(params));
        params.verts = polymesh->verts;
        params.vertCount = polymesh->nverts;
        params.polys = polymesh->polys;
        params.polyFlags = polymesh->flags;
        params.polyAreas = polymesh->areas;
        params.polyCount = polymesh->npolys;
        params.nvp = polymesh->nvp;
        params.detailMeshes = detailmesh->meshes;
        params.detailVerts = detailmesh->verts;
        params.detailVertsCount = detailmesh->nverts;
        params.detailTris = detailmesh->tris;
        params.detailTriCount = detailmesh->ntris;
        params.offMeshConCount = 0;
        params.userId = 0;
        params.tileX = gridx;
        // Detour's tile grid is flat and calls its second axis y; here that is the world's z.
        params.tileY = gridz;
        params.tileLayer = 0;
        // These are the tile's own bounds without the border, since the contour step has already
        // taken the border off the vertices. The vertices are whole cells from bmin: with bmin.x
        // 32 and cs 0.25, a vertex at 40 lies at 42.
        params.bmin[0] = bounds.min.x;
        params.bmin[1] = bounds.min.y;
        params.bmin[2] = bounds.min.z;
        params.bmax[0] = bounds.max.x;
        params.bmax[1] = bounds.max.y;
        params.bmax[2] = bounds.max.z;
        // World units here, unlike the cell counts of the same names in config.
        params.walkableHeight = owner->agentheight;
        params.walkableRadius = owner->agentradius;
        params.walkableClimb = owner->agentclimb;
        params.cs = config.cs;
        params.ch = config.ch;
        // The tree of boxes lets Detour find polygons near a point without testing each one in the
        // tile.
        params.buildBvTree = true;
    }

    // ---- installing -----------------------------------------------------------

    void RecastNavTile::Uninstall()
    {
        if (tileref == 0) return;
        // The null outputs fit the DT_TILE_FREE_DATA flag given to addTile: Detour frees the block
        // itself and has nothing to hand back.
        Owner()->detourmesh->removeTile(tileref, nullptr, nullptr);
        tileref = 0;
        Owner()->TilesChanged();
    }

    // The Recast free functions accept null, so this may run on a tile that was never built.
    // Clearing the pointers keeps a second call from freeing twice and makes Build refuse until
    // the next Initialize.
    void RecastNavTile::FreeIntermediates()
    {
        rcFreeHeightField(heightfield);
        rcFreeCompactHeightfield(compactheightfield);
        rcFreeContourSet(contours);
        rcFreePolyMesh(polymesh);
        rcFreePolyMeshDetail(detailmesh);
        heightfield = nullptr;
        compactheightfield = nullptr;
        contours = nullptr;
        polymesh = nullptr;
        detailmesh = nullptr;
    }

    bool RecastNavTile::Finalize()
    {
        System::CallHooks(System::NavTileHook, nullptr);
        ReleaseGeometry();
        // The old tile must leave first, because Detour refuses a second tile at the same grid
        // place and layer. It goes even when there is no new data, so a build that found nothing
        // walkable empties the place.
        Uninstall();
        if (tiledata == nullptr) return false;
        if (polymesh != nullptr)
        {
            // Drawn now because polymesh is freed just below. A tile read from a record has no
            // polymesh and keeps the surfaces that came with the record.
            debugger->Clear();
            duDebugDrawPolyMesh(debugger, *polymesh);
        }
        FreeIntermediates();
        const dtStatus status =
            Owner()->detourmesh->addTile(tiledata, tiledatasize, DT_TILE_FREE_DATA, 0, &tileref);
        if (dtStatusFailed(status))
        {
            // Detour takes the block over only when addTile succeeds; a refused one is still the
            // tile's to free.
            dtFree(tiledata);
            tiledata = nullptr;
            tileref = 0;
            Debug::Error("dtNavMesh::addTile failed");
        }
        // The Detour mesh owns the data now.
        tiledata = nullptr;
        Owner()->TilesChanged();
        return true;
    }

    // Frees the build's inputs and results along with the debug surfaces. A tile already installed
    // stays in the Detour mesh, as only Uninstall removes it.
    void RecastNavTile::Clear()
    {
        WaitForBuild();
        dtFree(tiledata);
        tiledata = nullptr;
        tiledatasize = 0;
        FreeIntermediates();
        ReleaseGeometry();
        if (debugger != nullptr) debugger->Clear();
    }

    int RecastNavTile::GetDataSize()
    {
        // The size is asked of Detour because tiledata is null once installed. A tileref that
        // Detour no longer knows gives 0 as well.
        if (tileref == 0) return 0;
        const dtMeshTile* tile = Owner()->detourmesh->getTileByRef(tileref);
        return tile != nullptr ? tile->dataSize : 0;
    }

    // Appends to the list without taking references: the pointers hold only until the debugger's
    // next Clear.
    void RecastNavTile::GetDebugSurfaces(std::vector<Surface*>& surfaces)
    {
        if (debugger == nullptr) return;
        for (Surface* surface : debugger->surfaces) surfaces.push_back(surface);
    }

    // ---- records --------------------------------------------------------------

    void RecastNavTile::Serialize(Stream* stream)
    {
        // Only what a record can carry: 16-bit indices.
        std::vector<Surface*> kept;
        for (Surface* surface : debugger->surfaces)
            if (surface->CountVertices() <= 65536) kept.push_back(surface);
        // The record is the surface count, then for each surface its draw mode, position bytes,
        // positions, index bytes and indices, and last the size and bytes of the Detour tile. A
        // quad of 4 vertices and 6 indices writes 48 and 12 as its byte counts. ReadSurfaces and
        // Deserialize must follow the same order.
        stream->WriteInt(int(kept.size()));
        for (Surface* surface : kept)
        {
            stream->WriteInt(surface->drawmode);
            const int vertices = surface->CountVertices();
            stream->WriteInt(vertices * 12);
            for (int i = 0; i < vertices; ++i)
            {
                const Vec3 p = surface->GetVertexPosition(i);
                stream->WriteFloat(p.x);
                stream->WriteFloat(p.y);
                stream->WriteFloat(p.z);
            }
            const int indices = surface->CountIndices();
            stream->WriteInt(indices * 2);
            for (int i = 0; i < indices; ++i) stream->WriteUShort((unsigned short)(surface->GetIndiceVertex(i)));
        }
        const dtMeshTile* tile = tileref != 0 ? Owner()->detourmesh->getTileByRef(tileref) : nullptr;
        const int size = tile != nullptr ? tile->dataSize : 0;
        // A tile that is not installed writes size 0, which Deserialize takes as an empty tile and
        // not as an error.
        stream->WriteInt(size);
        if (size > 0) stream->Write(tile->data, size);
    }

    // Drops what was read so far and then runs Finalize without data, so the hook is still called,
    // the geometry released and the tile left empty.
    void RecastNavTile::RefuseRecord()
    {
        System::Print(RecordError);
        Clear();
        Finalize();
    }

    // Stops with false at the first bad value. Surfaces added before it stay in the debugger, and
    // the caller has to clear them, as RefuseRecord does.
    bool RecastNavTile::ReadSurfaces(Stream* stream)
    {
        // The product with 12 is made in 64 bits: ten surfaces need at least 120 bytes, and a
        // count near the int limit cannot wrap to a small number.
        int count = 0;
        // Each surface takes at least its three counts.
        if (!ReadCount(stream, count) || count < 0 || int64_t(count) * 12 > Remaining(stream)) return false;
        for (int s = 0; s < count; ++s)
        {
            int mode = 0, positionbytes = 0, indexbytes = 0;
            if (!ReadCount(stream, mode) || (mode != Surface::Triangles && mode != Surface::Lines)) return false;
            // The byte count is held against the rest of the stream before the vector is sized, so
            // a false count cannot ask for more memory than the record could fill. The vertex
            // limit is the one Serialize writes by.
            if (!ReadBlockSize(stream, 12, positionbytes) || positionbytes / 12 > 65536) return false;
            std::vector<float> positions(size_t(positionbytes / 4));
            for (float& value : positions) value = stream->ReadFloat();
            if (!ReadBlockSize(stream, 2, indexbytes)) return false;
            std::vector<int> indices(size_t(indexbytes / 2));
            const int vertices = positionbytes / 12;
            for (int& index : indices)
            {
                index = stream->ReadUShort();
                if (index >= vertices) return false;
            }
            // Triangles take three indices each and lines two, so seven indices fit neither.
            if (indices.size() % size_t(mode == Surface::Triangles ? 3 : 2) != 0) return false;
            // Made only after its data was read in full, so when it is null the loop can go on
            // with the stream already at the next surface.
            Surface* surface = debugger->AddSurface();
            if (surface == nullptr) continue;
            surface->drawmode = mode;
            for (size_t v = 0; v < size_t(vertices); ++v)
                surface->AddVertex(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2], 0, 0, 0, 0, 0, 0, 0,
                                   1, 1, 1, 1);
            for (int index : indices) surface->AddIndice(index);
            surface->UpdateAABB();
        }
        return true;
    }

    void RecastNavTile::Deserialize(Stream* stream)
    {
        WaitForBuild();
        // The old tile goes first, so after a refused record the place is empty and does not keep
        // outdated polygons.
        Uninstall();
        dtFree(tiledata);
        tiledata = nullptr;
        tiledatasize = 0;
        debugger->Clear();
        if (!ReadSurfaces(stream))
        {
            RefuseRecord();
            return;
        }
        int size = 0;
        if (!ReadCount(stream, size))
        {
            RefuseRecord();
            return;
        }
        // The record holds no tile, so its surfaces would show ground that is not there.
        if (size < 1)
        {
            debugger->Clear();
            Finalize();
            return;
        }
        if (size > Remaining(stream))
        {
            RefuseRecord();
            return;
        }
        // Detour frees this block later with dtFree, so it must come from dtAlloc and not from
        // new.
        unsigned char* data = static_cast<unsigned char*>(dtAlloc(size_t(size), DT_ALLOC_PERM));
        if (data == nullptr) Debug::Error("Failed to allocate memory block of size " + std::to_string(size) + ".");
        if (stream->Read(data, size) != size || !ValidTileData(data, size))
        {
            // The block is not in tiledata yet, so the Clear inside RefuseRecord would miss it.
            dtFree(data);
            RefuseRecord();
            return;
        }
        tiledata = data;
        tiledatasize = size;
        Finalize();
    }

    // Call it only once the counts are known to match the block's size: it reads at offsets
    // computed from them without a check of its own.
    bool RecastNavTile::SaneNumbers(const dtMeshHeader& header, const unsigned char* data)
    {
        // Detour turns query boxes into cell numbers with the tile's bounds
        // and quantisation (a cast that overflows past 65535 cells) and
        // measures against its corners: every one must be a number in range.
        const float measures[] = {header.walkableHeight, header.walkableRadius, header.walkableClimb,
                                  header.bmin[0], header.bmin[1], header.bmin[2],
                                  header.bmax[0], header.bmax[1], header.bmax[2], header.bvQuantFactor};
        if (!Shape::InRange(measures, sizeof(measures) / sizeof(measures[0]))) return false;
        // Written as a negated comparison so that a NaN fails too; the extent test below does the
        // same.
        if (!(header.bvQuantFactor > 0.0f)) return false;
        for (int axis = 0; axis < 3; ++axis)
        {
            const double extent = double(header.bmax[axis]) - double(header.bmin[axis]);
            // An extent of 32 with a factor of 4 spans 128 cells and passes; 300 with a factor of
            // 300 would need 90000 and is refused.
            if (!(extent >= 0.0) || extent * double(header.bvQuantFactor) > 65535.0) return false;
        }
        const size_t headerbytes = size_t(Align4(sizeof(dtMeshHeader)));
        std::vector<float> corners(size_t(header.vertCount) * 3);
        if (!corners.empty()) std::memcpy(corners.data(), data + headerbytes, corners.size() * sizeof(float));
        if (!Shape::InRange(corners)) return false;
        // The detail vertices come after the header, vertices, polygons, links and detail meshes,
        // each padded to four bytes.
        const size_t detailat = headerbytes + size_t(Align4(int64_t(sizeof(float)) * 3 * header.vertCount)) +
                                size_t(Align4(int64_t(sizeof(dtPoly)) * header.polyCount)) +
                                size_t(Align4(int64_t(sizeof(dtLink)) * header.maxLinkCount)) +
                                size_t(Align4(int64_t(sizeof(dtPolyDetail)) * header.detailMeshCount));
        std::vector<float> details(size_t(header.detailVertCount) * 3);
        if (!details.empty()) std::memcpy(details.data(), data + detailat, details.size() * sizeof(float));
        return Shape::InRange(details);
    }

    // Checks a block from a record before Detour gets it, since addTile follows the counts and
    // indices inside without testing them. The order counts: header, then sizes, then numbers,
    // then indices, each step relying on the ones before.
    bool RecastNavTile::ValidTileData(const unsigned char* data, int size)
    {
        if (size < int(sizeof(dtMeshHeader))) return false;
        dtMeshHeader header;
        std::memcpy(&header, data, sizeof(header));
        if (header.magic != DT_NAVMESH_MAGIC || header.version != DT_NAVMESH_VERSION) return false;
        // The block must name this tile's own place, or it would be installed at another tile's
        // spot.
        if (header.x != gridx || header.y != gridz || header.layer != 0) return false;
        const int counts[] = {header.polyCount, header.vertCount, header.maxLinkCount, header.detailMeshCount,
                              header.detailVertCount, header.detailTriCount, header.bvNodeCount};
        // Each element takes at least one byte, so a count above the block's size cannot be true.
        for (int count : counts)
            if (count < 0 || count > size) return false;
        // What this tile's builder makes: one detail mesh per polygon, no
        // off-mesh connections.
        if (header.offMeshConCount != 0 || header.offMeshBase != header.polyCount ||
            header.detailMeshCount != header.polyCount)
            return false;
        const int64_t expected =
            int64_t(Align4(sizeof(dtMeshHeader))) + Align4(int64_t(sizeof(float)) * 3 * header.vertCount) +
            Align4(int64_t(sizeof(dtPoly)) * header.polyCount) + Align4(int64_t(sizeof(dtLink)) * header.maxLinkCount) +
            Align4(int64_t(sizeof(dtPolyDetail)) * header.detailMeshCount) +
            Align4(int64_t(sizeof(float)) * 3 * header.detailVertCount) + Align4(int64_t(4) * header.detailTriCount) +
            Align4(int64_t(sizeof(dtBVNode)) * header.bvNodeCount);
        // The arrays must fill the block exactly; neither missing nor extra bytes pass.
        if (expected != size) return false;
        if (!SaneNumbers(header, data)) return false;

        const unsigned char* at = data + Align4(sizeof(dtMeshHeader)) + Align4(int64_t(sizeof(float)) * 3 * header.vertCount);
        std::vector<dtPoly> polys(size_t(header.polyCount));
        if (!polys.empty()) std::memcpy(polys.data(), at, sizeof(dtPoly) * polys.size());
        // The links are stepped over unchecked, because addTile rebuilds that list itself.
        at += Align4(int64_t(sizeof(dtPoly)) * header.polyCount) + Align4(int64_t(sizeof(dtLink)) * header.maxLinkCount);
        for (const dtPoly& poly : polys)
        {
            // The corner and neighbour arrays in dtPoly have a fixed length, so a larger count
            // would read past them in the loop below.
            if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON) return false;
            if (poly.getType() != DT_POLYTYPE_GROUND) return false;
            for (int j = 0; j < poly.vertCount; ++j)
            {
                if (poly.verts[j] >= header.vertCount) return false;
                const unsigned short nei = poly.neis[j];
                // Zero means no neighbour, and DT_EXT_LINK marks an edge on the tile's border.
                // Other values are a polygon's index plus one: with 10 polygons, 10 names the last
                // one and 11 is refused.
                if (nei != 0 && (nei & DT_EXT_LINK) == 0 && nei > header.polyCount) return false;
            }
        }
        std::vector<dtPolyDetail> details(size_t(header.detailMeshCount));
        if (!details.empty()) std::memcpy(details.data(), at, sizeof(dtPolyDetail) * details.size());
        at += Align4(int64_t(sizeof(dtPolyDetail)) * header.detailMeshCount) +
              Align4(int64_t(sizeof(float)) * 3 * header.detailVertCount);
        const unsigned char* tris = at;
        at += Align4(int64_t(4) * header.detailTriCount);
        for (size_t p = 0; p < details.size(); ++p)
        {
            const dtPolyDetail& detail = details[p];
            // Summed in 64 bits, because a large unsigned base could otherwise wrap back into
            // range.
            if (int64_t(detail.vertBase) + detail.vertCount > header.detailVertCount) return false;
            if (int64_t(detail.triBase) + detail.triCount > header.detailTriCount) return false;
            // A detail triangle counts the polygon's own corners first and its detail vertices
            // after them: 5 corners and 2 detail vertices allow 0 to 6. Each triangle is four
            // bytes, three corners and a flag byte that is not checked.
            const int corners = polys[p].vertCount + detail.vertCount;
            for (int t = 0; t < detail.triCount; ++t)
                for (int k = 0; k < 3; ++k)
                    if (tris[(size_t(detail.triBase) + size_t(t)) * 4 + size_t(k)] >= corners) return false;
        }
        std::vector<dtBVNode> nodes(size_t(header.bvNodeCount));
        if (!nodes.empty()) std::memcpy(nodes.data(), at, sizeof(dtBVNode) * nodes.size());
        for (size_t n = 0; n < nodes.size(); ++n)
        {
            const int i = nodes[n].i;
            // A node with i of zero or more is a leaf naming a polygon. A negative i is how far a
            // query jumps when it skips the branch, and the jump may land on the end but not past
            // it: of 9 nodes, node 4 may hold -5, which leads to 9, but not -6.
            if (i >= 0 ? i >= header.polyCount : int64_t(n) - int64_t(i) > header.bvNodeCount) return false;
        }
        return true;
    }
}
