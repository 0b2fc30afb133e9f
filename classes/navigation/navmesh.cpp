#include "navigation/navmesh.h"

#include <algorithm>
#include <thread>

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/system.h"
#include "core/keepalive.h"
#include "math/math.h"
#include "navigation/agent.h"
#include "navigation/navbuildqueue.h"
#include "navigation/navpath.h"
#include "navigation/navtile.h"
#include "physics/charactercontroller.h"
#include "physics/shape.h"
#include "scene/terrainservice.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        NavMesh::Factory factory = nullptr;

        void GatherEntity(Entity* entity, Object* tile)
        {
            NavMesh::AddEntityGeometry(entity, static_cast<NavTile*>(tile));
        }

        int BuildThreadLimit(int configured)
        {
            if (configured > 0) return configured;
            const unsigned cores = std::thread::hardware_concurrency();
            return cores > 0 ? int(cores) : 1;
        }
    }

    // ---- creation -------------------------------------------------------------

    void NavMesh::SetFactory(Factory made) { factory = made; }

    NavMesh::Factory NavMesh::GetFactory() { return factory; }

    NavMesh* NavMesh::Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                             float centerz, float radius, float height, float climb)
    {
        if (factory == nullptr) return nullptr;
        NavMesh* mesh = factory();
        if (mesh == nullptr) return nullptr;
        mesh->world = world;
        mesh->agentradius = radius;
        mesh->agentheight = height;
        mesh->agentclimb = climb;
        // Only the x size sets the grid: the box is a cube.
        mesh->tilecells = TileCells(sizex);
        // The library counts a span's clearance in a byte and a span's
        // height in 13 bits: the cells' height grows with the tile, so that
        // the cube's height is always 8192 cells and an agent stays below 255.
        mesh->cellheight = float(0.125 * double(mesh->tilecells) / 128.0);
        mesh->MakeGrid(float(double(GridCount) * 0.125 * double(mesh->tilecells)), Vec3(centerx, centery, centerz));
        mesh->InitializeLibrary();
        return mesh;
    }

    int NavMesh::TileCells(float size)
    {
        const double wanted = double(size) / 1024.0 * 128.0;
        if (wanted > double(MaxTileCells))
        {
            // Memory would grow with the square of the world.
            System::Print("Error: World size " + NumberToString(double(size)) +
                          " is too large for navigation; the navigation mesh covers the middle " +
                          NumberToString(double(GridCount) * double(CellSize) * double(MaxTileCells)) + " units.");
            return MaxTileCells;
        }
        // No number, or a world too small for the library's tiles.
        if (!(wanted >= double(MinTileCells))) return MinTileCells;
        return int(wanted);
    }

    void NavMesh::MakeGrid(float size, const Vec3& center)
    {
        bounds = AABB(center - Vec3(size / 2.0f), center + Vec3(size / 2.0f));
        bounds.Update();
        tiles.assign(size_t(gridcount), std::vector<NavTile*>(size_t(gridcount), nullptr));
        for (int x = 0; x < gridcount; ++x)
        {
            for (int z = 0; z < gridcount; ++z)
            {
                NavTile* tile = CreateTile();
                tile->owner = this;
                tile->gridx = x;
                tile->gridz = z;
                tile->bounds.min = Vec3(bounds.min.x + float(x) / float(gridcount) * size, bounds.min.y,
                                        bounds.min.z + float(z) / float(gridcount) * size);
                tile->bounds.max = Vec3(bounds.min.x + float(x + 1) / float(gridcount) * size, bounds.max.y,
                                        bounds.min.z + float(z + 1) / float(gridcount) * size);
                tile->bounds.Update();
                tiles[size_t(x)][size_t(z)] = tile;
            }
        }
    }

    NavMesh::~NavMesh() { Shutdown(); }

    void NavMesh::SleepCharacters()
    {
        if (world == nullptr) return;
        std::list<Object*>& listed = world->charactercontrollers;
        const std::vector<Object*> controllers(listed.begin(), listed.end());
        for (Object* object : controllers)
        {
            // Their scripts and actors run here and may release any of them:
            // a controller that went has left the world's list.
            if (std::find(listed.begin(), listed.end(), object) == listed.end()) continue;
            CharacterController* controller = static_cast<CharacterController*>(object);
            Entity* entity = controller->entity;
            if (entity == nullptr || entity->physicsmode != Entity::CharacterPhysics) continue;
            // A world being destroyed has let its entities go already: its
            // mesh no longer calls their scripts.
            if (entity->world != world) continue;
            controller->Stop();
            controller->Sleep();
        }
    }

    void NavMesh::Close()
    {
        // Sleeping characters hold no agent: the next walk wakes them on the
        // world's new mesh. No new agent may join this one meanwhile.
        closing = true;
        if (world == nullptr) return;
        // Their sleep scripts may let the world go: it stands until the walk
        // over its lists is done, and the mesh, whose deletion may wait for
        // the end of a load, never reads them again.
        World* owner = world;
        KeepAlive hold(owner);
        SleepCharacters();
        // Entities remember the tiles they were built into.
        for (Entity* entity : owner->entities)
        {
            std::vector<NavTile*>& known = entity->navtiles;
            known.erase(std::remove_if(known.begin(), known.end(), [this](NavTile* tile) { return tile->owner == this; }),
                        known.end());
        }
        world = nullptr;
    }

    void NavMesh::Shutdown()
    {
        Close();
        // Agents owned elsewhere outlive the crowd harmlessly: they leave it
        // now and do nothing afterwards.
        while (!agents.empty()) agents.front()->Detach();
        for (NavPath* path : paths) path->owner = nullptr;
        paths.clear();
        // Every build ends before any tile goes; queued tiles go too.
        for (std::vector<NavTile*>& column : tiles)
            for (NavTile* tile : column)
                if (tile != nullptr) tile->WaitForBuild();
        rebuildqueue.clear();
        building.clear();
        for (std::vector<NavTile*>& column : tiles)
            for (NavTile*& tile : column)
            {
                if (tile != nullptr) tile->Release();
                tile = nullptr;
            }
        tiles.clear();
    }

    std::string NavMesh::GetClassName() { return "NavMesh"; }

    bool NavMesh::Valid() { return true; }

    NavTile* NavMesh::GetTile(int x, int z)
    {
        if (x < 0 || z < 0 || x >= int(tiles.size()) || z >= int(tiles[size_t(x)].size())) return nullptr;
        return tiles[size_t(x)][size_t(z)];
    }

    AABB NavMesh::Widen(const AABB& box) const
    {
        AABB widened = box;
        const float margin = 2.0f * agentradius;
        widened.min.x -= margin;
        widened.min.z -= margin;
        widened.max.x += margin;
        widened.max.z += margin;
        widened.Update();
        return widened;
    }

    // ---- geometry -------------------------------------------------------------

    namespace
    {
        // The entity's geometry went into the tile: a later change of the
        // entity rebuilds it.
        void Remember(Entity* entity, NavTile* tile)
        {
            for (NavTile* known : entity->navtiles)
                if (known == tile) return;
            entity->navtiles.push_back(tile);
        }

        // False when there is nothing to gather.
        bool AddTriangles(NavTile* tile, std::shared_ptr<const ShapeGeometry> triangles, const Mat4& matrix)
        {
            if (triangles == nullptr || triangles->CountTriangles() == 0) return false;
            tile->AddGeometry(std::move(triangles), matrix);
            return true;
        }
    }

    void NavMesh::AddEntityGeometry(Entity* entity, NavTile* tile)
    {
        if (!entity->navigationmode) return;
        const AABB box = tile->owner->Widen(tile->bounds);
        // The octree answers by node: an entity beside the tile adds nothing.
        const bool near = entity->aabb.IntersectsAABB(box, 0.0f);
        if (near && entity->GetClass() == TerrainPatchClass)
        {
            // Made for this tile alone: the tile holds its only reference.
            if (AddTriangles(tile, TerrainService::GetCurrent()->BuildPatchTriangles(entity, box), Mat4()))
                Remember(entity, tile);
        }
        // A vegetation layer is its instances, which the tile gathers from
        // the terrain; the layer's own matrix places none of them.
        else if (near && entity->GetClass() != VegetationLayerClass)
        {
            // The terrain's patches supply their own ground when terrain
            // exists; a heightfield shape would be the same ground again.
            // The shape's triangles are those of its debug surface 0, as plain
            // data that a world without a graphics driver has as well.
            Shape* shape = entity->body != nullptr ? entity->shape : nullptr;
            if (shape != nullptr && shape->kind != Shape::HeightfieldKind &&
                AddTriangles(tile, shape->GetTriangles(), entity->mat))
                Remember(entity, tile);
        }
        for (Entity* child : entity->kids) AddEntityGeometry(child, tile);
    }

    void NavMesh::AddVegetationGeometry(NavTile* tile, const AABB& box)
    {
        std::vector<TerrainService::VegetationObstacles> found;
        TerrainService::GetCurrent()->GatherVegetationObstacles(world->terrain, box, found);
        for (TerrainService::VegetationObstacles& layer : found)
        {
            for (const Mat4& matrix : layer.matrices) tile->AddGeometry(layer.triangles, matrix);
        }
    }

    bool NavMesh::Gather(NavTile* tile)
    {
        if (world == nullptr) return false;
        const AABB box = Widen(tile->bounds);
        world->ForEachEntityInAABBDo(box, &GatherEntity, tile);
        // Every build gathers the trees, so a rebuilt tile keeps them.
        if (world->terrain != nullptr) AddVegetationGeometry(tile, box);
        return !tile->geometry.empty();
    }

    // ---- building -------------------------------------------------------------

    int NavMesh::Prepare(NavTile* tile)
    {
        tile->WaitForBuild();
        tile->ReleaseGeometry();
        // Most tiles hold nothing: they are not worth a heightfield.
        if (!Gather(tile)) return 0;
        std::list<NavGeom> gathered;
        gathered.swap(tile->geometry);
        const bool ready = tile->Initialize();
        tile->geometry.swap(gathered);
        return ready ? 1 : -1;
    }

    bool NavMesh::BuildTile(int x, int z, float maxedgelength, float maxedgeerror)
    {
        NavTile* tile = GetTile(x, z);
        if (tile == nullptr) return false;
        // Built from the geometry as it stands: a rebuild queued before
        // would make the same tile again, later.
        Unqueue(tile);
        const int prepared = Prepare(tile);
        if (prepared < 0)
        {
            tile->Clear();
            return false;
        }
        if (prepared > 0)
        {
            // INT_MAX passed on as a float rounds up past int's range.
            tile->SetEdgeLimits(Math::SaturatedInt(maxedgelength), maxedgeerror);
            tile->Build();
        }
        else
        {
            tile->Clear();
        }
        tile->Finalize();
        return true;
    }

    void NavMesh::Clear()
    {
        // Emptied from inside Build's progress: its queued builds end first;
        // Build installs them afterwards as empty tiles.
        if (buildqueue != nullptr) buildqueue->Drain();
        for (std::vector<NavTile*>& column : tiles)
            for (NavTile* tile : column)
            {
                tile->WaitForBuild();
                tile->Clear();
                tile->Finalize();
            }
        building.clear();
    }

    bool NavMesh::StartTile(NavTile* tile)
    {
        const int prepared = Prepare(tile);
        if (prepared <= 0)
        {
            tile->Clear();
            tile->Finalize();
            return prepared == 0;
        }
        Launch(tile);
        return true;
    }

    void NavMesh::Unqueue(NavTile* tile)
    {
        if (!tile->queued) return;
        rebuildqueue.remove(tile);
        tile->queued = false;
        tile->queuestate = 0;
    }

    void NavMesh::Launch(NavTile* tile)
    {
        if (tile->StartBuild())
        {
            tile->dueupdate = updates + InstallDelay;
            building.push_back(tile);
            return;
        }
        // No thread to be had: build here.
        tile->Build();
        tile->Finalize();
    }

    void NavMesh::InstallFinished(NavTile* tile)
    {
        tile->WaitForBuild();
        tile->Finalize();
    }

    bool NavMesh::Build(int (*progress)(float))
    {
        building.clear();
        NavBuildQueue queue(BuildThreadLimit(maxbuildthreads));
        buildqueue = &queue;
        // Each thread has a second tile waiting, so that it goes on without
        // waiting for the main thread; more would only hold memory.
        const int backlog = 2 * queue.Threads();
        for (int x = 0; x < gridcount; ++x)
        {
            for (int z = 0; z < gridcount; ++z)
            {
                // The tile is gathered while earlier ones build.
                NavTile* tile = tiles[size_t(x)][size_t(z)];
                const int prepared = Prepare(tile);
                if (prepared <= 0)
                {
                    tile->Clear();
                    tile->Finalize();
                }
                else if (backlog == 0)
                {
                    // No thread to be had: build here.
                    tile->Build();
                    tile->Finalize();
                }
                else
                {
                    while (queue.Outstanding() >= backlog)
                    {
                        NavTile* built = queue.Take(true);
                        if (built != nullptr) built->Finalize();
                    }
                    queue.Push(tile);
                }
                // Tiles that are done make way early, so that their memory goes.
                while (NavTile* built = queue.Take(false)) built->Finalize();
                if (progress != nullptr && progress(float(x * gridcount + z) / float(gridcount * gridcount)) == 0)
                {
                    // The started builds end before their tiles are emptied.
                    std::vector<NavTile*> dropped;
                    queue.Cancel(dropped);
                    buildqueue = nullptr;
                    Clear();
                    return false;
                }
            }
        }
        while (NavTile* built = queue.Take(true)) built->Finalize();
        buildqueue = nullptr;
        return true;
    }

    void NavMesh::Invalidate(const AABB& box)
    {
        const AABB widened = Widen(box);
        for (std::vector<NavTile*>& column : tiles)
            for (NavTile* tile : column)
                if (!tile->queued && tile->bounds.IntersectsAABB(widened, 0.0f)) tile->Invalidate();
    }

    bool NavMesh::Update()
    {
        ++updates;
        bool worked = false;
        for (auto it = rebuildqueue.begin(); it != rebuildqueue.end(); ++it)
        {
            NavTile* tile = *it;
            // Queued again while building: it waits for that build first.
            if (tile->buildthread != nullptr) continue;
            tile->queued = false;
            tile->queuestate = 0;
            rebuildqueue.erase(it);
            StartTile(tile);
            worked = true;
            break;
        }
        // A rebuild joins the mesh at the update it is due, waited for if its
        // thread is not done yet, never earlier: the walks after it are the
        // same whatever the machine's speed, in every run of the game.
        while (NavTile* tile = NextDue())
        {
            building.remove(tile);
            InstallFinished(tile);
            worked = true;
        }
        return worked;
    }

    NavTile* NavMesh::NextDue()
    {
        for (NavTile* tile : building)
        {
            if (tile->buildthread == nullptr) Debug::Error("Navtile has no thread");
            if (tile->dueupdate <= updates) return tile;
        }
        return nullptr;
    }

    bool NavMesh::IsReady()
    {
        for (NavTile* tile : building)
            if (tile->buildthread != nullptr) return false;
        return true;
    }

    // ---- the crowd ------------------------------------------------------------

    void NavMesh::UpdateCrowd(float delta) { StepCrowd(delta); }
}
