#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/time.h"
#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "drivers/bullet/bulletsimulation.h"
#include "graphics/graphicsdriver.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/physicsfixture.h"
#include "physics/shape.h"
#include "physics/simulation.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // A level's floor of static brushes, loaded with the OpenGL driver (the
    // brushes merged into a model) or without one (a server's brushes, each
    // with its hull), stepped on a game clock the test drives.
    class BrushFloorTest : public MapTest
    {
    protected:
        void SetUp() override
        {
            BulletPhysicsDriver::Register();
            MapTest::SetUp();
            Time::SetClock(&clock);
            Time::Resume();
            Time::Reset();
            Time::Update();
        }

        void TearDown() override
        {
            Time::Reset();
            Time::SetClock(nullptr);
            MapTest::TearDown();
        }

        // One physics step of 1/60 s on a clock of whole milliseconds.
        void Step()
        {
            clock.now += frames++ % 3 == 2 ? 16 : 17;
            Time::Update();
            world->Update();
        }

        HandClock clock;
        int frames = 0;
    };


    // Six by six static 10 × 1 × 10 brushes edge to edge, their tops at
    // y = 0: seams on every tenth line of x and z from −20 to 20.
    MapWriter::Map Tiles()
    {
        MapWriter::Map map;
        for (int i = 0; i < 36; ++i)
        {
            MapWriter::Entity& tile = map.Add(MapWriter::BrushClass, i + 1);
            tile.brush = MapWriter::BoxBrush(10, 1, 10);
            tile.position = {-25.0f + float(i % 6) * 10, -0.5f, -25.0f + float(i / 6) * 10};
            tile.collisiontype = Collision::Scene;
        }
        return map;
    }

    // A box of mass 1, level, its centre at the point.
    Pivot* Box(const Vec3& at, float size)
    {
        Pivot* box = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, size, size, size);
        box->SetShape(shape);
        shape->Release();
        box->SetPosition(at, true);
        box->SetMass(1);
        box->SetCollisionType(Collision::Prop);
        return box;
    }

    // How far the box is turned from level, in degrees.
    float Turn(Entity* e)
    {
        const Quat q = e->GetQuaternion(true);
        return 2.0f * std::acos(std::min(1.0f, std::fabs(q.w))) * 57.29578f;
    }

    float Across(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    struct Slide
    {
        Pivot* box;
        Vec3 seam, direction;
        float hop = 0, turn = 0;
    };
}

// A seam between two brushes is no edge to what rests or moves on the floor,
// with a display and without: level boxes let go over the junctions of four
// tiles land level where they fell, boxes slid across a seam neither hop nor
// turn, a stack of small boxes standing on a seam stays standing and a stack
// of ten goes to sleep.
TEST_F(BrushFloorTest, ASeamedFloorHoldsBoxesAsOneBlockWithADisplayAndWithout)
{
    Save(Tiles(), "tiles.map");
    for (bool display : {true, false})
    {
        SCOPED_TRACE(display ? "with a display" : "without");
        world->Clear();
        std::unique_ptr<NoGraphicsDriver> headless;
        if (!display) headless = std::make_unique<NoGraphicsDriver>();
        ASSERT_TRUE(Map::Load("tiles.map"));
        EXPECT_EQ(CountClass(Object::BrushClass), display ? 0 : 36);

        // Every junction but the last, from heights of 1 to 12.5.
        std::vector<Pivot*> drops;
        for (int i = 0; i < 24; ++i)
            drops.push_back(Box(Vec3(float(i % 5 - 2) * 10, 1.0f + 0.5f * float(i), float(i / 5 - 2) * 10), 1));
        std::vector<Pivot*> small, tall;
        for (int k = 0; k < 8; ++k) small.push_back(Box(Vec3(0, 0.25f + 0.5005f * float(k), 5), 0.5f));
        for (int k = 0; k < 10; ++k) tall.push_back(Box(Vec3(10, 0.5f + 1.001f * float(k), -5), 1));
        const float r = 0.70711f;
        std::vector<Slide> slides = {{nullptr, Vec3(0, 0, -25), Vec3(1, 0, 0)},
                                     {nullptr, Vec3(-10, 0, 25), Vec3(-1, 0, 0)},
                                     {nullptr, Vec3(25, 0, 0), Vec3(0, 0, 1)},
                                     {nullptr, Vec3(20, 0, 20), Vec3(r, 0, r)}};
        for (Slide& s : slides) s.box = Box(s.seam - s.direction * 1.2f + Vec3(0, 0.5f, 0), 1);

        for (int step = 0; step < 600; ++step)
        {
            // Settled first, then pushed at 8 units/s across the seam.
            if (step == 30)
                for (Slide& s : slides) s.box->SetVelocity(s.direction * 8.0f);
            Step();
            for (Slide& s : slides)
            {
                s.hop = std::max(s.hop, s.box->GetPosition(true).y - 0.5f);
                s.turn = std::max(s.turn, Turn(s.box));
            }
        }

        for (int i = 0; i < int(drops.size()); ++i)
        {
            SCOPED_TRACE(testing::Message() << "drop " << i);
            const Vec3 at = drops[size_t(i)]->GetPosition(true);
            EXPECT_NEAR(at.y, 0.5f, 0.02f);
            EXPECT_LT(Across(at, Vec3(float(i % 5 - 2) * 10, 0, float(i / 5 - 2) * 10)), 0.05f);
            EXPECT_LT(Turn(drops[size_t(i)]), 2.0f);
        }
        for (size_t i = 0; i < slides.size(); ++i)
        {
            const Slide& s = slides[i];
            SCOPED_TRACE(testing::Message() << "slide " << i);
            EXPECT_LT(s.hop, 0.02f);
            EXPECT_LT(s.turn, 2.0f);
            // Past the seam by more than half its size: it did not catch.
            EXPECT_GT((s.box->GetPosition(true) - s.seam).Dot(s.direction), 0.9f);
        }
        EXPECT_LT(Across(small.back()->GetPosition(true), Vec3(0, 0, 5)), 0.05f);
        EXPECT_NEAR(small.back()->GetPosition(true).y, 3.75f, 0.05f);
        EXPECT_LT(Across(tall.back()->GetPosition(true), Vec3(10, 0, -5)), 0.05f);
        EXPECT_EQ(std::count_if(tall.begin(), tall.end(), [](Pivot* b) { return b->Active(); }), 0);

        for (Pivot* b : drops) b->Release();
        for (Pivot* b : small) b->Release();
        for (Pivot* b : tall) b->Release();
        for (Slide& s : slides) s.box->Release();
    }
}

// A face left out of view is still the face of a solid: a pick down onto a
// brush whose top is hidden stops on that top with a display (the brush
// merged into a model) as without, as on a brush whose top is drawn.
TEST_F(BrushFloorTest, APickStopsOnAHiddenTopWithADisplayAndWithout)
{
    MapWriter::Map map;
    for (int i = 0; i < 2; ++i)
    {
        MapWriter::Entity& tile = map.Add(MapWriter::BrushClass, i + 1);
        tile.brush = MapWriter::BoxBrush(4, 1, 4);
        if (i == 1) tile.brush.faces[1].lockedmapping = 1;   // the top, hidden
        tile.position = {i == 0 ? -2.0f : 2.0f, -0.5f, 0};
        tile.collisiontype = Collision::Scene;
    }
    Save(map, "hidden.map");
    for (bool display : {true, false})
    {
        world->Clear();
        std::unique_ptr<NoGraphicsDriver> headless;
        if (!display) headless = std::make_unique<NoGraphicsDriver>();
        ASSERT_TRUE(Map::Load("hidden.map"));
        for (float x : {-1.3f, 1.3f})
        {
            SCOPED_TRACE(testing::Message() << (display ? "with a display" : "without") << ", x " << x);
            PickInfo pick;
            ASSERT_TRUE(world->Pick(Vec3(x, 5, 0.4f), Vec3(x, -5, 0.4f), &pick, 0, true));
            EXPECT_NEAR(pick.position.y, 0.0f, 1e-3f);
            EXPECT_NEAR(std::fabs(pick.normal.y), 1.0f, 1e-3f);
        }
    }
}

// A server and its clients compute the same pile: four crate brushes of mass
// 1 let go onto each other, a little apart and turned, over a static floor
// brush, are within a thousandth of a unit of each other after every physics
// step with a display and without (the bodies are made in the same order;
// the floor is the brush's hull under its matrix on a server and a merged
// model's compound of world-space hulls on a client, which may part them by
// the last bits of a float once a crate rests on it).
TEST_F(BrushFloorTest, ACrateBrushPileFallsAlikeWithADisplayAndWithout)
{
    MapWriter::Map map;
    MapWriter::Entity& floor = map.Add(MapWriter::BrushClass, 1);
    floor.brush = MapWriter::BoxBrush(40, 1, 40);
    floor.position = {0, -0.5f, 0};
    floor.collisiontype = Collision::Scene;
    for (int i = 0; i < 4; ++i)
    {
        MapWriter::Entity& crate = map.Add(MapWriter::BrushClass, 2 + i);
        crate.brush = MapWriter::BoxBrush(1, 1, 1);
        crate.position = {0.3f * float(i), 1.0f + 1.3f * float(i), -0.2f * float(i)};
        crate.rotation = {7.0f * float(i), 23.0f * float(i), 11.0f * float(i)};
        crate.mass = 1.0f;
        crate.collisiontype = Collision::Prop;
    }
    Save(map, "pile.map");
    // The crates' places after each count of physics steps since the load.
    std::map<int, std::vector<Vec3>> runs[2];
    for (int run = 0; run < 2; ++run)
    {
        const bool display = run == 0;
        SCOPED_TRACE(display ? "with a display" : "without");
        world->Clear();
        std::unique_ptr<NoGraphicsDriver> headless;
        if (!display) headless = std::make_unique<NoGraphicsDriver>();
        ASSERT_TRUE(Map::Load("pile.map"));
        std::vector<Entity*> crates;
        for (Entity* e : world->entities)
            if (e->GetClass() == Object::BrushClass && e->GetMass() > 0.0f) crates.push_back(e);
        ASSERT_EQ(crates.size(), 4u);
        std::sort(crates.begin(), crates.end(),
                  [](Entity* a, Entity* b) { return a->GetPosition(true).y < b->GetPosition(true).y; });
        const int start = world->simulation->stepcount;
        while (world->simulation->stepcount - start < 150)
        {
            // Frames of a millisecond: one step at most each, every step seen.
            const int before = world->simulation->stepcount;
            clock.now += 1;
            Time::Update();
            world->Update();
            if (world->simulation->stepcount == before) continue;
            // The bodies' own states: what the entities show lies between
            // the last two, by how much of a step the frame's time has left.
            std::vector<Vec3>& places = runs[run][world->simulation->stepcount - start];
            for (Entity* crate : crates) places.push_back(crate->body->matrix.GetTranslation());
        }
    }
    int compared = 0;
    for (const auto& [steps, places] : runs[0])
    {
        const auto other = runs[1].find(steps);
        if (other == runs[1].end()) continue;
        ++compared;
        for (size_t i = 0; i < places.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "crate " << i << " after " << steps << " steps");
            EXPECT_LT((places[i] - other->second[i]).Length(), 1e-3f);
        }
    }
    EXPECT_EQ(compared, 150);
}

// A level's floor of many brushes comes into the physics world in the same
// order with a display (the tiles merged into a model for each node of the
// world's tree) and without (a server's brushes), whatever the memory it
// loads into: a pile let go over the junction of four tiles falls to the
// last bit alike on two loads into fresh worlds with a display, the second
// after other allocations. (The order the floor's bodies are made is the
// order a pile's contacts with them are solved in.)
TEST_F(BrushFloorTest, ATiledFloorIsMadeInOneOrderOnEveryLoadWithADisplayAndWithout)
{
    Save(Tiles(), "tiles.map");
    World* first = world;
    struct Load
    {
        bool display;
        int filler;
        std::vector<Vec3> floor;      // the centres of the static bodies, in the order made
        std::vector<float> pile;      // the numbers of the pile's matrices
    };
    Load loads[] = {{true, 0, {}, {}}, {true, 3000, {}, {}}, {false, 0, {}, {}}};
    for (Load& load : loads)
    {
        SCOPED_TRACE(testing::Message() << (load.display ? "with a display" : "without") << ", filler " << load.filler);
        // Blocks of many sizes, every other one freed, last first: what the
        // level allocates next lands elsewhere than on the first load.
        std::vector<std::unique_ptr<char[]>> filler;
        for (int i = 0; i < load.filler; ++i) filler.emplace_back(new char[size_t(16 + (i * 37) % 1500)]);
        for (size_t i = filler.size(); i-- > 0;)
            if (i % 2 == 0) filler[i].reset();
        world = World::Create();
        std::unique_ptr<NoGraphicsDriver> headless;
        if (!load.display) headless = std::make_unique<NoGraphicsDriver>();
        const bool loaded = Map::Load("tiles.map");
        std::vector<std::pair<int, Vec3>> made;
        // The library's own bodies: a merged model gives it one per brush.
        const btCollisionObjectArray& objects =
            static_cast<BulletSimulation*>(world->simulation)->GetDynamicsWorld()->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
        {
            const btRigidBody* rigid = btRigidBody::upcast(objects[i]);
            if (rigid == nullptr || rigid->getBroadphaseHandle() == nullptr) continue;
            btVector3 low, high;
            rigid->getAabb(low, high);
            const btVector3 centre = (low + high) / 2;
            made.emplace_back(rigid->getBroadphaseHandle()->m_uniqueId, Vec3(centre.x(), centre.y(), centre.z()));
        }
        std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& body : made) load.floor.push_back(body.second);
        std::vector<Pivot*> pile;
        for (int i = 0; i < 24 && loaded; ++i)
        {
            Shape* shape = i % 3 == 0   ? Shape::Box()
                           : i % 3 == 1 ? Shape::Sphere()
                                        : Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1);
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            body->SetPosition(float(i % 3) * 1.1f - 1.1f, 0.6f + float(i / 3) * 1.2f, float(i % 2) * 1.1f - 0.55f);
            body->SetRotation(float(i * 7 % 40), float(i * 13 % 90), float(i * 3 % 30));
            body->SetMass(1.0f + float(i % 3));
            body->SetCollisionType(Collision::Prop);
            pile.push_back(body);
        }
        for (int step = 0; step < 150 && loaded && load.display; ++step) Step();
        for (Pivot* body : pile)
        {
            // The body's own state: what the entity shows lies between the
            // last two, by the frame's share of a step.
            const Mat4& m = body->body->matrix;
            for (int r = 0; r < 4; ++r) load.pile.insert(load.pile.end(), {m[r].x, m[r].y, m[r].z, m[r].w});
            body->Release();
        }
        world->Release();
        world = first;
        World::SetCurrent(first);
        ASSERT_TRUE(loaded);
    }
    ASSERT_EQ(loads[0].floor.size(), 36u);
    ASSERT_EQ(loads[2].floor.size(), 36u);
    for (size_t i = 0; i < 36; ++i)
    {
        SCOPED_TRACE(testing::Message() << "body " << i << " made");
        EXPECT_LT((loads[0].floor[i] - loads[2].floor[i]).Length(), 0.01f);
    }
    ASSERT_EQ(loads[0].pile.size(), loads[1].pile.size());
    int apart = 0;
    for (size_t i = 0; i < loads[0].pile.size(); ++i)
        if (loads[1].pile[i] != loads[0].pile[i]) ++apart;
    EXPECT_EQ(apart, 0) << "numbers of the pile's matrices that differ between the loads with a display";
}
