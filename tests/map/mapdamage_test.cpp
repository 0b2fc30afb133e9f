#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "map/map.h"
#include "map/mapfixture.h"

using namespace Orvane;

namespace
{
    // The scene with something in every section: lightmaps, world settings,
    // scripts with properties and connections, a terrain the world refuses
    // (none can be made here without its shaders) and navigation tiles.
    MapWriter::Map Full()
    {
        MapWriter::Map map = MapWriter::Sample(42, "Scripts/Probe.lua");
        map.world.posteffects = {"Shaders/PostEffects/bloom.lua"};
        map.terrain.resolution = 100;
        map.navigationtiles = 2;
        map.navigation.assign(4, std::vector<unsigned char>());
        return map;
    }
}

// A file cut short anywhere, at a section's start or inside it, prints one
// error, returns false and leaves nothing behind (the sanitizer's leak check
// runs over every cut).
TEST_F(MapTest, AFileCutShortFailsWithAnError)
{
    MapWriter::Layout layout;
    Save(Full(), "full.map", &layout);
    const std::vector<unsigned char> whole = bytes;
    ASSERT_TRUE(Map::Load("full.map"));
    std::vector<size_t> cuts = {0,
                                3,
                                layout.strings,
                                layout.strings + 6,
                                layout.lightmaps,
                                layout.lightmaps + 10,
                                layout.entities,
                                layout.entities + 4,
                                layout.entities + 40,
                                layout.terrain,
                                layout.terrain + 2,
                                layout.navigation,
                                layout.navigation + 3};
    // And every so often through the entity records, where the nesting is.
    for (size_t at = layout.entities + 97; at < layout.terrain; at += 397) cuts.push_back(at);
    for (size_t cut : cuts)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        world->Clear();
        SaveBytes(std::vector<unsigned char>(whole.begin(), whole.begin() + long(cut)), "cut.map");
        PrintCapture capture;
        EXPECT_FALSE(Map::Load("cut.map"));
        EXPECT_NE(MapErrors(capture), "");
    }
}

// Counts and sizes that do not fit the file, or that no scene comes near,
// are refused before anything is allocated for them.
TEST_F(MapTest, DamagedCountsAndSizesAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(MapWriter::Map&)> damage;
    };
    const std::vector<Case> cases = {
        {"string count", [](MapWriter::Map& m) { m.stringcount = 0x7fffffff; }},
        {"negative string count", [](MapWriter::Map& m) { m.stringcount = -5; }},
        {"entity count", [](MapWriter::Map& m) { m.entitycount = 1 << 30; }},
        {"negative entity count", [](MapWriter::Map& m) { m.entitycount = -1; }},
        {"record size", [](MapWriter::Map& m) { m.entities.front().recordsize = 0x7ffffff0; }},
        {"negative record size", [](MapWriter::Map& m) { m.entities.front().recordsize = -8; }},
        {"short record size", [](MapWriter::Map& m) { m.entities.front().recordsize = 20; }},
        {"child count", [](MapWriter::Map& m) { m.entities.front().childcount = 1 << 29; }},
        {"script block size", [](MapWriter::Map& m) { m.entities.front().scriptblocksize = 1 << 30; }},
        {"negative probe size", [](MapWriter::Map& m) {
             for (MapWriter::Entity& e : m.entities)
                 if (e.classid == MapWriter::ProbeClass) e.probesize = -1;
         }},
        {"emitter particles", [](MapWriter::Map& m) {
             for (MapWriter::Entity& e : m.entities)
                 if (e.classid == MapWriter::EmitterClass) e.emitter.particles = 1 << 30;
         }},
        {"brush vertex", [](MapWriter::Map& m) {
             for (MapWriter::Entity& e : m.entities)
                 if (e.classid == MapWriter::BrushClass) e.brush.faces.front().indices.front().vertex = 1000;
         }},
        {"terrain resolution", [](MapWriter::Map& m) { m.terrain.resolution = 8192; }},
        {"physics mode", [](MapWriter::Map& m) { m.entities.front().physicsmode = 9; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->Clear();
        MapWriter::Map map = MapWriter::Sample(42, "Scripts/Probe.lua");
        c.damage(map);
        std::vector<unsigned char> data = MapWriter::Write(map);
        if (std::string(c.name) == "terrain resolution")
        {
            // Claims 8192 a side but carries none of its samples.
            MapWriter::Layout layout;
            map.terrain.resolution = 0;
            data = MapWriter::Write(map, &layout);
            const int32_t resolution = 8192;
            std::memcpy(data.data() + layout.terrain, &resolution, 4);
        }
        SaveBytes(data, "damaged.map");
        PrintCapture capture;
        const bool loaded = Map::Load("damaged.map");
        if (std::string(c.name) == "brush vertex")
        {
            // The face refuses the indices the hull lacks with its own lines.
            EXPECT_NE(capture.Errors(), "");
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(MapErrors(capture), "");
    }
    // Lightmap sizes whose chains cannot fit, one of them past 32 bits.
    for (int32_t size : {65536, 0x40000000, 40000})
    {
        SCOPED_TRACE(size);
        MapWriter::Layout layout;
        std::vector<unsigned char> data = MapWriter::Write(MapWriter::Sample(42), &layout);
        std::memcpy(data.data() + layout.lightmaps, &size, 4);
        SaveBytes(data, "damaged.map");
        PrintCapture capture;
        EXPECT_FALSE(Map::Load("damaged.map"));
        EXPECT_NE(MapErrors(capture), "");
    }
}

TEST_F(MapTest, AStringIndexOutOfRangeStopsTheLoad)
{
    MapWriter::Map map;
    map.version = 42;
    map.Add(MapWriter::PivotClass, 1).name = "named";
    map.stringcount = 0;   // the record names string 0 of an empty table
    PrintCapture capture;
    EXPECT_FALSE(Map::Load(Save(map)));
    EXPECT_TRUE(capture.Contains("Error: String index out of range."));
}

// Nesting deeper than any scene is refused instead of exhausting the stack.
TEST_F(MapTest, DeepNestingIsRefused)
{
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity* e = &map.Add(MapWriter::PivotClass, 1);
    for (int i = 0; i < 400; ++i) e = &e->Add(MapWriter::PivotClass, i + 2);
    PrintCapture capture;
    EXPECT_FALSE(Map::Load(Save(map)));
    EXPECT_TRUE(capture.Contains("Error: Map file \"" + scripts.Path() + "/scene.map\" nests its entities too deeply."));
}

// Records of files before version 10 carry no size: one that makes no
// entity cannot be stepped over.
TEST_F(MapTest, AnOldRecordWithoutEntityStopsTheLoad)
{
    MapWriter::Map map;
    map.version = 9;
    map.Add(MapWriter::ModelClass, 1).modelpath = "Models/missing.mdl";
    map.Add(MapWriter::PivotClass, 2).name = "after";
    PrintCapture capture;
    EXPECT_FALSE(Map::Load(Save(map)));
    EXPECT_NE(capture.Errors(), "");
}
