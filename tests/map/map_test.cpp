#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "core/gcsection.h"
#include "core/system.h"
#include "entities/brush.h"
#include "entities/emitter.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/graphicsservice.h"
#include "scene/entity.h"
#include "scripting/component.h"

using namespace Orvane;

namespace
{
    const std::string VersionTail =
        " not supported.  Update this project in the project manager to get the latest executable, or recompile "
        "your game.";

    std::vector<std::string> ChildNames(Entity* e)
    {
        std::vector<std::string> names;
        for (int i = 0; i < e->CountChildren(); ++i) names.push_back(e->GetChild(i)->GetKeyValue("name"));
        return names;
    }

    void CountHook(Entity*, Object* data) { ++*static_cast<int*>(static_cast<void*>(data)); }
}

// The sample scene of every threshold version: what each record class makes,
// the tree's order and the placement.
TEST_F(MapTest, EachVersionThresholdLoadsTheSampleScene)
{
    for (int version : {3, 16, 17, 21, 28, 35, 42})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        world->Clear();
        PrintCapture capture;
        ASSERT_TRUE(Map::Load(Save(MapWriter::Sample(version))));
        EXPECT_TRUE(capture.Contains("Loading map \"" + scripts.Path() + "/scene.map\"..."));
        Entity* root = Named("root");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetParent(), nullptr);
        EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"C", "B", "A"}));
        EXPECT_EQ(root->mapindex, 0);
        EXPECT_EQ(Named("A")->mapindex, 0);
        EXPECT_EQ(Named("C")->mapindex, 2);
        const Vec3 position = root->GetPosition(true);
        EXPECT_FLOAT_EQ(position.x, 1.0f);
        EXPECT_FLOAT_EQ(position.y, 2.0f);
        EXPECT_FLOAT_EQ(position.z, 3.0f);
        for (const char* name : {"camera", "sun", "spot", "point", "listener", "fire", "flare", "sprite", "decal",
                                 "probe", "bone"})
            EXPECT_NE(Named(name), nullptr) << name;
        EXPECT_EQ(Named("lost"), nullptr);   // the joint's child goes with the joint
        EXPECT_EQ(CountClass(Object::BrushClass), 0);
        // The two identical brushes lie on both sides of the octree's middle.
        EXPECT_EQ(CountClass(Object::ModelClass), 2);
        if (version > 15)
        {
            EXPECT_FLOAT_EQ(world->GetAmbientLight().x, 0.3f);
        }
        EXPECT_EQ(MapErrors(capture), "");
    }
}

TEST_F(MapTest, VersionsOutsideThreeToFortyTwoAreRefused)
{
    for (int version : {2, 43})
    {
        MapWriter::Map map = MapWriter::Sample(42);
        map.version = version;
        PrintCapture capture;
        EXPECT_FALSE(Map::Load(Save(map)));
        EXPECT_TRUE(capture.Contains("Error: Map file version " + std::to_string(version) + VersionTail));
        EXPECT_TRUE(world->entities.empty());
    }
    MapWriter::Map map = MapWriter::Sample(42);
    map.magic = "SCEM";
    PrintCapture capture;
    EXPECT_FALSE(Map::Load(Save(map)));
    EXPECT_TRUE(capture.Contains("Error: Map file identifier not found."));
    EXPECT_FALSE(Map::Load("missing.map"));
    EXPECT_TRUE(capture.Contains("Error: Failed to read file \"" + scripts.Path() + "/missing.map\"."));
}

// Scripts are attached and given their properties before any "Start", which
// runs parents first; the flowgraph connection fires into its target.
TEST_F(MapTest, ScriptsPropertiesStartOrderAndConnections)
{
    MapWriter::Map map = MapWriter::Sample(42, "Scripts/Probe.lua");
    MapWriter::Entity& a = map.entities.front().children.front();
    a.scripts.front().properties.push_back(MapWriter::TextProperty("offset", "1,2"));
    a.scripts.front().properties.push_back(MapWriter::TextProperty("count", "7"));
    a.scripts.front().properties.push_back(MapWriter::TextProperty("flag", "1"));
    a.scripts.front().properties.push_back(MapWriter::TextProperty("undeclared", "x"));
    a.scripts.push_back({"Scripts/Other.lua", {MapWriter::TextProperty("speed", "9")}});
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map)));
    EXPECT_EQ(MapErrors(capture), "");

    Entity* root = Named("root");
    Entity* camera = Named("camera");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(camera, nullptr);
    float previous = 0.0f;
    for (const char* name : {"root", "A", "B", "C"})
    {
        Entity* e = Named(name);
        ASSERT_NE(e->component, nullptr) << name;
        EXPECT_GT(e->GetFloat("order"), previous) << name;   // parents first, then file order
        previous = e->GetFloat("order");
        EXPECT_FLOAT_EQ(e->GetFloat("speedatstart"), 2.5f) << name;
        EXPECT_EQ(e->GetString("label"), "hello");
        EXPECT_EQ(Field(e, "target"), camera);
        Vec4* tint = dynamic_cast<Vec4*>(Field(e, "tint"));
        ASSERT_NE(tint, nullptr);
        EXPECT_FLOAT_EQ(tint->x, 1.0f);
        EXPECT_NEAR(tint->y, 128.0f / 255.0f, 1e-6);
        EXPECT_FLOAT_EQ(tint->z, 0.0f);
        EXPECT_FLOAT_EQ(tint->w, 0.0f);   // the missing component repeats the last one read
    }
    Entity* ea = Named("A");
    Vec3* offset = dynamic_cast<Vec3*>(Field(ea, "offset"));
    ASSERT_NE(offset, nullptr);
    EXPECT_FLOAT_EQ(offset->z, 2.0f);
    EXPECT_FLOAT_EQ(ea->GetFloat("count"), 7.0f);
    EXPECT_TRUE(ea->GetBool("flag"));
    EXPECT_FLOAT_EQ(ea->GetFloat("speed"), 2.5f);   // the second script's properties are dropped
    EXPECT_EQ(ea->GetScript(), scripts.Path() + "/Scripts/Probe.lua");

    Entity* eb = Named("B");
    EXPECT_FLOAT_EQ(eb->GetFloat("received"), 0.0f);
    ea->component->CallOutputs("Fire");
    EXPECT_FLOAT_EQ(eb->GetFloat("received"), 1.0f);
}

TEST_F(MapTest, WithoutLoadScriptsNoScriptIsAttached)
{
    ASSERT_TRUE(Map::Load(Save(MapWriter::Sample(42, "Scripts/Probe.lua")), 0));
    for (const char* name : {"root", "A", "B", "C"}) EXPECT_EQ(Named(name)->component, nullptr) << name;
}

// Two identical static brushes become one model with one surface; a brush
// of another colour gets its own model; a brush with mass, one with a script,
// a trigger and one a script property names stay brushes.
TEST_F(MapTest, StaticBrushesCollapseIntoSharedModels)
{
    MapWriter::Map map;
    map.version = 42;
    auto brush = [&](int id, float x) -> MapWriter::Entity& {
        MapWriter::Entity& b = map.Add(MapWriter::BrushClass, id);
        b.brush = MapWriter::BoxBrush(1, 1, 1);
        b.position = {x, 0.5f, 0.5f};
        b.name = "brush" + std::to_string(id);
        return b;
    };
    // All inside one octree leaf.
    brush(1, 0.1f);
    brush(2, 0.2f).Add(MapWriter::PivotClass, 20).name = "rider";
    MapWriter::Entity& red = brush(3, 0.3f);
    red.color[0][1] = 0.0f;
    brush(4, 0.4f).mass = 1.0f;
    brush(5, 0.5f).collisiontype = 4;
    brush(6, 0.6f).scripts.push_back({"Scripts/Probe.lua", {}});
    brush(7, 0.7f);
    MapWriter::Entity& holder = map.Add(MapWriter::PivotClass, 8);
    holder.name = "holder";
    holder.scripts.push_back({"Scripts/Probe.lua", {MapWriter::NumberProperty("target", 7)}});

    int hooked = 0;
    ASSERT_TRUE(Map::Load(Save(map), CountHook, static_cast<Object*>(static_cast<void*>(&hooked)), Map::LoadScripts, 0));
    std::vector<Model*> models;
    for (Entity* e : world->entities)
        if (e->GetClass() == Object::ModelClass) models.push_back(static_cast<Model*>(e));
    ASSERT_EQ(models.size(), 2u);
    int surfaces = 0;
    for (Model* model : models)
    {
        EXPECT_TRUE(model->collapsedfrombrushes);
        EXPECT_EQ(model->CountSurfaces(), 1);
        surfaces += model->GetSurface(0)->CountTriangles();
    }
    EXPECT_EQ(surfaces, 3 * 12);   // three unit boxes of six quads
    for (const char* gone : {"brush1", "brush2", "brush3"}) EXPECT_EQ(Named(gone), nullptr) << gone;
    for (const char* kept : {"brush4", "brush5", "brush6", "brush7"}) EXPECT_NE(Named(kept), nullptr) << kept;
    Entity* rider = Named("rider");
    ASSERT_NE(rider, nullptr);
    EXPECT_EQ(rider->GetParent(), nullptr);
    EXPECT_FLOAT_EQ(rider->GetPosition(true).x, 0.2f);
    // Hooked: the four brushes that stay, the rider and the holder.
    EXPECT_EQ(hooked, 6);
}

// Also when the load runs inside a deferred-deletion section (a script's load
// from a world update), where the released entity only dies when the section
// ends: it is out of its parent at once.
TEST_F(MapTest, CollisionChildrenGoAndLeaveTheirChildrenToTheParent)
{
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& parent = map.Add(MapWriter::PivotClass, 1);
    parent.name = "parent";
    MapWriter::Entity& shape = parent.Add(MapWriter::PivotClass, 2);
    shape.name = "shape";
    shape.collisionchild = 1;
    shape.Add(MapWriter::PivotClass, 3).name = "inner";
    Save(map);
    for (bool update : {false, true})
    {
        SCOPED_TRACE(update ? "inside an update" : "plain");
        {
            std::optional<GCSection> section;
            if (update) section.emplace();
            ASSERT_TRUE(Map::Load("scene.map"));
            ASSERT_NE(Named("inner"), nullptr);
            EXPECT_EQ(Named("inner")->GetParent(), Named("parent"));
            EXPECT_EQ(ChildNames(Named("parent")), std::vector<std::string>{"inner"});
        }
        EXPECT_EQ(Named("shape"), nullptr);
        world->Clear();
    }
}

namespace
{
    // Counts the reader's questions for a pending device error.
    class ErrorChecks : public GraphicsService
    {
    public:
        ErrorChecks() : previous(GraphicsService::GetCurrent()) { GraphicsService::SetCurrent(this); }
        ~ErrorChecks() override { GraphicsService::SetCurrent(previous); }
        void CheckError() override { ++checks; }
        int checks = 0;

    private:
        GraphicsService* previous;
    };
}

// The reader asks the graphics side for a pending error at its start, before
// the entities and before each entity record, so that a device error left by
// earlier work surfaces before this file's entities are built; on the OpenGL
// driver one pending error is reported once, and the load goes on.
TEST_F(MapTest, TheReaderChecksForPendingDeviceErrors)
{
    MapWriter::Map map;
    MapWriter::Entity& parent = map.Add(MapWriter::PivotClass, 1);
    parent.name = "parent";
    parent.Add(MapWriter::PivotClass, 2).name = "child";
    map.Add(MapWriter::PivotClass, 3).name = "other";
    Save(map);
    {
        ErrorChecks service;
        ASSERT_TRUE(Map::Load("scene.map"));
        EXPECT_EQ(service.checks, 2 + 3);
    }
    world->Clear();
    const bool ignored = System::IgnoreOpenGLErrors;
    System::IgnoreOpenGLErrors = true;
    while (glGetError() != GL_NO_ERROR) {}
    glEnable(0xFFFF);
    PrintCapture capture;
    EXPECT_TRUE(Map::Load("scene.map"));
    System::IgnoreOpenGLErrors = ignored;
    EXPECT_EQ(capture.Errors(), "Error: OpenGL error GL_INVALID_ENUM\n");
    EXPECT_NE(Named("other"), nullptr);
}

TEST_F(MapTest, LoadHookByNameReportsAMissingFunction)
{
    MapWriter::Map map;
    map.version = 42;
    map.Add(MapWriter::PivotClass, 1).name = "one";
    map.Add(MapWriter::PivotClass, 2).name = "two";
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map), "NoSuchHook"));
    int missing = 0;
    for (const std::string& line : capture.lines())
        if (line == "Error: Map load script hook \"NoSuchHook\" not found.") ++missing;
    EXPECT_EQ(missing, 2);
    ASSERT_TRUE(Interpreter::ExecuteString("hooked = 0 function Counter(entity, extra) hooked = hooked + 1 end"));
    ASSERT_TRUE(Map::Load("scene.map", "Counter"));
    Interpreter::GetGlobal("hooked");
    EXPECT_EQ(Interpreter::ToNumber(-1), 2.0f);
    Interpreter::Pop();
    ASSERT_TRUE(Map::Load("scene.map", ""));
}

TEST_F(MapTest, EmitterPayloadIsReadInReverseOrder)
{
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& e = map.Add(MapWriter::EmitterClass, 1);
    e.name = "fire";
    e.emitter.velocity[0] = {1, 2, 3};
    e.emitter.particlecolor[0][0] = 0.25f;
    e.emitter.animationcolumns = 2.9f;
    e.emitter.animationrows = -1.5f;
    ASSERT_TRUE(Map::Load(Save(map)));
    Emitter* emitter = static_cast<Emitter*>(Named("fire"));
    EXPECT_FLOAT_EQ(emitter->GetVelocity(0).x, 1.0f);
    EXPECT_FLOAT_EQ(emitter->GetVelocity(0).z, 3.0f);
    EXPECT_FLOAT_EQ(emitter->GetParticleColor(0).x, 0.25f);
    EXPECT_EQ(emitter->GetAnimationColumns(), 2);
    EXPECT_EQ(emitter->GetAnimationRows(), -1);
}

TEST_F(MapTest, AClassWithoutEntityIsSkippedWithItsChildren)
{
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& odd = map.Add(24, 1);
    odd.Add(MapWriter::PivotClass, 2).name = "orphan";
    map.Add(MapWriter::PivotClass, 3).name = "after";
    MapWriter::Entity& model = map.Add(MapWriter::ModelClass, 4);
    model.modelpath = "Models/box.fbx";
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map)));
    // Classes a record cannot make are passed over without a word.
    EXPECT_EQ(MapErrors(capture), "");
    EXPECT_EQ(Named("orphan"), nullptr);
    EXPECT_NE(Named("after"), nullptr);
    EXPECT_EQ(world->entities.size(), 1u);
}

// A terrain that cannot be made leaves its section unread; the rest loads.
TEST_F(MapTest, TerrainThatCannotBeMadeIsSkipped)
{
    MapWriter::Map map = MapWriter::Sample(42);
    map.terrain.resolution = 100;
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map)));
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_NE(Named("root"), nullptr);
    EXPECT_EQ(MapErrors(capture), "");
}

// In sandbox mode a scene reaches only what any asset may: a script path
// leading out of the game's folder attaches nothing, and a scene outside it
// is not read.
TEST_F(MapTest, SandboxKeepsTheScenesPathsInsideTheGame)
{
    std::string outside = testing::TempDir() + "orvane_mapoutside_XXXXXX";
    ASSERT_NE(mkdtemp(&outside[0]), nullptr);
    std::ofstream(outside + "/Evil.lua") << "function Script:Start() escaped = true end\n";
    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& e = map.Add(MapWriter::PivotClass, 1);
    e.name = "lured";
    e.scripts.push_back({"../" + outside.substr(outside.rfind('/') + 1) + "/Evil.lua", {}});
    const std::string inside = Save(map);
    const std::vector<unsigned char> copy = bytes;
    std::ofstream(outside + "/scene.map", std::ios::binary)
        .write(reinterpret_cast<const char*>(copy.data()), std::streamsize(copy.size()));

    ASSERT_TRUE(Map::Load(inside));   // outside the sandbox the script is reachable
    ASSERT_NE(Named("lured"), nullptr);
    EXPECT_NE(Named("lured")->component, nullptr);
    world->Clear();

    System::SetSandboxMode(true);
    PrintCapture capture;
    const bool loaded = Map::Load(inside);
    const bool outsideloaded = Map::Load(outside + "/scene.map");
    System::SetSandboxMode(false);
    EXPECT_TRUE(loaded);
    ASSERT_NE(Named("lured"), nullptr);
    EXPECT_EQ(Named("lured")->component, nullptr);
    EXPECT_FALSE(outsideloaded);
    EXPECT_TRUE(capture.Contains("Error: Failed to read file \"" + outside + "/scene.map\"."));
    std::filesystem::remove_all(outside);
}

// A reference record makes an instance of its prefab under the record's
// name and placement; the limb records after it place the instance's own
// children.
TEST_F(MapTest, ReferenceRecordsInstancePrefabsAndPlaceTheirLimbs)
{
    MapWriter::Map prefab;
    prefab.version = 42;
    MapWriter::Entity& top = prefab.Add(MapWriter::PivotClass, 1);
    top.name = "top";
    top.Add(MapWriter::PivotClass, 2).name = "inner";
    Save(prefab, "thing.pfb");

    MapWriter::Map map;
    map.version = 42;
    MapWriter::Entity& instance = map.Add(MapWriter::PivotClass, 10);
    instance.reference = true;
    instance.prefabpath = "thing.pfb";
    instance.name = "instance";
    instance.position = {5, 0, 0};
    MapWriter::Entity& limb = instance.Add(MapWriter::PivotClass, 11);
    limb.reference = true;
    limb.position = {0, 3, 0};
    MapWriter::Entity& second = map.Add(MapWriter::PivotClass, 12);
    second.reference = true;
    second.prefabpath = "missing.pfb";
    second.Add(MapWriter::PivotClass, 13).name = "skipped";
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(map)));
    EXPECT_TRUE(capture.Contains("Error: Failed to read file \"" + scripts.Path() + "/missing.pfb\"."));
    EXPECT_EQ(Named("skipped"), nullptr);
    Entity* e = Named("instance");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isprefab);
    ASSERT_NE(e->extras, nullptr);
    EXPECT_EQ(e->extras->prefabpath, "thing.pfb");
    EXPECT_FLOAT_EQ(e->GetPosition(true).x, 5.0f);
    ASSERT_EQ(e->CountChildren(), 1);
    Entity* inner = e->GetChild(0);
    EXPECT_EQ(inner->GetKeyValue("name"), "inner");
    EXPECT_TRUE(inner->isprefab);
    EXPECT_FLOAT_EQ(inner->GetPosition(false).y, 3.0f);
}

// A scene's gravity passes the world's door: one the world's floors hold is
// taken; a stronger one is refused with the world's line, and the world keeps
// the gravity it had. A scene of -1e4 let its bodies through their floors.
TEST_F(MapTest, ASceneGravityTheWorldCannotHoldIsRefused)
{
    for (float gravity : {-500.0f, -1e4f, -3e38f})
    {
        SCOPED_TRACE(testing::Message() << "gravity " << gravity);
        world->Clear();
        world->SetGravity(0, -25, 0);
        MapWriter::Map map = MapWriter::Sample(42);
        map.world.gravity = gravity;
        PrintCapture capture;
        ASSERT_TRUE(Map::Load(Save(map)));
        const bool taken = gravity >= -1000.0f;
        EXPECT_EQ(world->GetGravity(), Vec3(0.0f, taken ? gravity : -25.0f, 0.0f));
        EXPECT_EQ(capture.Contains("Error: World gravity out of range."), !taken);
    }
}
