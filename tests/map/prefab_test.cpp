#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/asset.h"
#include "core/bank.h"
#include "core/bankstream.h"
#include "core/gcsection.h"
#include "core/system.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "drivers/bullet/bulletsimulation.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "map/prefab.h"
#include "map/prefabbase.h"
#include "map/referencebudget.h"
#include "scene/entity.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    int CountLines(const PrintCapture& capture, const std::string& line)
    {
        const auto& lines = capture.lines();
        return int(std::count(lines.begin(), lines.end(), line));
    }

    // A pivot holding count references to the prefab at path.
    MapWriter::Map FanOut(const std::string& path, int count)
    {
        MapWriter::Map map;
        MapWriter::Entity& holder = map.Add(MapWriter::PivotClass, 1);
        holder.name = "holder";
        for (int i = 0; i < count; ++i)
        {
            MapWriter::Entity& instance = holder.Add(MapWriter::PivotClass, 2 + i);
            instance.reference = true;
            instance.prefabpath = path;
        }
        return map;
    }

    int CountTree(Entity* e)
    {
        int count = 1;
        for (Entity* child : e->kids) count += CountTree(child);
        return count;
    }

    // Puts the reference budget back however a test ends.
    struct BudgetLimit
    {
        explicit BudgetLimit(int64_t limit) { ReferenceBudget::SetLimit(limit); }
        ~BudgetLimit() { ReferenceBudget::SetLimit(0); }
    };

    MapWriter::Map TwoPivots()
    {
        MapWriter::Map map;
        map.Add(MapWriter::PivotClass, 1).name = "first";
        MapWriter::Entity& second = map.Add(MapWriter::PivotClass, 2);
        second.name = "second";
        second.Add(MapWriter::PivotClass, 3).name = "child";
        return map;
    }
}

// The cache holds a prefab while an instance lives: letter case aside, the
// file is read once; the template goes with the last instance and the next
// load reads the file again. Only the last top-level record is the template.
TEST_F(MapTest, PrefabsAreReadOncePerLivingInstance)
{
    Save(TwoPivots(), "Thing.pfb");
    const std::string loading = "Loading prefab \"" + scripts.Path() + "/Thing.pfb\"...";
    PrintCapture capture;
    Entity* a = Prefab::Load("Thing.pfb", Prefab::NoStartCall);
    Entity* b = Prefab::Load("thing.PFB", Prefab::NoStartCall);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(CountLines(capture, loading), 1);
    EXPECT_EQ(a->prefab, b->prefab);
    EXPECT_EQ(a->prefab->path, scripts.Path() + "/Thing.pfb");
    EXPECT_EQ(a->prefab->GetRefCount(), 2);
    EXPECT_EQ(a->GetKeyValue("name"), "second");
    ASSERT_EQ(a->CountChildren(), 1);
    EXPECT_TRUE(a->isprefab && a->GetChild(0)->isprefab);
    EXPECT_EQ(a->world, world);
    a->Release();
    b->Release();
    EXPECT_TRUE(capture.Contains("Deleting prefab \"" + scripts.Path() + "/Thing.pfb\""));
    Entity* c = Prefab::Load("Thing.pfb", Prefab::NoStartCall);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CountLines(capture, loading), 2);
    c->Release();
}

// Unmanaged loads neither use nor fill the cache; a file that cannot be read
// gives null with both lines, with or without CreateNew.
TEST_F(MapTest, UnmanagedAndFailedPrefabLoads)
{
    Save(TwoPivots(), "thing.pfb");
    PrintCapture capture;
    Entity* kept = Prefab::Load("thing.pfb", Prefab::NoStartCall);
    Entity* fresh = Prefab::Load("thing.pfb", Prefab::NoStartCall | Asset::Unmanaged);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->prefab, kept->prefab);
    EXPECT_EQ(CountLines(capture, "Loading prefab \"" + scripts.Path() + "/thing.pfb\"..."), 2);
    fresh->Release();
    kept->Release();
    for (int flags : {0, int(Asset::CreateNew)})
    {
        PrintCapture failed;
        EXPECT_EQ(Prefab::Load("none.pfb", flags), nullptr);
        EXPECT_TRUE(failed.Contains("Error: Failed to read file \"" + scripts.Path() + "/none.pfb\"."));
        EXPECT_TRUE(failed.Contains("Error: Failed to load prefab \"" + scripts.Path() + "/none.pfb\"."));
    }
    EXPECT_EQ(Prefab::Load("", 0), nullptr);
}

// A prefab that names itself, or one that names another naming it back, is
// refused where the loop closes; the rest of the prefab loads.
TEST_F(MapTest, PrefabLoopsAreRefused)
{
    Save(MapWriter::ReferenceSample("self.pfb"), "self.pfb");
    Save(MapWriter::ReferenceSample("pong.pfb"), "ping.pfb");
    Save(MapWriter::ReferenceSample("ping.pfb"), "pong.pfb");
    PrintCapture capture;
    Entity* self = Prefab::Load("self.pfb", Prefab::NoStartCall);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->CountChildren(), 0);
    EXPECT_TRUE(capture.Contains("Error: Prefab \"" + scripts.Path() + "/self.pfb\" references itself."));
    Entity* ping = Prefab::Load("ping.pfb", Prefab::NoStartCall);
    ASSERT_NE(ping, nullptr);
    ASSERT_EQ(ping->CountChildren(), 1);
    EXPECT_EQ(ping->GetChild(0)->CountChildren(), 0);
    EXPECT_TRUE(capture.Contains("Error: Prefab \"" + scripts.Path() + "/ping.pfb\" references itself."));
    self->Release();
    ping->Release();
}

// A stream read as a whole scene: the world sections apply and the last
// top-level entity comes back; a refused file gives null.
TEST_F(MapTest, PrefabStreamsReadWholeScenes)
{
    MapWriter::Map map = TwoPivots();
    map.world.ambient[0] = 0.5f;
    const std::vector<unsigned char> data = MapWriter::Write(map);
    Bank* bank = Bank::Create(int(data.size()));
    bank->PokeMem(0, data.data(), int(data.size()));
    BankStream* stream = BankStream::Create(bank, true);
    Entity* last = Prefab::LoadStream(stream, Map::LoadScripts);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetKeyValue("name"), "second");
    EXPECT_FLOAT_EQ(world->GetAmbientLight().x, 0.5f);
    stream->Release();
    Bank* junk = Bank::Create(8);
    BankStream* refused = BankStream::Create(junk, true);
    PrintCapture capture;
    EXPECT_EQ(Prefab::LoadStream(refused, 0), nullptr);
    EXPECT_TRUE(capture.Contains("Error: Map file identifier not found."));
    refused->Release();
}

// Prefabs that name the next one several times multiply: six references a
// level over four levels make 1555 entities from files of a few hundred
// bytes. One load may make only so many through references; past that the
// load fails with one line, naming the prefab that did not fit, and frees
// everything it made, templates included. The real limit is a million, so
// the cases lower it.
TEST_F(MapTest, ReferencesStopAtTheLoadsBudget)
{
    EXPECT_EQ(ReferenceBudget::MaxEntities, 1000000);
    MapWriter::Map leaf;
    leaf.Add(MapWriter::PivotClass, 1).name = "leaf";
    Save(leaf, "p0.pfb");
    for (int level = 1; level <= 4; ++level)
        Save(FanOut("p" + std::to_string(level - 1) + ".pfb", 6), "p" + std::to_string(level) + ".pfb");
    MapWriter::Map scene = FanOut("p4.pfb", 3);
    scene.Add(MapWriter::PivotClass, 100).name = "keeper";
    Save(scene, "scene.map");

    struct Case
    {
        const char* file;
        int64_t limit;     // 0: the real one
        const char* refused;   // the prefab past the limit, or none
    };
    // Reading p4 charges 6 + 42 + 258 before its first instance of p3 (259
    // entities), and 306 + 6 * 259 in all.
    const Case cases[] = {
        {"p4.pfb", 0, nullptr},
        {"p4.pfb", 306 + 6 * 259, nullptr},
        {"p4.pfb", 500, "p3.pfb"},
        {"scene.map", 0, nullptr},
        {"scene.map", 2000, "p4.pfb"},
    };
    const int before = int(world->entities.size());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " within " + std::to_string(c.limit));
        BudgetLimit limit(c.limit);
        PrintCapture capture;
        const bool scenefile = std::string(c.file) == "scene.map";
        Entity* instance = nullptr;
        const bool loaded = scenefile ? Map::Load(c.file, Map::LoadScripts)
                                      : (instance = Prefab::Load(c.file, Prefab::NoStartCall)) != nullptr;
        const std::string refusal = c.refused == nullptr ? std::string()
                                                         : "Error: Prefab \"" + scripts.Path() + "/" + c.refused +
                                                               "\" would pass the limit of " + std::to_string(c.limit) +
                                                               " entities that one load may make through prefab references.";
        if (c.refused == nullptr)
        {
            EXPECT_TRUE(loaded) << capture.Errors();
            // The scene: its holder, three instances and the keeper.
            const int made = scenefile ? 2 + 3 * 1555 : 1555;
            EXPECT_EQ(int(world->entities.size()), before + made);
            if (instance != nullptr)
            {
                EXPECT_EQ(CountTree(instance), 1555);
            }
            world->Clear();
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(capture.Errors(), refusal + "\n");
        EXPECT_EQ(int(world->entities.size()), before);
        EXPECT_EQ(Named("keeper"), nullptr);
        for (int level = 0; level <= 4; ++level)
            EXPECT_EQ(TestGLDriver()->FindAsset(Asset::MakeKey("p" + std::to_string(level) + ".pfb", 0), 0), nullptr)
                << level;
    }
}

namespace
{
    // Files prefix0.pfb ... whose one top-level record is a reference to the
    // next; the last holds a pivot named "leaf".
    MapWriter::Map ChainLink(const std::string& next)
    {
        MapWriter::Map map;
        MapWriter::Entity& link = map.Add(MapWriter::PivotClass, 1);
        link.name = next.empty() ? "leaf" : "link";
        link.reference = !next.empty();
        link.prefabpath = next;
        return map;
    }
}

// Each file of a chain names the next, so reading it nests as deep as the
// chain is long: the nesting of one load counts across its files, and a load
// that passes Map::MaxDepth stops with one line naming the prefab where it
// did, freeing everything it made.
TEST_F(MapTest, PrefabChainsStopAtTheLoadsDepth)
{
    EXPECT_EQ(Map::MaxDepth, 256);
    const int longchain = 4000;
    auto link = [](const std::string& prefix, int i) { return prefix + std::to_string(i) + ".pfb"; };
    for (int i = 0; i < longchain; ++i) Save(ChainLink(i + 1 < longchain ? link("c", i + 1) : ""), link("c", i));
    // Exactly as deep as one load may nest.
    for (int i = 0; i < Map::MaxDepth; ++i)
        Save(ChainLink(i + 1 < Map::MaxDepth ? link("s", i + 1) : ""), link("s", i));
    MapWriter::Map scene = ChainLink(link("c", 0));
    scene.Add(MapWriter::PivotClass, 2).name = "keeper";
    Save(scene, "scene.map");

    Entity* whole = Prefab::Load(link("s", 0), Prefab::NoStartCall);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetKeyValue("name"), "link");
    whole->Release();

    struct Case
    {
        bool scenefile;
        int refused;   // the link where the load passes the limit
    };
    // The scene's own record is one level more than the chain's first.
    const Case cases[] = {{false, Map::MaxDepth}, {true, Map::MaxDepth - 1}};
    const size_t before = world->entities.size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scenefile ? "scene" : "prefab");
        PrintCapture capture;
        const bool loaded = c.scenefile ? Map::Load("scene.map", Map::LoadScripts)
                                        : Prefab::Load(link("c", 0), Prefab::NoStartCall) != nullptr;
        EXPECT_FALSE(loaded);
        EXPECT_EQ(capture.Errors(), "Error: Prefab \"" + scripts.Path() + "/" + link("c", c.refused) +
                                        "\" would pass the limit of 256 entity records that one load may nest "
                                        "through prefab references.\n");
        EXPECT_EQ(world->entities.size(), before);
        for (int i = 0; i <= c.refused; ++i)
            ASSERT_EQ(TestGLDriver()->FindAsset(Asset::MakeKey(link("c", i), 0), 0), nullptr) << i;
    }
}

// A scene that names a missing or damaged prefab many times reads it once and
// reports it once per load; the rest of the scene loads.
TEST_F(MapTest, AFailedPrefabIsReadAndReportedOncePerLoad)
{
    std::vector<unsigned char> damaged = MapWriter::Write(TwoPivots());
    damaged.resize(damaged.size() / 2);
    SaveBytes(damaged, "damaged.pfb");
    for (const char* name : {"missing.pfb", "damaged.pfb"})
    {
        SCOPED_TRACE(name);
        const std::string path = scripts.Path() + "/" + name;
        MapWriter::Map scene = FanOut(name, 500);
        scene.Add(MapWriter::PivotClass, 1000).name = "keeper";
        Save(scene, "scene.map");
        for (int load = 0; load < 2; ++load)
        {
            PrintCapture capture;
            EXPECT_TRUE(Map::Load("scene.map", Map::LoadScripts));
            EXPECT_NE(Named("keeper"), nullptr);
            EXPECT_EQ(CountLines(capture, "Loading prefab \"" + path + "\"..."), 1);
            EXPECT_EQ(CountLines(capture, "Error: Failed to load prefab \"" + path + "\"."), 1);
            // The reader's own line and the loader's.
            const std::string errors = capture.Errors();
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
            world->Clear();
        }
    }
}

namespace
{
    // Prefab::Load for a script, without the script API: true when it made
    // an instance, which it releases again.
    int LoadPrefab(lua_State* L)
    {
        Entity* instance = Prefab::Load(lua_tostring(L, 1), Prefab::NoStartCall);
        lua_pushboolean(L, instance != nullptr);
        if (instance != nullptr) instance->Release();
        return 1;
    }
}

// A scene's "Start" scripts run after its read: a prefab they load is a load
// of its own, read and reported even when a reference of the scene failed on
// the same file.
TEST_F(MapTest, StartScriptsLoadPrefabsOutsideTheScenesRead)
{
    lua_register(Interpreter::GetState(), "LoadPrefab", LoadPrefab);
    scripts.Write("Scripts/Loader.lua", "function Script:Start() loaded = LoadPrefab('missing.pfb') end\n");
    MapWriter::Map scene = FanOut("missing.pfb", 2);
    MapWriter::Entity& loader = scene.Add(MapWriter::PivotClass, 100);
    loader.name = "loader";
    loader.scripts.push_back({"Scripts/Loader.lua", {}});
    Save(scene, "scene.map");

    PrintCapture capture;
    ASSERT_TRUE(Map::Load("scene.map", Map::LoadScripts));
    ASSERT_NE(Named("loader"), nullptr);
    const std::string path = scripts.Path() + "/missing.pfb";
    EXPECT_EQ(CountLines(capture, "Loading prefab \"" + path + "\"..."), 2);
    EXPECT_EQ(CountLines(capture, "Error: Failed to load prefab \"" + path + "\"."), 2);
}

namespace
{
    // The crate sample whose collision brush holds a pivot "bolt".
    MapWriter::Map BoltedCrate()
    {
        MapWriter::Map map = MapWriter::PrefabSample();
        MapWriter::Entity& hull = map.entities.front().children.back();
        hull.Add(MapWriter::PivotClass, 4).name = "bolt";
        return map;
    }

    // Names of the children, sorted (a copy lists them in its own order).
    std::string Kids(Entity* e)
    {
        std::vector<std::string> sorted;
        for (int i = 0; i < e->CountChildren(); ++i) sorted.push_back(e->GetChild(i)->GetKeyValue("name"));
        std::sort(sorted.begin(), sorted.end());
        std::string names;
        for (const std::string& name : sorted) names += name + ",";
        return names;
    }
}

// The crate's collision brush only shapes the crate: it is in no instance,
// and what it held stays with the crate. Scene loads and world updates read
// prefabs inside a deferred-deletion section, where the released brush lives
// on until the section ends: it must leave the template at once, or every
// instance made meanwhile (and later loads of the cached template) carry it.
TEST_F(MapTest, ACollisionBrushLeavesThePrefabAtOnce)
{
    Save(BoltedCrate(), "crate.pfb");
    Save(MapWriter::ReferenceSample("crate.pfb"), "holder.map");
    const std::string expected = "bolt,lid,";
    for (const char* first : {"scene", "update"})
    {
        SCOPED_TRACE(first);
        std::vector<Entity*> held;
        if (std::string(first) == "scene")
        {
            ASSERT_TRUE(Map::Load("holder.map", Map::LoadScripts));
            Entity* instance = Named("instance");
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(Kids(instance), expected);
        }
        else
        {
            // A script's load from inside a world update.
            GCSection section;
            for (int i = 0; i < 2; ++i)
            {
                held.push_back(Prefab::Load("crate.pfb", Prefab::NoStartCall));
                ASSERT_NE(held.back(), nullptr);
                EXPECT_EQ(Kids(held.back()), expected);
            }
            held.push_back(held.front()->Copy(true, false));
            EXPECT_EQ(Kids(held.back()), expected);
        }
        Entity* later = Prefab::Load("crate.pfb", Prefab::NoStartCall);
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(Kids(later), expected);
        EXPECT_EQ(CountTree(later), 3);
        EXPECT_EQ(CountClass(Object::BrushClass), 0);
        later->Release();
        for (Entity* e : held) e->Release();
        world->Clear();
        // The next case reads the file again.
        ASSERT_EQ(TestGLDriver()->FindAsset(Asset::MakeKey("crate.pfb", 0), 0), nullptr);
    }
}

namespace
{
    // Library bodies in the current world when a load's refusal is printed.
    int bodiesatrefusal = -1;

    void NoteBodies(char* text)
    {
        if (std::string(text).rfind("Error: Prefab", 0) != 0) return;
        World* current = World::GetCurrent();
        auto* simulation = current != nullptr ? dynamic_cast<BulletSimulation*>(current->simulation) : nullptr;
        bodiesatrefusal = simulation != nullptr ? simulation->GetDynamicsWorld()->getNumCollisionObjects() : -1;
    }

    class PrefabBodyTest : public MapTest
    {
    protected:
        void SetUp() override
        {
            BulletPhysicsDriver::Register();
            MapTest::SetUp();
        }
    };
}

// A copy with a mass makes its library body at once, and bodies cost far more
// than entities (overlapping ones pair up besides): the bodies an instance
// brings into the world count against the load's budget before any is made,
// for a script's load and a scene's references alike. Templates belong to no
// world and make none. The same fan-out without mass fits the same limit.
TEST_F(PrefabBodyTest, BodiesCountAgainstTheLoadsBudget)
{
    EXPECT_EQ(ReferenceBudget::BodyCost, 256);
    for (const char* kind : {"plain", "heavy"})
    {
        MapWriter::Map leaf;
        MapWriter::Entity& e = leaf.Add(MapWriter::PivotClass, 1);
        e.name = "leaf";
        e.mass = std::string(kind) == "heavy" ? 1.0f : 0.0f;
        Save(leaf, kind + std::string("0.pfb"));
        for (int level = 1; level <= 3; ++level)
            Save(FanOut(kind + std::to_string(level - 1) + ".pfb", 6), kind + std::to_string(level) + ".pfb");
        Save(FanOut(kind + std::string("3.pfb"), 3), kind + std::string(".map"));
    }
    BudgetLimit limit(2000);
    const size_t before = world->entities.size();
    System::AddHook(System::PrintHook, reinterpret_cast<System::HookFunction>(&NoteBodies));
    for (const char* file : {"plain3.pfb", "plain.map", "heavy3.pfb", "heavy.map"})
    {
        SCOPED_TRACE(file);
        const std::string name = file;
        const bool scene = name.find(".map") != std::string::npos;
        const bool heavy = name.rfind("heavy", 0) == 0;
        bodiesatrefusal = -1;
        PrintCapture capture;
        Entity* instance = nullptr;
        const bool loaded = scene ? Map::Load(name, Map::LoadScripts)
                                  : (instance = Prefab::Load(name, Prefab::NoStartCall)) != nullptr;
        if (instance != nullptr) instance->Release();
        EXPECT_EQ(loaded, !heavy) << capture.Errors();
        if (heavy)
        {
            EXPECT_EQ(capture.Errors(), "Error: Prefab \"" + scripts.Path() + "/heavy3.pfb\" would pass the limit of "
                                        "2000 entities that one load may make through prefab references.\n");
            EXPECT_EQ(bodiesatrefusal, 0);
        }
        world->Clear();
        EXPECT_EQ(world->entities.size(), before);
    }
    System::RemoveHook(System::PrintHook, reinterpret_cast<System::HookFunction>(&NoteBodies));
}
