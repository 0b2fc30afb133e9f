// Navigation beside the same work done directly on Recast and Detour: the
// navigation mesh of a 256 m × 256 m ground mesh with boxes on it, built by
// the engine's tiles (on one and on four threads) and by plain Recast calls
// with the same configuration, and path queries per second on the result.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/system.h"
#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "drivers/recast/recastnavmesh.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "navigation/navtile.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "tests/graphics/testsurface.h"

using namespace Orvane;

namespace
{
    // The ground spans -128 to 128 on x and z. Box centres stay within 120 and boxes are at most 6
    // wide, so the furthest box face is at 123 and nothing overhangs the edge.
    constexpr float Extent = 256.0f;
    constexpr int GroundCells = 128;   // 2 m squares
    constexpr int Boxes = 200;

    // Shared by the ground vertices, the box placement and the path endpoints, so all three agree
    // on where the surface is. The height stays within 0.6 of zero and the slope is a few percent
    // at most, so the ground itself passes the 45 degree test in RawBuild.
    float GroundHeight(float x, float z) { return 0.6f * std::sin(x * 0.05f) * std::cos(z * 0.07f); }

    // The scene as world-space triangles, for the plain Recast build.
    struct Soup
    {
        std::vector<float> vertices;
        std::vector<int> triangles;

        // Returns a vertex index, not a float offset: after the first point the array holds 3
        // floats and 3 / 3 - 1 gives 0. Equal points are not merged, so every triangle brings
        // three vertices of its own.
        int Add(const Vec3& p)
        {
            vertices.push_back(p.x);
            vertices.push_back(p.y);
            vertices.push_back(p.z);
            return int(vertices.size() / 3 - 1);
        }
    };

    // Holds one world together with the same geometry as a triangle soup. It changes global state
    // (printing, clock, current world, graphics driver) and puts it back or clears it in the
    // destructor, so keep only one alive at a time.
    class Scene
    {
    public:
        SurfaceTestDriver* graphics = nullptr;
        World* world = nullptr;
        Soup soup;

        Scene()
        {
            System::SetPrintEnabled(false);
            graphics = SurfaceTestDriver::Install();
            // Both drivers are registered before World::Create, because Mesh() later casts the
            // world's navigation mesh to RecastNavMesh without a check.
            BulletPhysicsDriver::Register();
            RecastNavMesh::Register();
            Time::Reset();
            world = World::Create();
            MakeGround();
            // A fixed seed gives every benchmark the same boxes, which the comparison between
            // engine and plain Recast depends on.
            Math::SeedRandom(7);
            for (int i = 0; i < Boxes; ++i)
            {
                // The draws happen in the order x, z, w, d, h. Reordering them, or adding one in
                // between, changes the whole scene and makes earlier timings incomparable.
                const float x = Math::Random(-120.0f, 120.0f), z = Math::Random(-120.0f, 120.0f);
                const float w = Math::Random(1.0f, 6.0f), d = Math::Random(1.0f, 6.0f), h = Math::Random(0.3f, 4.0f);
                // Half the height is added so that the box stands on the ground: with h = 2 over
                // ground at 0.5 the centre is at 1.5 and the box reaches from 0.5 to 2.5.
                MakeBox(Vec3(x, GroundHeight(x, z) + h / 2.0f, z), Vec3(w, h, d));
            }
        }

        ~Scene()
        {
            world->Release();
            World::SetCurrent(nullptr);
            graphics->Uninstall();
            delete graphics;
            System::SetPrintEnabled(true);
        }

        RecastNavMesh* Mesh() { return static_cast<RecastNavMesh*>(world->navmesh); }

    private:
        // The one way geometry enters the scene: the pivot carries it for the engine and the soup
        // for RawBuild. Adding a shape to the world by another route would leave it out of the
        // plain build and make the two sides unequal.
        void Place(Shape* shape, const Vec3& position)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(position);
            pivot->SetCollisionType(Collision::Scene);
            pivot->SetNavigationMode(true);
            // The shape's own triangles, placed like the pivot.
            Surface* triangles = shape->GetDebugSurface(0);
            for (int t = 0; t < triangles->CountTriangles(); ++t)
            {
                int v[3];
                // Corners are moved by the pivot's matrix because the soup has no transforms of
                // its own. This has to come after SetPosition, or every box would land at the
                // origin.
                for (int k = 0; k < 3; ++k)
                    v[k] = soup.Add(pivot->mat * triangles->GetVertexPosition(triangles->GetTriangleVertex(t, k)));
                soup.triangles.insert(soup.triangles.end(), {v[0], v[1], v[2]});
            }
        }

        void MakeGround()
        {
            Surface* ground = Surface::Create();
            const float step = Extent / float(GroundCells);
            for (int i = 0; i <= GroundCells; ++i)
                for (int j = 0; j <= GroundCells; ++j)
                {
                    const float x = -Extent / 2 + float(i) * step, z = -Extent / 2 + float(j) * step;
                    ground->AddVertex(x, GroundHeight(x, z), z, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
                }
            // A row has one vertex more than it has cells, so the stride is 129. Cell (1, 2)
            // starts at 1 * 129 + 2 = 131, and its other corners are 132, 261 and 260.
            const int n = GroundCells + 1;
            for (int i = 0; i < GroundCells; ++i)
                for (int j = 0; j < GroundCells; ++j)
                {
                    const int v = i * n + j;
                    // The corners go from v along z and then along x, so the cross product of the
                    // edges points up. RawBuild takes its normals in the same sense, and the
                    // opposite winding would make the ground count as unwalkable there.
                    ground->AddTriangle(v, v + 1, v + n + 1);
                    ground->AddTriangle(v, v + n + 1, v + n);
                }
            Shape* shape = Shape::PolyMesh(ground);
            ground->Release();
            Place(shape, Vec3(0, 0, 0));
            shape->Release();
        }

        void MakeBox(const Vec3& position, const Vec3& size)
        {
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, size.x, size.y, size.z);
            Place(shape, position);
            shape->Release();
        }
    };

    // Plain Recast over the same triangles and configuration, tile by tile,
    // into a Detour mesh of the same grid.
    int RawBuild(Scene& scene, dtNavMesh* detour)
    {
        RecastNavMesh* mesh = scene.Mesh();
        const Soup& soup = scene.soup;
        rcContext context(false);
        // Triangles up to two agent radii outside a tile are still rasterised into it, so that
        // erosion and the border see what lies just over the edge.
        const float margin = 2.0f * mesh->agentradius;
        int tiles = 0;
        for (int x = 0; x < mesh->gridcount; ++x)
            for (int z = 0; z < mesh->gridcount; ++z)
            {
                const AABB& box = mesh->GetTile(x, z)->bounds;
                // Tiles lying more than 8 m beyond the ground are passed over before anything is
                // allocated for them.
                if (box.max.x < -Extent / 2 - 8 || box.min.x > Extent / 2 + 8 || box.max.z < -Extent / 2 - 8 ||
                    box.min.z > Extent / 2 + 8)
                    continue;
                // A copy for each tile, so that the engine's own configuration stays untouched.
                // Only the bounds change; width and height are used as they are, so they must
                // already cover the tile and its border on both sides.
                rcConfig config = mesh->config;
                // The border is given in cells and turned into metres here: 5 cells of 0.2 m would
                // widen the tile by 1 m on each side. Only x and z grow, the height range stays
                // that of the tile.
                const float border = float(config.borderSize) * config.cs;
                config.bmin[0] = box.min.x - border;
                config.bmin[1] = box.min.y;
                config.bmin[2] = box.min.z - border;
                config.bmax[0] = box.max.x + border;
                config.bmax[1] = box.max.y;
                config.bmax[2] = box.max.z + border;
                rcHeightfield* solid = rcAllocHeightfield();
                rcCreateHeightfield(&context, *solid, config.width, config.height, config.bmin, config.bmax, config.cs,
                                    config.ch);
                bool any = false;
                // Written as t + 2 < size so that an empty soup ends the loop at once instead of
                // wrapping an unsigned subtraction. Each tile walks the whole soup and rejects
                // triangles by their extent on x and z.
                for (size_t t = 0; t + 2 < soup.triangles.size(); t += 3)
                {
                    const float* v0 = &soup.vertices[size_t(soup.triangles[t]) * 3];
                    const float* v1 = &soup.vertices[size_t(soup.triangles[t + 1]) * 3];
                    const float* v2 = &soup.vertices[size_t(soup.triangles[t + 2]) * 3];
                    if (std::fmin(v0[0], std::fmin(v1[0], v2[0])) - margin > box.max.x ||
                        std::fmax(v0[0], std::fmax(v1[0], v2[0])) + margin < box.min.x ||
                        std::fmin(v0[2], std::fmin(v1[2], v2[2])) - margin > box.max.z ||
                        std::fmax(v0[2], std::fmax(v1[2], v2[2])) + margin < box.min.z)
                        continue;
                    any = true;
                    float e0[3], e1[3], n[3];
                    rcVsub(e0, v1, v0);
                    rcVsub(e1, v2, v0);
                    rcVcross(n, e0, e1);
                    rcVnormalize(n);
                    // The y of the unit normal is the cosine of the slope, so the limit is about
                    // 0.707. A box top gives 1 and is walkable, its sides give 0 and its underside
                    // -1. Those still go into the heightfield with area 0, where they act as
                    // obstacles.
                    const unsigned char area = n[1] > std::cos(45.0f / 180.0f * RC_PI) ? RC_WALKABLE_AREA : 0;
                    rcRasterizeTriangle(&context, v0, v2, v1, area, *solid, 1);
                }
                if (!any)
                {
                    rcFreeHeightField(solid);
                    continue;
                }
                // The filters only rewrite the area marks of spans, and compaction then keeps just
                // the walkable ones, so all three must run before rcBuildCompactHeightfield.
                rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *solid);
                rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *solid);
                rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *solid);
                rcCompactHeightfield* chf = rcAllocCompactHeightfield();
                rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *solid, *chf);
                rcFreeHeightField(solid);
                // Erosion comes before the distance field so that the regions grow over ground
                // where the agent's centre can be. rcBuildRegions in turn reads the distance
                // field, so these three calls cannot be swapped.
                rcErodeWalkableArea(&context, config.walkableRadius, *chf);
                rcBuildDistanceField(&context, *chf);
                rcBuildRegions(&context, *chf, config.borderSize, config.minRegionArea, config.mergeRegionArea);
                rcContourSet* cset = rcAllocContourSet();
                rcBuildContours(&context, *chf, config.maxSimplificationError, config.maxEdgeLen, *cset);
                rcPolyMesh* pmesh = rcAllocPolyMesh();
                rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
                // The chain stops at the first step with no result: without contours there is no
                // polygon mesh to build, and without that no detail mesh. The tile is then left
                // out, but the frees below still run.
                if (cset->nconts > 0 && rcBuildPolyMesh(&context, *cset, config.maxVertsPerPoly, *pmesh) &&
                    rcBuildPolyMeshDetail(&context, *pmesh, *chf, config.detailSampleDist,
                                          config.detailSampleMaxError, *dmesh))
                {
                    // rcBuildPolyMesh leaves the flags at zero, and Detour's default query filter
                    // rejects polygons that have no flag set.
                    for (int i = 0; i < pmesh->npolys; ++i)
                        if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->flags[i] = 1;
                    dtNavMeshCreateParams params;
                    // Zeroing leaves the off-mesh connections, the user id and the layer empty,
                    // none of which is set below.
                    std::memset(&params, 0, sizeof(params));
                    params.verts = pmesh->verts;
                    params.vertCount = pmesh->nverts;
                    params.polys = pmesh->polys;
                    params.polyFlags = pmesh->flags;
                    params.polyAreas = pmesh->areas;
                    params.polyCount = pmesh->npolys;
                    params.nvp = pmesh->nvp;
                    params.detailMeshes = dmesh->meshes;
                    params.detailVerts = dmesh->verts;
                    params.detailVertsCount = dmesh->nverts;
                    params.detailTris = dmesh->tris;
                    params.detailTriCount = dmesh->ntris;
                    params.tileX = x;
                    params.tileY = z;
                    // Copies three floats starting at x, so it relies on x, y and z lying next to
                    // each other. The bounds are those without the border, because rcBuildContours
                    // has already taken the border offset out of the vertices.
                    rcVcopy(params.bmin, &box.min.x);
                    rcVcopy(params.bmax, &box.max.x);
                    params.walkableHeight = mesh->agentheight;
                    params.walkableRadius = mesh->agentradius;
                    params.walkableClimb = mesh->agentclimb;
                    params.cs = config.cs;
                    params.ch = config.ch;
                    params.buildBvTree = true;
                    unsigned char* data = nullptr;
                    int size = 0;
                    if (dtCreateNavMeshData(&params, &data, &size))
                    {
                        // With DT_TILE_FREE_DATA the mesh owns the data and releases it in
                        // dtFreeNavMesh, so it must not be freed here.
                        detour->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr);
                        ++tiles;
                    }
                }
                rcFreeCompactHeightfield(chf);
                rcFreeContourSet(cset);
                rcFreePolyMesh(pmesh);
                rcFreePolyMeshDetail(dmesh);
            }
        return tiles;
    }

    // Tiles that came out empty hold no data and are not counted, which makes the number
    // comparable with what RawBuild returns.
    int CountInstalled(RecastNavMesh* mesh)
    {
        int count = 0;
        for (auto& column : mesh->tiles)
            for (NavTile* tile : column) count += tile->GetDataSize() > 0 ? 1 : 0;
        return count;
    }
}

// The engine's threaded build of every tile; the argument is the thread count.
static void BM_EngineBuild(benchmark::State& state)
{
    Scene scene;
    scene.Mesh()->maxbuildthreads = int(state.range(0));
    for (auto _ : state)
    {
        // Clearing is part of the measured time; without it later iterations would not start from
        // an empty mesh.
        scene.Mesh()->Clear();
        scene.Mesh()->Build();
    }
    state.counters["tiles"] = double(CountInstalled(scene.Mesh()));
}
// Wall time is needed because the CPU time of the main thread would miss the work of other
// threads. It also puts "/real_time" at the end of the name, which the target at the end of the
// file matches.
BENCHMARK(BM_EngineBuild)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every tile built on the calling thread, with the configuration's edge limits.
static void BM_EngineBuildTiles(benchmark::State& state)
{
    Scene scene;
    RecastNavMesh* mesh = scene.Mesh();
    for (auto _ : state)
    {
        mesh->Clear();
        for (int x = 0; x < mesh->gridcount; ++x)
            for (int z = 0; z < mesh->gridcount; ++z)
                mesh->BuildTile(x, z, float(mesh->config.maxEdgeLen), mesh->config.maxSimplificationError);
    }
    state.counters["tiles"] = double(CountInstalled(mesh));
}
BENCHMARK(BM_EngineBuildTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tiles through plain Recast on one thread.
static void BM_RawRecastBuild(benchmark::State& state)
{
    Scene scene;
    int tiles = 0;
    for (auto _ : state)
    {
        // The Detour mesh is created and freed inside the timed loop, so every iteration fills an
        // empty one.
        dtNavMesh* detour = dtAllocNavMesh();
        dtNavMeshParams params;
        std::memset(&params, 0, sizeof(params));
        rcVcopy(params.orig, &scene.Mesh()->bounds.min.x);
        // Origin and tile size are taken from the engine's mesh, so tile (x, z) covers the same
        // square in both.
        params.tileWidth = params.tileHeight = float(scene.Mesh()->tilecells) * scene.Mesh()->cellsize;
        // With 32-bit references, 4096 tiles take 12 bits and 640 polygons, rounded up to 1024,
        // take 10. That leaves 10 for the salt, the fewest dtNavMesh::init accepts, so neither
        // limit can go up to the next power of two alone.
        params.maxTiles = 4096;
        params.maxPolys = 640;
        detour->init(&params);
        tiles = RawBuild(scene, detour);
        dtFreeNavMesh(detour);
    }
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_RawRecastBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// Straight paths between random points of the built mesh.
static void BM_FindPath(benchmark::State& state)
{
    Scene scene;
    scene.Mesh()->Build();
    // Seeded again after the scene has used the generator, so the endpoints do not depend on how
    // many numbers the boxes took.
    Math::SeedRandom(11);
    std::vector<Vec3> points;
    int found = 0, asked = 0;
    for (auto _ : state)
    {
        // The draws and the two height lookups are timed along with the query. An endpoint may
        // fall inside a box, so "found" can be below 1.
        const float x0 = Math::Random(-120.0f, 120.0f), z0 = Math::Random(-120.0f, 120.0f);
        const float x1 = Math::Random(-120.0f, 120.0f), z1 = Math::Random(-120.0f, 120.0f);
        points.clear();
        found += scene.Mesh()->FindPath(Vec3(x0, GroundHeight(x0, z0), z0), Vec3(x1, GroundHeight(x1, z1), z1), points)
                     ? 1
                     : 0;
        ++asked;
    }
    state.counters["paths/s"] = benchmark::Counter(double(asked), benchmark::Counter::kIsRate);
    state.counters["found"] = asked > 0 ? double(found) / double(asked) : 0.0;
}
BENCHMARK(BM_FindPath);

// The threaded path on one thread costs only its own bookkeeping over building
// the same tiles one by one.
ORVANE_BENCH_TARGET("BM_EngineBuild/1/real_time", "BM_EngineBuildTiles/real_time", Orvane::Bench::Target::AtMost, 1.15);
