/*
 * Checks a scene world through its public behaviour: which entities its update and render walks
 * visit and drop, when entities die, and how settings, octree, shadows, queries and Lua callbacks
 * respond. Hooks append the object they are called with to file-level vectors, and the tests
 * compare these with the expected order, newest entity first. Pivots serve as plain entities; a
 * new pivot joins whichever world is current at that moment. Graphics, physics, shadow and camera
 * work goes to fakes installed through static setters. Those fakes are locals of a test, so each
 * must be uninstalled before the test returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/asset.h"
#include "core/system.h"
#include "graphics/renderworld.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scene/graphicsservice.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/physicsservice.h"
#include "scene/pivot.h"
#include "scene/shadowservice.h"
#include "scene/world.h"
#include "filesystem/filesystem.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"
#include "support/scriptscene.h"

using namespace Orvane;

namespace
{
    // One entry per hook call, in call order. Tests that walk more than once clear it in between,
    // or an earlier walk's entries would be compared too.
    std::vector<Object*> calls;
    // Addresses of destroyed entities. They may be compared or counted but not followed, since the
    // objects are gone once the delete hook has returned.
    std::vector<Object*> deaths;

    void Record(Object* object) { calls.push_back(object); }
    void Died(Object* object) { deaths.push_back(object); }

    // Returns its argument, so a creation can be wrapped in place. Only tracked pivots show up in
    // deaths.
    Pivot* Track(Pivot* pivot)
    {
        pivot->AddHook(Object::DeleteHook, Died);
        return pivot;
    }

    // True for exactly one entry, so a positive check fails on a duplicate as well as on an absent
    // entity.
    bool OnList(const std::list<Entity*>& list, Entity* entity)
    {
        return std::count(list.begin(), list.end(), entity) == 1;
    }

    class WorldTest : public testing::Test
    {
    protected:
        // A test that releases this world itself must set the pointer to null, or TearDown would
        // release it a second time.
        World* world = nullptr;

        // The vectors outlive a single test, and tracked pivots can still be added while TearDown
        // destroys the world, so they are emptied here, before the new world exists.
        void SetUp() override
        {
            calls.clear();
            deaths.clear();
            world = World::Create();
        }
        // The world goes first, taking its remaining entities with it; the current pointer is then
        // reset so that no test passes a world on to the next.
        void TearDown() override
        {
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
        }
    };

    // An actor that implements nothing: counts once, then lets go.
    class IdleActor : public Actor
    {
    };

    // Does not call the base UpdateWorld, which would clear updateworldenabled. The flag therefore
    // holds and the owner stays on the update list.
    class BusyActor : public Actor
    {
    public:
        int updates = 0;
        void UpdateWorld() override { ++updates; }
    };

    // An asset whose class is chosen by the test, because the skybox code accepts or refuses an
    // asset by its class.
    class FakeAsset : public Asset
    {
    public:
        explicit FakeAsset(int id) { classid = id; }
        bool Reload(int) override { return true; }
        void Reset() override {}
        Asset* Copy() override { return nullptr; }
    };
}

// New entities enter the list at the front, so a, b and c are walked as c, b, a. With neither hook
// nor actor, b has nothing to run and is taken off during the first walk.
TEST_F(WorldTest, UpdateWalkCallsNewestFirstAndDropsTheUnhandled)
{
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    Pivot* c = Pivot::Create();
    a->AddHook(Entity::UpdateWorldHook, Record);
    c->AddHook(Entity::UpdateWorldHook, Record);

    world->Update();
    EXPECT_EQ(calls, (std::vector<Object*>{c, a}));
    EXPECT_FALSE(b->inupdatelist);
    EXPECT_FALSE(OnList(world->updatelist, b));
    EXPECT_TRUE(OnList(world->updatelist, a));

    // A new hook brings it back, at the front, once.
    b->AddHook(Entity::UpdateWorldHook, Record);
    // A second hook on an entity that is already listed must add a call, not another list entry.
    b->AddHook(Entity::UpdateWorldHook, Record);
    EXPECT_EQ(world->updatelist.front(), b);
    EXPECT_EQ(std::count(world->updatelist.begin(), world->updatelist.end(), b), 1);
    calls.clear();
    world->Update();
    // One list entry with two hooks gives two calls on the same visit, hence b twice, ahead of c
    // and a.
    EXPECT_EQ(calls, (std::vector<Object*>{b, b, c, a}));
}

// An entity without hooks can stay on the update list through its actor, but only as long as the
// actor's updateworldenabled is true.
TEST_F(WorldTest, ActorsCountAsHandlersWhileTheirFlagHolds)
{
    Pivot* idle = Pivot::Create();
    Pivot* busy = Pivot::Create();
    idle->SetActor(new IdleActor());
    BusyActor* actor = new BusyActor();
    busy->SetActor(actor);

    world->Update();
    EXPECT_TRUE(idle->inupdatelist);   // the base call counted once and cleared its flag
    EXPECT_FALSE(idle->actor->updateworldenabled);
    // The idle actor's flag is now false and its entity has no hook, so this walk drops it. The
    // busy actor was called on both walks, which makes 2.
    world->Update();
    EXPECT_FALSE(idle->inupdatelist);
    EXPECT_TRUE(busy->inupdatelist);
    EXPECT_EQ(actor->updates, 2);
}

// The post-render list differs from the update list: an entity dropped from it is not taken back
// when it gets a hook later.
TEST_F(WorldTest, PostRenderWalkDropsForGood)
{
    Pivot* plain = Pivot::Create();
    Pivot* hooked = Pivot::Create();
    hooked->AddHook(Entity::PostRenderHook, Record);
    // Only the step of one per Render matters, so the starting number is read rather than assumed.
    const int frame = world->renderframe;
    world->Render();
    EXPECT_EQ(world->renderframe, frame + 1);
    EXPECT_EQ(calls, std::vector<Object*>{hooked});
    EXPECT_FALSE(plain->inpostrenderlist);
    EXPECT_FALSE(OnList(world->postrenderlist, plain));

    plain->AddHook(Entity::PostRenderHook, Record);   // no way back in
    calls.clear();
    world->Render();
    EXPECT_EQ(calls, std::vector<Object*>{hooked});
    EXPECT_FALSE(plain->inpostrenderlist);
}

namespace
{
    // The entity that ReleaseVictim is to release; set by the test just before the walk.
    Entity* victim = nullptr;
    // Clears the pointer after the release, so a later call of the same hook cannot release the
    // entity again.
    void ReleaseVictim(Object* object)
    {
        calls.push_back(object);
        if (victim != nullptr) victim->Release();
        victim = nullptr;
    }
    // The check after Release reads the object itself. That is valid only because an entity
    // released during a walk is kept until the walk is over.
    void ReleaseSelf(Object* object)
    {
        calls.push_back(object);
        static_cast<Entity*>(object)->Release();
        EXPECT_FALSE(object->IsDeleted());
    }
}

// The walk order is killer, self, later. The killer releases an entity the walk has yet to reach,
// and self releases the one being visited; neither may upset the iteration.
TEST_F(WorldTest, EntitiesReleasedInsideTheWalkDieAfterIt)
{
    Pivot* later = Track(Pivot::Create());   // walked after the killer
    Pivot* self = Track(Pivot::Create());
    Pivot* killer = Track(Pivot::Create());
    later->AddHook(Entity::UpdateWorldHook, Record);
    self->AddHook(Entity::UpdateWorldHook, ReleaseSelf);
    killer->AddHook(Entity::UpdateWorldHook, ReleaseVictim);
    victim = later;

    world->Update();
    // The released entity is passed over, then destroyed with the section.
    EXPECT_EQ(calls, (std::vector<Object*>{killer, self}));
    // Only later and self die. Each is then looked for by address, so the order in which they were
    // destroyed does not matter.
    EXPECT_EQ(deaths.size(), 2u);
    EXPECT_EQ(std::count(deaths.begin(), deaths.end(), later), 1);
    EXPECT_EQ(std::count(deaths.begin(), deaths.end(), self), 1);
    EXPECT_EQ(world->updatelist, std::list<Entity*>{killer});
    EXPECT_EQ(world->entities, std::list<Entity*>{killer});
}

namespace
{
    // Limits the recursion to one level: the outer hook call sets it, and the inner one sees it
    // and returns.
    bool nested = false;
    // Records before testing the guard, so one outer Update leaves two entries: one from the outer
    // walk and one from the walk started inside it.
    void UpdateAgain(Object* object)
    {
        calls.push_back(object);
        if (nested) return;
        nested = true;
        World::GetCurrent()->Update();
        nested = false;
    }
}

// The outer walk stands on reentrant while a whole second walk passes over the same list. A
// removal made by the inner walk could invalidate the outer position, so idle must survive it and
// go only when the outer walk gets there.
TEST_F(WorldTest, AnUpdateInsideTheWalkLeavesTheOuterWalkIntact)
{
    Pivot* idle = Pivot::Create();   // walked after the hook
    Pivot* reentrant = Pivot::Create();
    reentrant->AddHook(Entity::UpdateWorldHook, UpdateAgain);
    world->Update();
    EXPECT_EQ(calls, (std::vector<Object*>{reentrant, reentrant}));
    EXPECT_FALSE(idle->inupdatelist);   // dropped by the outer walk only
    EXPECT_EQ(world->updatelist, std::list<Entity*>{reentrant});
}

// Clear does not wait for reference counts: all three pivots must die although two of them are
// still referenced from elsewhere.
TEST_F(WorldTest, ClearDestroysEveryEntityWhateverItsReferences)
{
    Pivot* parent = Track(Pivot::Create());
    Pivot* child = Track(Pivot::Create(parent));
    Pivot* held = Track(Pivot::Create());
    // Together with the reference from Create, held now has three. Nobody gives the extra ones
    // back, so an ordinary single release would not destroy it.
    held->AddRef();
    held->AddRef();
    child->AddRef();
    parent->SetShadowMode(2);
    world->UpdateOctree();
    // Three pivots but a count of two: only the roots, parent and held, are filed in the octree,
    // while child goes with its parent.
    ASSERT_EQ(world->octree->CountEntities(), 2);

    world->Clear();
    EXPECT_EQ(deaths.size(), 3u);
    for (auto* list : {&world->entities, &world->updatelist, &world->physicsupdatelist, &world->postrenderlist,
                       &world->octreeupdatelist})
        EXPECT_TRUE(list->empty());
    EXPECT_TRUE(world->shadowcasters.empty());
    EXPECT_EQ(world->octree->CountEntities(), 0);
    // The root also keeps a count for each view range. These must return to zero too, or the tree
    // would still report content after its entities are gone.
    for (int v = 0; v < OctreeNode::ViewRanges; ++v) EXPECT_EQ(world->octree->count[v], 0);

    // The world goes on working.
    Pivot* fresh = Pivot::Create();
    world->Update();
    EXPECT_FALSE(fresh->inupdatelist);
}

// Creating a world makes it current. Releasing one resets the current pointer only if it is the
// world being destroyed.
TEST_F(WorldTest, DestroyingTheCurrentWorldLeavesNoneCurrent)
{
    EXPECT_EQ(World::GetCurrent(), world);
    World* second = World::Create();
    EXPECT_EQ(World::GetCurrent(), second);
    world->Release();   // not current: current stays
    world = nullptr;
    EXPECT_EQ(World::GetCurrent(), second);

    // Joins second, the current world at this point, and so dies with it: deaths holds this pivot
    // alone.
    Pivot* inside = Track(Pivot::Create());
    second->Release();
    EXPECT_EQ(World::GetCurrent(), nullptr);
    EXPECT_EQ(deaths, std::vector<Object*>{inside});

    // Without a current world an entity can still be created, but it has no world to destroy it,
    // so the test has to release it.
    Pivot* orphan = Pivot::Create();
    EXPECT_EQ(orphan->world, nullptr);
    orphan->Release();
}

// Between GCSuspend and GCResume a released object waits in a queue. The world is destroyed at the
// resume, and its pivot must be gone by the time that same resume returns.
TEST_F(WorldTest, WorldDestroyedInsideASectionLeavesNoDanglingEntities)
{
    Pivot* pivot = Track(Pivot::Create());
    pivot->AddHook(Entity::UpdateWorldHook, Record);
    System::GCSuspend();
    world->Release();   // queued
    world = nullptr;
    System::GCResume();
    EXPECT_EQ(deaths, std::vector<Object*>{pivot});
}

TEST_F(WorldTest, Settings)
{
    world->SetAmbientLight(0.1f, 0.2f, 0.3f, 0.4f);
    // The form with one number sets red, green and blue and leaves alpha alone, so the 0.4 from
    // the call before remains.
    world->SetAmbientLight(0.5f);
    EXPECT_EQ(world->GetAmbientLight(), Vec4(0.5f, 0.5f, 0.5f, 0.4f));
    EXPECT_EQ(world->Debug(), "{ambientlight=" + Vec4(0.5f, 0.5f, 0.5f, 0.4f).Debug() + "}");

    // One value is given to both setters; light and water are what the two getters must return
    // afterwards.
    struct Case
    {
        int set;
        int light;
        int water;
    };
    // The rows build on each other. Light quality ignores a value outside 0 to 2 and keeps the
    // last good one: 3 and -1 leave the 2, while 7 comes after 0 and leaves 0. Water quality is
    // clamped instead, so 3 becomes 2, -1 becomes 0 and 7 becomes 2. Reordering the rows changes
    // the expected light values.
    const std::vector<Case> cases = {{2, 2, 2}, {3, 2, 2}, {-1, 2, 0}, {0, 0, 0}, {7, 0, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        world->SetLightQuality(c.set);
        world->SetWaterQuality(c.set);
        EXPECT_EQ(world->GetLightQuality(), c.light);
        EXPECT_EQ(world->GetWaterQuality(), c.water);
    }

    // Nothing above has set these, so they pin the defaults of a new world. The lower bound
    // reaches 10 units further down in y than in x and z.
    EXPECT_EQ(world->GetGravity(), Vec3(0.0f, -25.0f, 0.0f));
    EXPECT_EQ(world->GetWaterColor(), Vec4(0.0f, 0.25f, 0.25f, 1.0f));
    EXPECT_EQ(world->bounds.min, Vec3(-512.0f, -522.0f, -512.0f));
    // Nothing there to load: water mode still switches, with no resources.
    world->SetWaterMode(true);
    EXPECT_TRUE(world->GetWaterMode());
    EXPECT_EQ(world->watermaterial, nullptr);
    world->SetWaterMode(false);
    EXPECT_FALSE(World::SetSkybox("Materials/Sky/sky.tex"));
    // No physics service is installed here, so the physics calls answer with zero or false.
    EXPECT_EQ(world->GetMaxPhysicsThreads(), 0);
    EXPECT_FALSE(world->SerializePhysics("physics.bin"));
    EXPECT_FALSE(world->BuildNavMesh());
    // True although BuildNavMesh has just returned false, so this answer alone does not show that
    // a mesh exists.
    EXPECT_TRUE(world->IsNavMeshReady());
}

// Besides the class check, this follows the reference counts: the world takes one reference to its
// skybox and gives it back when the skybox is replaced.
TEST_F(WorldTest, SkyboxTakesTexturesAndMaterialsOnly)
{
    FakeAsset* texture = new FakeAsset(Object::TextureClass);
    FakeAsset* sound = new FakeAsset(Object::ComponentClass);
    world->SetSkybox(sound);
    EXPECT_EQ(World::GetSkybox(), nullptr);
    world->SetSkybox(texture);
    // Setting the same asset again must not add a reference. The test holds one and the world one,
    // so the count is 2 and not 3.
    world->SetSkybox(texture);
    EXPECT_EQ(World::GetSkybox(), texture);
    EXPECT_EQ(texture->GetRefCount(), 2);
    world->SetSkybox(nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1);
    // Both assets still carry the reference they got from new, which belongs to the test.
    texture->Release();
    sound->Release();
}

namespace
{
    // Loads every .tex and .mat path as a stand-in asset and notes each call.
    class RecordingGraphics : public GraphicsService
    {
    public:
        std::vector<std::string> log;
        // Read while a world is being created, so it has to be set before World::Create to have an
        // effect.
        int vendor = 0;

        int GetVendor() override { return vendor; }
        void BeginFrame() override { log.push_back("begin"); }
        void EndCameras() override { log.push_back("cameras done"); }
        void EndFrame() override { log.push_back("end"); }
        void Finish() override { log.push_back("finish"); }
        Asset* LoadTexture(const std::string& path) override
        {
            log.push_back("texture " + path);
            return new FakeAsset(Object::TextureClass);
        }
        Asset* LoadMaterial(const std::string& path) override
        {
            log.push_back("material " + path);
            return new FakeAsset(Object::MaterialClass);
        }
        Asset* CreateWaterMaterial(const std::string& shaderpath, int blendmode) override
        {
            log.push_back("water " + shaderpath + " " + std::to_string(blendmode));
            return new FakeAsset(Object::MaterialClass);
        }

        // Moving the vector out leaves it empty, so each call returns only what was logged since
        // the last one.
        std::vector<std::string> Take() { return std::move(log); }
    };

    // Hands out one token simulation, never dereferenced, with five bodies.
    class CountingPhysics : public PhysicsService
    {
    public:
        // The fake's own address serves as the handle: it is not null, and comparing against it
        // shows whether a handle came from this service.
        Simulation* const token = reinterpret_cast<Simulation*>(this);
        Simulation* destroyed = nullptr;

        Simulation* CreateSimulation(World*) override { return token; }
        void DestroySimulation(Simulation* simulation) override { destroyed = simulation; }
        // An unknown handle gives -1, so a mix-up shows in the statistics and cannot pass for a
        // world without bodies.
        int CountActiveBodies(Simulation* simulation) override { return simulation == token ? 5 : -1; }
    };
}

// The fixture's world was made before this service was installed, so a second world is needed to
// see the vendor take effect at creation.
TEST_F(WorldTest, GraphicsResourcesAndFrameStepsComeFromTheGraphicsService)
{
    RecordingGraphics graphics;
    GraphicsService::SetCurrent(&graphics);
    graphics.vendor = 3;   // Intel: a new world starts at the lowest light and terrain quality
    World* second = World::Create();
    EXPECT_EQ(second->GetLightQuality(), 0);
    EXPECT_EQ(second->terrainquality, 0);
    second->Release();
    // Releasing second left no world current, and the static skybox functions used below work on
    // the current world.
    World::SetCurrent(world);
    // Throws away whatever creating and releasing second has logged, so the next comparison starts
    // from an empty log.
    graphics.Take();

    world->Render();
    world->Clear();
    EXPECT_EQ(graphics.Take(), (std::vector<std::string>{"begin", "cameras done", "end", "finish"}));

    // The extension is matched as written: an upper-case one loads nothing.
    EXPECT_TRUE(World::SetSkybox("Sky/day.tex"));
    EXPECT_EQ(World::GetSkybox()->GetClass(), Object::TextureClass);
    // A refused path returns false without reaching a loader and leaves the previous skybox in
    // place, so the log below has two entries for five calls.
    EXPECT_FALSE(World::SetSkybox("Sky/Night.MAT"));
    EXPECT_FALSE(World::SetSkybox("Sky/Day.TEX"));
    EXPECT_EQ(World::GetSkybox()->GetClass(), Object::TextureClass);
    EXPECT_TRUE(World::SetSkybox("Sky/night.mat"));
    EXPECT_EQ(World::GetSkybox()->GetClass(), Object::MaterialClass);
    EXPECT_FALSE(World::SetSkybox("Sky/day.png"));
    EXPECT_EQ(graphics.Take(), (std::vector<std::string>{"texture Sky/day.tex", "material Sky/night.mat"}));

    // The quality is set first because it decides which shaders are asked for when water mode goes
    // on: 0 picks the low ones with blend mode 1, 2 the others with blend mode 0.
    world->SetWaterQuality(0);
    world->SetWaterMode(true);
    std::vector<std::string> log = graphics.Take();
    // 64 animation textures, numbered 0 to 63, and then two materials, one for the surface and one
    // for under water.
    ASSERT_EQ(log.size(), 66u);
    EXPECT_EQ(log[0], "texture Materials/Effects/Water/water1_0.tex");
    EXPECT_EQ(log[63], "texture Materials/Effects/Water/water1_63.tex");
    EXPECT_EQ(log[64], "water Shaders/Water/water_low.shader 1");
    EXPECT_EQ(log[65], "water Shaders/Water/underwater_low.shader 1");
    world->SetWaterQuality(2);   // rebuilt whole, with the high-quality shaders
    log = graphics.Take();
    ASSERT_EQ(log.size(), 66u);
    EXPECT_EQ(log[64], "water Shaders/Water/water.shader 0");
    EXPECT_EQ(log[65], "water Shaders/Water/underwater.shader 0");
    world->SetWaterMode(false);
    EXPECT_EQ(world->watermaterial, nullptr);
    world->Release();   // lets go of the skybox while the service is still in place
    world = nullptr;
    GraphicsService::SetCurrent(nullptr);
}

// Drawn statistics are read through RenderWorld, whose current object must follow
// World::SetCurrent. The figures are the world's own fields, except for the active bodies, which
// are asked of the physics service.
TEST_F(WorldTest, TheCurrentWorldIsWhereDrawnStatisticsComeFrom)
{
    CountingPhysics physics;
    PhysicsService::SetCurrent(&physics);
    // Created with the physics service in place, so unlike the fixture's world this one gets a
    // simulation, and with it the five bodies.
    World* second = World::Create();
    ASSERT_EQ(RenderWorld::GetCurrent(), second);
    second->polygons = 12;
    second->shadowpolygons = 4;
    second->batches = 3;
    second->rendertime = 7;
    second->updatetime = 2;
    const RenderWorld::Figures figures = RenderWorld::GetCurrent()->GetStatistics();
    EXPECT_EQ(figures.polygons, 12);
    EXPECT_EQ(figures.shadowpolygons, 4);
    EXPECT_EQ(figures.batches, 3);
    EXPECT_EQ(figures.rendertime, 7);
    EXPECT_EQ(figures.updatetime, 2);
    EXPECT_EQ(figures.activebodies, 5);

    World::SetCurrent(world);   // made before the physics: no simulation, no bodies
    ASSERT_EQ(RenderWorld::GetCurrent(), world);
    EXPECT_EQ(RenderWorld::GetCurrent()->GetStatistics().activebodies, 0);
    World::SetCurrent(second);
    second->Release();   // nothing is left to draw from
    EXPECT_EQ(RenderWorld::GetCurrent(), nullptr);
    // The world must hand back the very simulation it was given. The service stays installed until
    // that has happened.
    EXPECT_EQ(physics.destroyed, physics.token);
    PhysicsService::SetCurrent(nullptr);
}

// Only entities without a parent are put back after a rebuild, so b, a child of a, has no node of
// its own.
TEST_F(WorldTest, SetSizeRebuildsTheOctreeAroundTheRoots)
{
    Pivot* a = Pivot::Create();
    a->SetPosition(300.0f, 0.0f, 0.0f, true);
    Pivot* b = Pivot::Create(a);
    world->UpdateOctree();
    OctreeNode* root = world->octree;
    EXPECT_EQ(root->depth, 7);
    // The bounds already run from -512 to 512 in x, so this asks for the size the world has. The
    // tree must then be the same object, not an equal one.
    world->SetSize(1024.0f);
    EXPECT_EQ(world->octree, root);

    world->SetSize(2048.0f);
    EXPECT_EQ(world->octree->depth, 11);
    EXPECT_EQ(world->bounds.max, Vec3(1024.0f));
    // No UpdateOctree is called after the resize: SetSize itself has to file the roots in the new
    // tree.
    ASSERT_NE(a->octreenode, nullptr);
    EXPECT_EQ(b->octreenode, nullptr);
    EXPECT_EQ(world->octree->CountEntities(), 1);
    // 900 lies outside the old box, which ended at 512, but inside the new one, which ends at
    // 1024. A node reaching past 512 shows that the larger tree is in use.
    a->SetPosition(900.0f, 0.0f, 0.0f, true);
    world->UpdateOctree();
    EXPECT_GT(a->octreenode->bounds.max.x, 512.0f);

    world->SetSize(0.0f);   // refused: a box of no size has no octree
    EXPECT_EQ(world->GetSize(), 2048.0f);
}

namespace
{
    // A pivot that passes for a point light through its class and light count, which is enough to
    // be found when shadows are redrawn.
    class FakeLight : public Pivot
    {
    public:
        static FakeLight* Create()
        {
            FakeLight* light = new FakeLight();
            // Called after construction, when classid and lightcount are set; while the base
            // constructor ran they did not yet have these values.
            light->UpdateOctreeNode(false);
            return light;
        }

    private:
        FakeLight()
        {
            classid = PointLightClass;
            lightcount = 1;
        }
    };

    // Notes a light only when it is invalidated with modes equal to 2. Calls with another value
    // are dropped, so the lists compared below hold nothing else.
    class ShadowServices : public ShadowService
    {
    public:
        std::vector<Entity*> invalidated;
        void InvalidateShadows(Entity* light, int modes) override
        {
            if (modes == 2) invalidated.push_back(light);
        }
    };
}

// The near light covers -20 to 20 around the origin and the caster stays between 5 and 7, while
// the other light is at 300. Each expected list is exactly the near light once, so a redraw of the
// far light or a repeated one fails.
TEST_F(WorldTest, MovedDynamicCastersRedrawTheLightsTheyTouch)
{
    ShadowServices services;
    ShadowService::SetCurrent(&services);
    FakeLight* light = FakeLight::Create();
    light->SetPickBox(-20, -20, -20, 20, 20, 20);
    light->SetPickMode(Entity::BoxPick);
    FakeLight* farlight = FakeLight::Create();
    farlight->SetPosition(300.0f, 0.0f, 0.0f, true);
    Pivot* caster = Pivot::Create();
    // A bare pivot has nothing to draw; this makes it count as something that can cast a shadow.
    caster->renderablecount = 1;
    caster->SetPosition(5.0f, 0.0f, 0.0f, true);
    world->Render();
    caster->SetShadowMode(2);
    EXPECT_TRUE(caster->inshadowcasterlist);
    // The record is not cleared after the render before, so the single entry expected here covers
    // both renders.
    world->Render();
    EXPECT_EQ(services.invalidated, std::vector<Entity*>{light});

    services.invalidated.clear();
    caster->SetPosition(6.0f, 0.0f, 0.0f, true);   // small step: one merged box
    EXPECT_EQ(world->shadowcasters.size(), 1u);
    world->Render();
    EXPECT_EQ(services.invalidated, std::vector<Entity*>{light});
    EXPECT_TRUE(world->shadowcasters.empty());
    // Rendering empties the queue and must reset this flag with it, so that the next move can
    // queue the caster again.
    EXPECT_FALSE(caster->inshadowcasterlist);

    // A caster that dies while queued still has its old footprint redrawn.
    services.invalidated.clear();
    caster->SetPosition(7.0f, 0.0f, 0.0f, true);
    // This drops the only reference, so by the next render the queue entry has to work without the
    // entity.
    caster->Release();
    world->Render();
    EXPECT_EQ(services.invalidated, std::vector<Entity*>{light});
    ShadowService::SetCurrent(nullptr);
}

// Lookups go newest first, by index as well as by name: with two entities of the same name the one
// created last is found.
TEST_F(WorldTest, EntityQueries)
{
    Pivot* older = Pivot::Create();
    Pivot* newer = Pivot::Create();
    older->SetKeyValue("name", "crate");
    newer->SetKeyValue("name", "crate");
    EXPECT_EQ(world->FindEntity("crate"), newer);
    EXPECT_EQ(world->FindEntity("barrel"), nullptr);
    EXPECT_EQ(world->CountEntities(), 2);
    EXPECT_EQ(world->GetEntity(0), newer);
    EXPECT_EQ(world->GetEntity(1), older);
    // An index past the end or below zero gives null.
    EXPECT_EQ(world->GetEntity(2), nullptr);
    EXPECT_EQ(world->GetEntity(-1), nullptr);
    EXPECT_EQ(world->CountEntities(Object::TerrainClass), 0);
    EXPECT_EQ(world->GetEntity(0, Object::TerrainClass), nullptr);
    EXPECT_EQ(world->CountEntities(Object::PointLightClass), 0);
    // A class number that no entity has yields nothing; it must not fall back to the unfiltered
    // list.
    EXPECT_EQ(world->CountEntities(12345), 0);
    EXPECT_EQ(world->GetEntity(0, 12345), nullptr);
}

namespace
{
    // Every camera looks like a perspective camera drawing to the window, except the two named by
    // the pointers: target has a render target and flat is not perspective.
    class RecordingCameras : public CameraAccess
    {
    public:
        std::vector<Entity*> rendered;
        Entity* target = nullptr;
        Entity* flat = nullptr;
        int GetProjectionMode(Entity* camera) override { return camera == flat ? 0 : Perspective; }
        bool HasRenderTarget(Entity* camera) override { return camera == target; }
        void Render(Entity* camera) override { rendered.push_back(camera); }
    };
}

TEST_F(WorldTest, RenderWalkDrawsWindowCamerasFirst)
{
    RecordingCameras access;
    CameraAccess::Set(&access);
    Pivot* withtarget = Pivot::Create();
    Pivot* hidden = Pivot::Create();
    Pivot* light = Pivot::Create();
    Pivot* flat = Pivot::Create();
    Pivot* plain = Pivot::Create();
    hidden->Hide();
    light->shadowcamera = true;
    access.target = withtarget;
    access.flat = flat;
    // push_front reverses the order, so the list reads plain, flat, light, hidden, withtarget.
    // Three are left out of the drawing: hidden is hidden, light is a shadow camera and flat is
    // not perspective.
    for (Pivot* camera : {withtarget, hidden, light, flat, plain}) world->cameras.push_front(camera);

    world->Render();
    // The pivots were put in by hand, so they are taken out by hand before the fixture destroys
    // them.
    world->cameras.clear();   // the camera class keeps this list
    CameraAccess::Set(nullptr);
    EXPECT_EQ(access.rendered, (std::vector<Entity*>{plain, withtarget}));
}

namespace
{
    class WorldScriptTest : public testing::Test
    {
    protected:
        ScriptFolder scripts;
        ScriptScene scene;
        World* world = nullptr;

        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), "orvane_world"));
            // The counters live in Lua globals, which are nil until first used, hence the "or 0".
            // The folder must have been entered first, as the name is relative.
            Write("Scripts/Mortal.lua",
                  "function Script:Start() started = (started or 0) + 1 end\n"
                  "function Script:Delete() deleted = (deleted or 0) + 1 end\n");
            world = scene.Open();
            deaths.clear();
        }

        // The scene closes while the script folder is still in place; only then is the folder
        // left.
        void TearDown() override
        {
            scene.Close();
            scripts.Leave();
        }

        void Write(const std::string& name, const std::string& text) { scripts.Write(name, text); }

        // Returns -1 for a global that is unset or not a number, so a function that was not called
        // cannot be mistaken for a count of 0. The stack is put back to its old size, since the
        // tests also check that it is empty.
        static double Number(const std::string& name)
        {
            const int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal(name);
            const double value = Interpreter::IsNumber(-1) ? Interpreter::ToNumber(-1) : -1.0;
            Interpreter::SetStackSize(size);
            return value;
        }

        // lua_touserdata gives null for anything that is not userdata, so an unset global cannot
        // match a live object.
        static void* Pointer(const std::string& name)
        {
            const int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal(name);
            void* value = lua_touserdata(Interpreter::GetState(), -1);
            Interpreter::SetStackSize(size);
            return value;
        }
    };
}

TEST_F(WorldScriptTest, ClearRunsDeleteThenDestroysHeldEntities)
{
    Pivot* a = Track(Pivot::Create());
    Pivot* b = Track(Pivot::Create());
    ASSERT_TRUE(a->SetScript("Scripts/Mortal.lua"));
    ASSERT_TRUE(b->SetScript("Scripts/Mortal.lua"));
    a->AddRef();   // as a script holding it would
    // SetScript has already run Start for both pivots, before any update of the world.
    EXPECT_EQ(Number("started"), 2.0);

    world->Clear();
    // Delete must have run for a as well, although its extra reference is still outstanding.
    EXPECT_EQ(Number("deleted"), 2.0);
    EXPECT_EQ(deaths.size(), 2u);
    EXPECT_TRUE(world->entities.empty());
    EXPECT_EQ(Interpreter::GetStackSize(), 0);
}

// The box spans 0 to 20 in x, so a at 10 is inside and b at -200 is not: one call, with a as the
// entity and the world as the extra argument.
TEST_F(WorldScriptTest, LuaWalksCallTheNamedGlobalFunction)
{
    Pivot* a = Pivot::Create();
    a->SetPosition(10.0f, 0.0f, 0.0f, true);
    Pivot* b = Pivot::Create();
    b->SetPosition(-200.0f, 0.0f, 0.0f, true);
    ASSERT_TRUE(Interpreter::ExecuteString(
        "function Found(entity, extra) found = (found or 0) + 1 last = entity lastextra = extra end\n"
        "function Seen(camera, entity, extra) seen = (seen or 0) + 1 seencamera = camera end\n"
        "NotAFunction = 3\n"));

    world->ForEachEntityInAABBDo(AABB(0, -5, -5, 20, 5, 5), std::string("Found"), world);
    EXPECT_EQ(Number("found"), 1.0);
    EXPECT_EQ(Pointer("last"), a);
    EXPECT_EQ(Pointer("lastextra"), world);
    // The whole world contains both pivots, yet a global that is not a function and one that does
    // not exist must both be passed over, leaving the count at 1 and the stack empty.
    world->ForEachEntityInAABBDo(world->bounds, std::string("NotAFunction"));
    world->ForEachEntityInAABBDo(world->bounds, std::string("Missing"));
    EXPECT_EQ(Number("found"), 1.0);
    EXPECT_EQ(Interpreter::GetStackSize(), 0);

    // Everything in view, nothing culled: both drawable roots are offered and
    // the camera's occlusion culling is back as it was.
    struct AllInView : CameraAccess
    {
        int GetProjectionMode(Entity*) override { return 2; }
        bool FrustumIntersects(Entity*, const AABB&) override { return true; }
        bool CullsEntity(Entity*, Entity*) override { return false; }
    } access;
    CameraAccess::Set(&access);
    a->renderablecount = 1;
    b->renderablecount = 1;
    Pivot* camera = Pivot::Create();
    // Switched on beforehand, since otherwise a walk that turned it off and forgot to restore it
    // would go unnoticed.
    camera->occlusionculling = true;
    world->ForEachVisibleEntityDo(camera, std::string("Seen"));
    CameraAccess::Set(nullptr);
    // The camera is a pivot too, but its renderablecount was not raised, so only a and b are
    // counted.
    EXPECT_EQ(Number("seen"), 2.0);
    EXPECT_EQ(Pointer("seencamera"), camera);
    EXPECT_TRUE(camera->occlusionculling);
    EXPECT_EQ(Interpreter::GetStackSize(), 0);
    // The counts were raised by hand on pivots that draw nothing, so they are taken back before
    // the fixture destroys them.
    a->renderablecount = 0;
    b->renderablecount = 0;
}
