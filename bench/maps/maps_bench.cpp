// Scene files beside plain code doing the same reading, so each pair reads as
// a ratio:
// - BM_LoadMap / BM_ReadMapBytes: a scene of 10,000 entity records (pivots in
//   groups of a parent and four children, as a level's props are) loaded into
//   a world, against reading the same file through a Stream as the reader
//   does, one 32-bit field at a time (target: at most 3x);
// - BM_LoadPrefab / BM_InstancePrefab: the same prefab loaded 1,000 times
//   (one file read, then the cache), against instancing its template 1,000
//   times directly (target: at most 1.5x: the cache lookup and the path's
//   resolution are the whole difference).
// Both run on the memory driver of the tests: no GPU is involved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/benchtarget.h"
#include "core/asset.h"
#include "core/print.h"
#include "core/stream.h"
#include "filesystem/filesystem.h"
#include "map/map.h"
#include "map/prefab.h"
#include "map/prefabbase.h"
#include "scene/entity.h"
#include "scene/world.h"
#include "tests/graphics/testsurface.h"
#include "tools/mapwriter.h"

using namespace Orvane;
namespace MW = Orvane::MapWriter;

namespace
{
    constexpr int Records = 10000;
    constexpr int PrefabLoads = 1000;

    SurfaceTestDriver* Driver()
    {
        static SurfaceTestDriver* driver = [] {
            // The load messages would drown the report.
            SetPrintEnabled(false);
            return SurfaceTestDriver::Install();
        }();
        return driver;
    }

    std::string Folder()
    {
        const char* home = std::getenv("HOME");
        return home != nullptr ? home : ".";
    }

    // 2,000 parents of four children each, named and spread out.
    const std::string& BigScene()
    {
        static const std::string path = [] {
            MW::Map map;
            map.lightmaps.clear();
            int id = 1;
            for (int group = 0; group < Records / 5; ++group)
            {
                MW::Entity& parent = map.Add(MW::PivotClass, id++);
                parent.name = "group" + std::to_string(group);
                parent.position = {float(group % 50) * 4.0f, 0.0f, float(group / 50) * 4.0f};
                for (int k = 0; k < 4; ++k)
                {
                    MW::Entity& child = parent.Add(MW::PivotClass, id++);
                    child.position = {float(k), 1.0f, 0.0f};
                }
            }
            const std::string file = Folder() + "/big.map";
            MW::Save(map, file);
            return file;
        }();
        return path;
    }

    void BM_LoadMap(benchmark::State& state)
    {
        Driver();
        const std::string& path = BigScene();
        World* world = World::Create();
        World::SetCurrent(world);
        for (auto _ : state)
        {
            if (!Map::Load(path, Asset::LoadQuiet | Map::LoadScripts)) state.SkipWithError("the scene did not load");
            state.PauseTiming();
            if (world->CountEntities() != Records) state.SkipWithError("the scene lost entities");
            world->Clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * Records);
        world->Release();
        World::SetCurrent(nullptr);
    }
    BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

    void BM_ReadMapBytes(benchmark::State& state)
    {
        const std::string& path = BigScene();
        for (auto _ : state)
        {
            Stream* stream = FileSystem::ReadFile(path);
            if (stream == nullptr)
            {
                state.SkipWithError("the scene did not open");
                break;
            }
            const int size = stream->GetSize();
            uint32_t sum = 0;
            for (int at = 0; at + 4 <= size; at += 4) sum += uint32_t(stream->ReadInt());
            benchmark::DoNotOptimize(sum);
            delete stream;
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * Records);
    }
    BENCHMARK(BM_ReadMapBytes)->Unit(benchmark::kMillisecond);

    // A crate of a parent and two children.
    const std::string& CratePrefab()
    {
        static const std::string path = [] {
            MW::Map map;
            MW::Entity& crate = map.Add(MW::PivotClass, 1);
            crate.name = "crate";
            crate.Add(MW::PivotClass, 2).name = "lid";
            crate.Add(MW::PivotClass, 3).name = "latch";
            const std::string file = Folder() + "/crate.pfb";
            MW::Save(map, file);
            return file;
        }();
        return path;
    }

    void ReleaseAll(std::vector<Entity*>& instances)
    {
        for (Entity* e : instances)
            if (e != nullptr) e->Release();
        instances.clear();
    }

    void BM_LoadPrefab(benchmark::State& state)
    {
        Driver();
        const std::string& path = CratePrefab();
        World* world = World::Create();
        World::SetCurrent(world);
        std::vector<Entity*> instances;
        instances.reserve(PrefabLoads);
        for (auto _ : state)
        {
            for (int i = 0; i < PrefabLoads; ++i) instances.push_back(Prefab::Load(path, Prefab::NoStartCall));
            state.PauseTiming();
            if (instances.back() == nullptr) state.SkipWithError("the prefab did not load");
            ReleaseAll(instances);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * PrefabLoads);
        world->Release();
        World::SetCurrent(nullptr);
    }
    BENCHMARK(BM_LoadPrefab)->Unit(benchmark::kMillisecond);

    void BM_InstancePrefab(benchmark::State& state)
    {
        Driver();
        const std::string& path = CratePrefab();
        World* world = World::Create();
        World::SetCurrent(world);
        // One instance keeps the template alive; the loop instances it as the
        // cache would, without the lookup.
        Entity* first = Prefab::Load(path, Prefab::NoStartCall);
        PrefabBase* prefab = first != nullptr ? first->prefab : nullptr;
        if (prefab == nullptr || prefab->root == nullptr) state.SkipWithError("the prefab did not load");
        std::vector<Entity*> instances;
        instances.reserve(PrefabLoads);
        for (auto _ : state)
        {
            if (prefab == nullptr || prefab->root == nullptr) break;
            for (int i = 0; i < PrefabLoads; ++i) instances.push_back(prefab->root->Instance(true, false));
            state.PauseTiming();
            ReleaseAll(instances);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * PrefabLoads);
        if (first != nullptr) first->Release();
        world->Release();
        World::SetCurrent(nullptr);
    }
    BENCHMARK(BM_InstancePrefab)->Unit(benchmark::kMillisecond);
}

ORVANE_BENCH_TARGET("BM_LoadMap", "BM_ReadMapBytes", Orvane::Bench::Target::AtMost, 3.0);
ORVANE_BENCH_TARGET("BM_LoadPrefab", "BM_InstancePrefab", Orvane::Bench::Target::AtMost, 1.5);
