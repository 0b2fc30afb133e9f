#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/graphicsdoubles.h"
#include "entities/model.h"
#include "filesystem/filesystem.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "terrain/vegetationlayer.h"
#include "terrain/terrainfixture.h"
#include "tools/mapwriter.h"

using namespace Orvane;

namespace
{
    class MapTerrainTest : public TerrainTest
    {
    protected:
        std::string Save(const MapWriter::Map& map)
        {
            const std::vector<unsigned char> bytes = MapWriter::Write(map);
            return WriteFile("terrain.map", std::string(bytes.begin(), bytes.end()));
        }

        static MapWriter::Map WithTerrain(int version)
        {
            MapWriter::Map map;
            map.version = version;
            map.Add(MapWriter::PivotClass, 1).name = "marker";
            MapWriter::Terrain& t = map.terrain;
            t.resolution = 64;
            t.scale = {2, 50, 2};
            t.heights.resize(64 * 64);
            for (size_t i = 0; i < t.heights.size(); ++i) t.heights[i] = uint16_t(i * 16);
            t.layers[1].scale = 6;
            t.layers[2].displacement = 0.5f;
            t.alphamaps[0].assign(64 * 64 * 4, 200);
            return map;
        }
    };
}

// The heights, scale and layers of the file reach the world's terrain.
TEST_F(MapTerrainTest, TheTerrainSectionFillsTheWorldsTerrain)
{
    for (int version : {17, 42})
    {
        SCOPED_TRACE(version);
        world->Clear();
        ASSERT_TRUE(Map::Load(Save(WithTerrain(version))));
        Terrain* terrain = static_cast<Terrain*>(world->terrain);
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->resolution, 64);
        EXPECT_EQ(Sample(terrain, 5, 0), 5 * 16);
        EXPECT_EQ(Sample(terrain, 3, 2), (2 * 64 + 3) * 16);
        EXPECT_FLOAT_EQ(terrain->GetScale().y, version > 17 ? 50.0f : 300.0f);   // 17 has no scale
        EXPECT_FLOAT_EQ(terrain->GetLayerScale(1).x, 6.0f);
        if (version > 35)
        {
            EXPECT_FLOAT_EQ(terrain->GetLayerDisplacement(2), 0.5f);
        }
    }
}

// A world that already has a terrain keeps it: the section is skipped and
// the rest of the file loads.
TEST_F(MapTerrainTest, AWorldWithATerrainSkipsTheSection)
{
    Terrain* own = MakeTerrain(128);
    ASSERT_NE(own, nullptr);
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(WithTerrain(42))));
    EXPECT_EQ(world->terrain, own);
    EXPECT_EQ(own->resolution, 128);
    bool marker = false;
    for (Entity* e : world->entities) marker = marker || e->GetKeyValue("name") == "marker";
    EXPECT_TRUE(marker);
}

// The starter's own scene, written at build time, loads whole.
TEST_F(MapTerrainTest, TheStartersSceneLoads)
{
    PrintCapture capture;
    ASSERT_TRUE(Map::Load("Maps/start.map"));
    EXPECT_EQ(capture.Errors().find("Error: Map"), std::string::npos) << capture.Errors();
    ASSERT_NE(world->terrain, nullptr);
    EXPECT_TRUE(world->GetWaterMode());
    std::vector<std::string> names;
    for (Entity* e : world->entities) names.push_back(e->GetKeyValue("name"));
    for (const char* name : {"camera", "sun", "fire", "arm"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // The four static blocks are one or more shared models, no brushes.
    EXPECT_EQ(std::find(names.begin(), names.end(), "floor"), names.end());
    EXPECT_TRUE(world->brushes.empty());
}

// Records of limbs name the children a model file brought along; a bone limb
// that is not there is reported and skipped with its children.
TEST_F(MapTerrainTest, LimbRecordsFindTheModelsChildren)
{
    Model* arm = Model::Load("Models/arm.mdl");
    ASSERT_NE(arm, nullptr);
    const int children = arm->CountChildren();
    arm->Release();
    ASSERT_GT(children, 0);
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& model = map.Add(MapWriter::ModelClass, 1);
    model.name = "arm";
    model.modelpath = "Models/arm.mdl";
    MapWriter::Entity& limb = model.Add(MapWriter::ModelClass, 2);
    limb.name = "limb";
    limb.limb = 1;
    MapWriter::Entity& holder = map.Add(MapWriter::PivotClass, 3);
    holder.name = "holder";
    MapWriter::Entity& bone = holder.Add(MapWriter::BoneClass, 4);
    bone.limb = 1;
    bone.Add(MapWriter::PivotClass, 5).name = "lost";
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map)));
    int missing = 0;
    for (const std::string& line : capture.lines()) missing += line == "Error: Model limb not found." ? 1 : 0;
    EXPECT_EQ(missing, 1);
    Entity* loaded = nullptr;
    Entity* named = nullptr;
    for (Entity* e : world->entities)
    {
        if (e->GetKeyValue("name") == "arm") loaded = e;
        if (e->GetKeyValue("name") == "limb") named = e;
        EXPECT_NE(e->GetKeyValue("name"), "lost");
    }
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetParent(), loaded);
    EXPECT_EQ(loaded->CountChildren(), children);
}

// Vegetation layers of a version 40 file or newer stand on the terrain; a
// layer whose model does not load is left out with its bit of the stored map;
// the loaded layers keep their own bits.
TEST_F(MapTerrainTest, VegetationLayersAndTheirMapAreRead)
{
    MapWriter::Map map = WithTerrain(42);
    MapWriter::VegetationLayer trees;
    trees.model = "Models/arm.mdl";
    trees.density = 7.0f;
    trees.seed = 12;
    trees.slope[1] = 30.0f;
    MapWriter::VegetationLayer lost;
    lost.model = "Models/none.mdl";
    map.terrain.vegetation = {lost, trees};
    map.terrain.vegetationmap.assign(64 * 64 * 4, 0);
    map.terrain.vegetationmap[(64 * 2 + 3) * 4] = 1;
    map.terrain.vegetationmap[(64 * 50 + 40) * 4] = 2;
    ASSERT_TRUE(Map::Load(Save(map)));
    Terrain* terrain = static_cast<Terrain*>(world->terrain);
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->CountVegetationLayers(), 1);
    VegetationLayer* layer = terrain->GetVegetationLayer(0);
    EXPECT_FLOAT_EQ(layer->GetDensity(), 7.0f);
    EXPECT_EQ(layer->GetSeed(), 12);
    EXPECT_FLOAT_EQ(layer->GetSlopeConstraints().y, 30.0f);
    ASSERT_EQ(terrain->vegetationMapPixels.size(), size_t(64 * 64));
    EXPECT_EQ(terrain->vegetationMapPixels[64 * 50 + 40], 1u);
    EXPECT_EQ(terrain->vegetationMapPixels[64 * 2 + 3], 0u);
    EXPECT_EQ(terrain->vegetationMapPixels[0], 0u);
    // A version 39 file carries no vegetation.
    world->Clear();
    MapWriter::Map older = map;
    older.version = 39;
    ASSERT_TRUE(Map::Load(Save(older)));
    ASSERT_NE(world->terrain, nullptr);
    EXPECT_EQ(static_cast<Terrain*>(world->terrain)->CountVegetationLayers(), 0);
}

// A terrain scale that is no number or lies far past any world never reaches
// the height field or the navigation builder: the load fails with the
// reader's line.
TEST_F(MapTerrainTest, AHostileTerrainScaleIsRefused)
{
    for (float value : HostileCoordinates())
        for (int axis = 0; axis < 3; ++axis)
        {
            SCOPED_TRACE(testing::Message() << value << " on axis " << axis);
            world->Clear();
            MapWriter::Map map = WithTerrain(42);
            MapWriter::Vec3& scale = map.terrain.scale;
            (axis == 0 ? scale.x : axis == 1 ? scale.y : scale.z) = value;
            PrintCapture capture;
            const std::string path = Save(map);
            EXPECT_FALSE(Map::Load(path));
            EXPECT_TRUE(capture.Contains("Error: Map file \"" + FileSystem::RealPath(path) +
                                         "\" has a terrain scale out of range."))
                << capture.Errors();
        }
}
