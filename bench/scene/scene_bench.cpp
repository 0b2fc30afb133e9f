// The scene's per-frame costs, each beside a plain version of the same work
// so that the pair reads as a ratio (BM_X / BM_X_Plain, or the octree walk
// beside a test of every entity), and the heap an entity costs.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <malloc.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/driver.h"
#include "core/gcsection.h"
#include "filesystem/filesystem.h"
#include "math/aabb.h"
#include "math/vec3.h"
#include "scene/entity.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "tests/support/addressbridge.h"
#include "tests/support/octreenodes.h"
#include "tests/support/scriptfolder.h"

using namespace Orvane;

namespace
{
    constexpr int UpdateEntities = 10000;
    constexpr int ScriptedEvery = 10;   // a tenth carry a Lua UpdateWorld
    constexpr int HierarchyChildren = 1000;
    constexpr int MemoryPivots = 100000;

    const char* const MoverScript =
        "function Script:UpdateWorld() self.frames = (self.frames or 0) + 1 end\n";

    // A fresh interpreter working in a temporary folder holding the scripts
    // (its error handler among them, read when the interpreter starts).
    class ScriptScope
    {
    public:
        ScriptScope()
        {
            if (!folder.Enter(std::filesystem::temp_directory_path().string() + "/", "orvane_scenebench")) return;
            folder.Write("Scripts/Mover.lua", MoverScript);
            Object::SetScriptBridge(&bridge);
            Interpreter::Reset();
            ready = true;
        }
        ~ScriptScope()
        {
            Interpreter::Reset();
            Object::SetScriptBridge(nullptr);
            folder.Leave();
        }
        bool Ready() const { return ready; }

    private:
        ScriptFolder folder;
        AddressBridge bridge;
        bool ready = false;
    };

    // The thousand Mover.lua entities share one script class; a bare
    // driver's cache stands in for the game's, so each run starts empty.
    class ClassCacheScope
    {
    public:
        ClassCacheScope()
        {
            cache = new Driver;
            Component::SetDriverSource(&Current);
        }
        ~ClassCacheScope()
        {
            Component::SetDriverSource(nullptr);
            cache->Release();
            cache = nullptr;
        }

    private:
        static inline Driver* cache = nullptr;
        static Driver* Current() { return cache; }
    };

    // A world that is current while it lives.
    struct WorldScope
    {
        World* world = World::Create();
        ~WorldScope()
        {
            world->Release();
            World::SetCurrent(nullptr);
        }
    };

    // ---- World::Update ------------------------------------------------------

    // A current world of UpdateEntities pivots, a tenth of them running
    // Mover.lua, after the first update (which lets the entities without a
    // handler drop out of the update list, as every frame after the first
    // sees them gone).
    struct UpdatedWorld
    {
        ScriptScope scripts;
        ClassCacheScope classes;
        WorldScope scope;
        const char* error = nullptr;

        UpdatedWorld()
        {
            if (!scripts.Ready())
            {
                error = "no temporary folder";
                return;
            }
            int scripted = 0;
            for (int i = 0; i < UpdateEntities; ++i)
            {
                Pivot* pivot = Pivot::Create();
                if (i % ScriptedEvery != 0) continue;
                if (pivot->SetScript("Scripts/Mover.lua")) ++scripted;
            }
            if (scripted != UpdateEntities / ScriptedEvery) error = "scripts did not attach";
            scope.world->Update();
        }
    };

    void BM_WorldUpdate(benchmark::State& state)
    {
        UpdatedWorld updated;
        if (updated.error != nullptr)
        {
            state.SkipWithError(updated.error);
            return;
        }
        World* world = updated.scope.world;
        for (auto _ : state) world->Update();
        state.SetItemsProcessed(state.iterations() * UpdateEntities);
        state.counters["entities"] = UpdateEntities;
        state.counters["in_update_list"] = double(world->updatelist.size());
        state.counters["per_entity"] = benchmark::Counter(
            double(UpdateEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMicrosecond);

    // The Lua calls World::Update makes, made the same way (through the
    // entity, in a deferred-deletion section) without the world's walk:
    // BM_WorldUpdate less this is the engine's own part of the update.
    void BM_WorldUpdate_Calls(benchmark::State& state)
    {
        UpdatedWorld updated;
        if (updated.error != nullptr)
        {
            state.SkipWithError(updated.error);
            return;
        }
        const std::vector<Entity*> handlers(updated.scope.world->updatelist.begin(),
                                            updated.scope.world->updatelist.end());
        for (auto _ : state)
        {
            GCSection section;
            for (Entity* entity : handlers) entity->CallFunction("UpdateWorld", static_cast<Object*>(nullptr));
        }
        state.SetItemsProcessed(state.iterations() * UpdateEntities);
        state.counters["calls"] = double(handlers.size());
        state.counters["per_entity"] = benchmark::Counter(
            double(UpdateEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_WorldUpdate_Calls)->Unit(benchmark::kMicrosecond);

    // The same Lua work without the world: one protected call per scripted
    // entity on a table of its own.
    void BM_WorldUpdate_Plain(benchmark::State& state)
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        luaL_dostring(L, "Script = {}\n"
                         "function Script:UpdateWorld() self.frames = (self.frames or 0) + 1 end\n"
                         "tables = {}\n"
                         "for i = 1, 1000 do tables[i] = setmetatable({}, {__index = Script}) end\n");
        const int count = UpdateEntities / ScriptedEvery;
        lua_getglobal(L, "tables");
        const int tables = lua_gettop(L);
        for (auto _ : state)
        {
            for (int i = 1; i <= count; ++i)
            {
                lua_rawgeti(L, tables, i);
                lua_getfield(L, -1, "UpdateWorld");
                lua_pushvalue(L, -2);
                if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
                lua_pop(L, 1);
            }
        }
        lua_close(L);
        state.SetItemsProcessed(state.iterations() * UpdateEntities);
        state.counters["per_entity"] = benchmark::Counter(
            double(UpdateEntities), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_WorldUpdate_Plain)->Unit(benchmark::kMicrosecond);

    // ---- the octree's visible walk --------------------------------------------

    // A camera that sees a box: a node or an entity is in view when its
    // bounds meet the box. No view-range drop-out (not a perspective camera).
    class BoxCamera : public CameraAccess
    {
    public:
        AABB frustum;
        int64_t visited = 0;

        void CountVisitedNode(Entity*) override { ++visited; }
        bool FrustumIntersects(Entity*, const AABB& box) override { return frustum.IntersectsAABB(box); }
        bool CullsEntity(Entity*, Entity* entity) override { return !frustum.IntersectsAABB(entity->aabb); }
    };

    struct CameraScope
    {
        BoxCamera camera;
        CameraScope() { CameraAccess::Set(&camera); }
        ~CameraScope() { CameraAccess::Set(nullptr); }
    };

    void CountVisible(Entity*, Entity*, void* extra) { ++*static_cast<int64_t*>(extra); }

    // Drawable pivots (a sphere of radius 0.5) spread evenly through the
    // world's volume, or over a ground layer 8 units thick as in a landscape;
    // the camera's box holds about a tenth of them.
    void Populate(World* world, BoxCamera& camera, int count, bool ground)
    {
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
        std::uniform_real_distribution<float> layer(0.5f, 7.5f);
        for (int i = 0; i < count; ++i)
        {
            Pivot* pivot = Pivot::Create();
            pivot->renderablecount = 1;
            pivot->SetPickMode(Entity::SpherePick);
            const float x = spread(random), y = spread(random), z = spread(random);
            pivot->SetPosition(Vec3(x, ground ? layer(random) : y, z), true);
        }
        if (ground)
        {
            const float half = 1000.0f * std::sqrt(0.1f) / 2.0f;
            camera.frustum = AABB(-half, -50.0f, -half, half, 50.0f, half);
        }
        else
        {
            const float half = 1000.0f * std::cbrt(0.1f) / 2.0f;
            camera.frustum = AABB(-half, -half, -half, half, half, half);
        }
        world->UpdateOctree();
    }

    void WalkArguments(benchmark::internal::Benchmark* bench)
    {
        bench->ArgNames({"entities", "ground"});
        for (int ground = 0; ground < 2; ++ground)
            for (int count : {10000, 100000}) bench->Args({count, ground});
    }

    void BM_OctreeVisibleWalk(benchmark::State& state)
    {
        CameraScope cameras;
        WorldScope scope;
        Entity* camera = Pivot::Create();
        Populate(scope.world, cameras.camera, int(state.range(0)), state.range(1) != 0);
        int64_t seen = 0;
        for (auto _ : state)
        {
            seen = 0;
            cameras.camera.visited = 0;
            scope.world->octree->ForEachVisibleEntity(camera, CountVisible, &seen);
            benchmark::DoNotOptimize(seen);
        }
        state.counters["entities"] = double(state.range(0));
        state.counters["visible"] = double(seen);
        state.counters["nodes_visited"] = double(cameras.camera.visited);
        state.counters["nodes"] = double(CountNodes(scope.world->octree));
    }
    BENCHMARK(BM_OctreeVisibleWalk)->Apply(WalkArguments)->Unit(benchmark::kMicrosecond);

    // Every entity of the world tested against the camera, as the walk would
    // be without the tree.
    void BM_OctreeVisibleWalk_Plain(benchmark::State& state)
    {
        CameraScope cameras;
        WorldScope scope;
        Entity* camera = Pivot::Create();
        Populate(scope.world, cameras.camera, int(state.range(0)), state.range(1) != 0);
        CameraAccess* access = CameraAccess::Get();
        int64_t seen = 0;
        for (auto _ : state)
        {
            seen = 0;
            for (Entity* entity : scope.world->entities)
            {
                if (entity->renderablecount <= 0 || entity->Hidden()) continue;
                if (access->CullsEntity(camera, entity)) continue;
                CountVisible(camera, entity, &seen);
            }
            benchmark::DoNotOptimize(seen);
        }
        state.counters["entities"] = double(state.range(0));
        state.counters["visible"] = double(seen);
    }
    BENCHMARK(BM_OctreeVisibleWalk_Plain)->Apply(WalkArguments)->Unit(benchmark::kMicrosecond);

    // ---- SetPosition on a hierarchy --------------------------------------------

    void BM_SetPositionHierarchy(benchmark::State& state)
    {
        WorldScope scope;
        Pivot* root = Pivot::Create();
        for (int i = 0; i < HierarchyChildren; ++i)
        {
            Pivot* child = Pivot::Create(root);
            child->SetPosition(Vec3(float(i % 10), float(i / 10 % 10), float(i / 100)), false);
        }
        scope.world->UpdateOctree();
        float x = 0.0f;
        for (auto _ : state)
        {
            x = x == 0.0f ? 1.0f : 0.0f;
            root->SetPosition(x, 2.0f, 3.0f, true);
        }
        benchmark::DoNotOptimize(root->kids.front()->mat.m[3].x);
        state.SetItemsProcessed(state.iterations() * HierarchyChildren);
    }
    BENCHMARK(BM_SetPositionHierarchy)->Unit(benchmark::kMicrosecond);

    // The arithmetic of the same move: each child's global matrix is its
    // local matrix times the parent's.
    void BM_SetPositionHierarchy_Plain(benchmark::State& state)
    {
        struct Plain
        {
            float local[16];
            float global[16];
        };
        std::vector<Plain> children(HierarchyChildren);
        for (int i = 0; i < HierarchyChildren; ++i)
            for (int k = 0; k < 16; ++k) children[i].local[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 3, 1};
        for (auto _ : state)
        {
            parent[12] = parent[12] == 0.0f ? 1.0f : 0.0f;
            for (Plain& child : children)
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        child.global[r * 4 + c] = child.local[r * 4 + 0] * parent[0 * 4 + c] +
                                                  child.local[r * 4 + 1] * parent[1 * 4 + c] +
                                                  child.local[r * 4 + 2] * parent[2 * 4 + c] +
                                                  child.local[r * 4 + 3] * parent[3 * 4 + c];
            benchmark::DoNotOptimize(children.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * HierarchyChildren);
    }
    BENCHMARK(BM_SetPositionHierarchy_Plain)->Unit(benchmark::kMicrosecond);

    // ---- memory per pivot ---------------------------------------------------

    size_t HeapInUse() { return mallinfo2().uordblks; }

    // Heap taken by 100,000 pivots made into the current world (the world's
    // list entries included), and what World::Clear leaves behind of it.
    void BM_PivotMemory(benchmark::State& state)
    {
        double perpivot = 0.0, settled = 0.0, residue = 0.0;
        for (auto _ : state)
        {
            WorldScope scope;
            const size_t before = HeapInUse();
            for (int i = 0; i < MemoryPivots; ++i) Pivot::Create();
            const size_t made = HeapInUse();
            scope.world->Update();
            scope.world->UpdateOctree();
            const size_t after = HeapInUse();
            scope.world->Clear();
            const size_t cleared = HeapInUse();
            perpivot = (double(made) - double(before)) / MemoryPivots;
            settled = (double(after) - double(before)) / MemoryPivots;
            residue = double(cleared) - double(before);
        }
        state.counters["bytes_per_pivot"] = perpivot;
        state.counters["bytes_per_pivot_settled"] = settled;
        state.counters["clear_residue_bytes"] = residue;
        state.counters["sizeof_pivot"] = double(sizeof(Pivot));
    }
    BENCHMARK(BM_PivotMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The walk at least five times faster than testing every entity, in the
// whole volume and on the ground layer; a move of a root with 1,000 children
// within three times the bare matrix arithmetic; World::Update split into the
// world's own walk (beyond the calls it makes), within 10 ns an entity, and
// what the calls cost beyond the bare Lua work (the script binding's share).
ORVANE_BENCH_TARGET("BM_OctreeVisibleWalk/entities:100000/ground:0", "BM_OctreeVisibleWalk_Plain/entities:100000/ground:0",
                    Orvane::Bench::Target::FasterBy, 5.0);
ORVANE_BENCH_TARGET("BM_OctreeVisibleWalk/entities:100000/ground:1", "BM_OctreeVisibleWalk_Plain/entities:100000/ground:1",
                    Orvane::Bench::Target::FasterBy, 5.0);
ORVANE_BENCH_TARGET("BM_SetPositionHierarchy", "BM_SetPositionHierarchy_Plain", Orvane::Bench::Target::AtMost, 3.0);
ORVANE_BENCH_TARGET("BM_WorldUpdate", "BM_WorldUpdate_Calls", Orvane::Bench::Target::ExcessPerItem, 10.0, double(UpdateEntities));
ORVANE_BENCH_TARGET("BM_WorldUpdate_Calls", "BM_WorldUpdate_Plain", Orvane::Bench::Target::SplitPerItem, 0.0, double(UpdateEntities));
