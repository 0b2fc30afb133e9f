#include <gtest/gtest.h>

#include <DetourCrowd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/numbertostring.h"
#include "core/time.h"
#include "math/math.h"
#include "graphics/graphicsdoubles.h"
#include "navigation/agent.h"
#include "navigationfixture.h"
#include "physics/charactercontroller.h"
#include "scene/entity.h"

using namespace Orvane;

namespace
{
    Pivot* Character(const Vec3& at)
    {
        Pivot* walker = Pivot::Create();
        walker->SetPosition(at, true);
        walker->SetMass(1);
        walker->SetPhysicsMode(Entity::CharacterPhysics);
        return walker;
    }

    float Across(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    // The same to the bit: x, y and z's own bits. A vector's memory holds
    // more than its numbers (the object's table pointer, its counters and
    // the padding after z), which differ between equal vectors.
    bool SameBits(const Vec3& a, const Vec3& b)
    {
        const float left[3] = {a.x, a.y, a.z};
        const float right[3] = {b.x, b.y, b.z};
        return std::memcmp(left, right, sizeof(left)) == 0;
    }
}

// Characters made before the mesh is built (as a scene's are, whose tiles
// come after its entities) stand in the crowd once it is, and walk when
// sent; one that stands where the mesh has nothing is told it will not go.
TEST_F(NavigationTest, CharactersMadeBeforeTheMeshWalkOnIt)
{
    Block(0, -0.5f, 0, 30, 1, 30);
    Pivot* early = Character(Vec3(-5, 0, 0));
    Pivot* waiting = Character(Vec3(5, 0, 5));
    Pivot* stranded = Character(Vec3(40, 0, 0));
    // An agent no character puts to sleep takes its place in the crowd at
    // the first step after the build.
    Agent* agent = Mesh()->CreateAgent(Vec3(-5, 0, 5));
    ASSERT_NE(agent->crowdindex, -1);
    EXPECT_EQ(Mesh()->crowd->getAgent(agent->crowdindex)->state, DT_CROWDAGENT_STATE_INVALID);
    ASSERT_TRUE(world->BuildNavMesh());
    Steps(2);   // the first frame starts the clock
    ASSERT_NE(agent->crowdindex, -1);
    EXPECT_EQ(Mesh()->crowd->getAgent(agent->crowdindex)->state, DT_CROWDAGENT_STATE_WALKING);
    delete agent;

    EXPECT_TRUE(early->GoToPoint(Vec3(5, 0, -3), 3.0f, 8.0f));
    EXPECT_TRUE(waiting->Follow(early, 3.0f, 8.0f));
    EXPECT_FALSE(stranded->GoToPoint(Vec3(0, 0, 0), 3.0f, 8.0f));
    Steps(600);
    // Its follower, come up behind it, may have nudged it a little: by no
    // more than the two walkers' radii.
    EXPECT_LT(Across(early->GetPosition(true), Vec3(5, 0, -3)), 0.8f);
    EXPECT_LT(Across(waiting->GetPosition(true), early->GetPosition(true)), 1.5f);
    EXPECT_NEAR(stranded->GetPosition(true).x, 40.0f, 0.01f);
    for (Pivot* walker : {early, waiting, stranded}) walker->Release();
}

// A target above or below the floor, within the agent's reach (2.01 × 1.8
// up and down), is walked to the floor's point under or over it, also while
// the tiles are rebuilt under the walk; a point out of reach is refused. A
// follower of a point at eye height stands under it.
TEST_F(NavigationTest, TargetsOffTheFloorAreReachedAtTheFloorsNearestPoint)
{
    for (float h : {0.0f, -2.0f, -1.0f, 1.5f, 3.5f})
    {
        SCOPED_TRACE(h);
        world->Clear();
        Block(0, -0.5f, 0, 30, 1, 30);
        ASSERT_TRUE(world->BuildNavMesh());
        Pivot* walker = Character(Vec3(0, 0, 0));
        ASSERT_TRUE(walker->GoToPoint(Vec3(0, h, -8), 3.0f, 8.0f));
        // The floor's tiles are rebuilt while the walker is on its way.
        world->InvalidateNavMesh(AABB(Vec3(-15, -1, -15), Vec3(15, 0, 15)));
        Steps(300);
        EXPECT_LT(Across(walker->GetPosition(true), Vec3(0, 0, -8)), 0.2f);
        walker->Release();
    }
    world->Clear();
    Block(0, -0.5f, 0, 30, 1, 30);
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walker = Character(Vec3(0, 0, 0));
    EXPECT_FALSE(walker->GoToPoint(Vec3(0, 4, -8), 3.0f, 8.0f));
    EXPECT_FALSE(walker->GoToPoint(Vec3(0, -4, -8), 3.0f, 8.0f));
    Pivot* eyes = Pivot::Create();
    eyes->SetPosition(0, 1.6f, -6);
    ASSERT_TRUE(walker->Follow(eyes, 3.0f, 8.0f));
    Steps(300);
    EXPECT_LT(Across(walker->GetPosition(true), Vec3(0, 0, -6)), 0.5f);
    walker->Release();
    eyes->Release();
}

// Worlds smaller than a tile's border still find paths on a floor larger
// than the world with a crate standing over it, and a walker let go a unit
// above the floor walks: every world below 64 has a world of 64's tiles.
TEST_F(NavigationTest, SmallWorldsFindPathsUnderACrate)
{
    for (float size : {4.0f, 16.0f})
    {
        SCOPED_TRACE(size);
        world->Clear();
        world->SetSize(size);
        EXPECT_EQ(Mesh()->tilecells, 8);
        EXPECT_FLOAT_EQ(Mesh()->config.ch, 1.0f / 128.0f);
        Block(0, -0.5f, 0, 6, 1, 6);
        Block(0, 3.0f, 0, 1, 1, 1);
        ASSERT_TRUE(world->BuildNavMesh());
        std::vector<Vec3> points;
        EXPECT_TRUE(Mesh()->FindPath(Vec3(0, 1, 0), Vec3(1, 0, 1), points));
        EXPECT_TRUE(Mesh()->FindPath(Vec3(-2, 0, -2), Vec3(2, 0, 2), points));
        Pivot* walker = Character(Vec3(0, 1, 0));
        EXPECT_TRUE(walker->GoToPoint(Vec3(1, 0, 1), 3.0f, 8.0f));
        walker->Release();
    }
}

// A world past the library's reach keeps tiles of 1024 cells (a world of
// 8192's) and says so; its mesh, of bounded size, is built and walked in the
// middle of the world.
TEST_F(NavigationTest, HugeWorldsKeepBoundedTilesAndSaySo)
{
    for (float size : {8192.0f, 1e6f, 3e10f, 1e30f, FLT_MAX})
    {
        SCOPED_TRACE(size);
        world->Clear();
        PrintCapture capture;
        world->SetSize(size);
        ASSERT_NE(Mesh(), nullptr);
        EXPECT_EQ(Mesh()->tilecells, 1024);
        EXPECT_FLOAT_EQ(Mesh()->config.ch, 1.0f);
        EXPECT_EQ(Mesh()->config.width, 1024 + 2 * 7);
        EXPECT_FLOAT_EQ(Mesh()->bounds.max.x, 4096.0f);
        const std::string said = size > 8192.0f ? "Error: World size " + NumberToString(double(size)) +
                                                      " is too large for navigation; the navigation mesh covers "
                                                      "the middle 8192 units."
                                                : std::string();
        EXPECT_EQ(capture.Errors(), said.empty() ? "" : said + "\n");
    }
    // Every one of them has the same tiles.
    Block(0, -0.5f, 0, 20, 1, 20);
    ASSERT_TRUE(world->BuildNavMesh());
    std::vector<Vec3> points;
    EXPECT_TRUE(Mesh()->FindPath(Vec3(-8, 0, -8), Vec3(8, 0, 8), points));
}

// Walkers reach their targets in every world size the navigation takes, as
// at 1024, also while the floor's tiles are rebuilt under the walk: past
// 4096 the cells are near a unit high, and the crowd's own short look for
// the rebuilt polygons under the walker and its target met nothing.
TEST_F(NavigationTest, WalkersArriveInEveryWorldSizeWhileTheirFloorIsRebuilt)
{
    struct Trip
    {
        Vec3 from, to;
    };
    const Trip trips[] = {{Vec3(-4, 0, -4), Vec3(4, 0, 4)}, {Vec3(5, 0, -6), Vec3(-3, 0, 5)}, {Vec3(0, 0, 0), Vec3(8, 0, 8)}};
    for (float size : {1024.0f, 7000.0f, 8000.0f, 8192.0f, 1e9f})
    {
        world->Clear();
        world->SetSize(size);
        Block(0, -0.5f, 0, 20, 1, 20);
        ASSERT_TRUE(world->BuildNavMesh());
        for (const Trip& trip : trips)
        {
            SCOPED_TRACE(testing::Message() << "size " << size << " to " << trip.to.x << ", " << trip.to.z);
            Pivot* walker = Character(trip.from);
            EXPECT_TRUE(walker->GoToPoint(trip.to, 6.0f, 20.0f));
            world->InvalidateNavMesh(AABB(Vec3(-10, -1, -10), Vec3(10, 0, 10)));
            Settle();
            Steps(240);
            EXPECT_LT(Across(walker->GetPosition(true), trip.to), 0.05f);
            walker->Release();
        }
    }
}

// A walker sent at a pace walks at that pace, up to a unit a step (60
// units/s) and 120 units/s², in the smallest cells and the tallest, and
// stops at its goal however fast it came; a pace it cannot walk is refused
// with its line, answers false and leaves the walker where it stands.
TEST_F(NavigationTest, WalkersWalkAtThePaceAskedAndPacesTheyCannotWalkAreRefused)
{
    struct Pace
    {
        float speed, acceleration;
    };
    for (float size : {1024.0f, 8192.0f})
    {
        world->Clear();
        world->SetSize(size);
        Block(0, -0.5f, 0, 140, 1, 20);
        ASSERT_TRUE(world->BuildNavMesh());
        for (const Pace& pace : {Pace{20, 120}, Pace{30, 120}, Pace{50, 120}, Pace{40, 20}, Pace{60, 120}})
        {
            SCOPED_TRACE(testing::Message() << size << ": " << pace.speed << " " << pace.acceleration);
            Pivot* walker = Character(Vec3(-60, 0, 3.3f));
            PrintCapture capture;
            ASSERT_TRUE(walker->GoToPoint(Vec3(60, 0, 3.3f), pace.speed, pace.acceleration));
            float fastest = 0.0f;
            for (int frame = 0; frame < 600; ++frame)
            {
                Steps(1);
                fastest = std::max(fastest, walker->GetVelocity(true).Length());
            }
            EXPECT_NEAR(fastest, pace.speed, 0.01f * pace.speed);
            EXPECT_LT(Across(walker->GetPosition(true), Vec3(60, 0, 3.3f)), 0.05f);
            EXPECT_EQ(capture.Errors(), "");
            walker->Release();
        }
    }
    Pivot* walker = Character(Vec3(-4, 0, 0));
    Pivot* leader = Pivot::Create();
    leader->SetPosition(4, 0, 0);
    const Pace refused[] = {{0, 8},       {-3, 8},      {3, 0},       {3, -8},          {-0.0f, -0.0f},
                            {60.01f, 8},  {5000, 5000}, {1e7f, 1e7f}, {40, 120.01f},    {40, 1e7f},
                            {3.5f, 3e38f}, {0.04f, 8},  {3, 0.04f},   {1e-30f, 1e-30f}};
    for (const Pace& pace : refused)
    {
        SCOPED_TRACE(testing::Message() << pace.speed << " " << pace.acceleration);
        PrintCapture capture;
        EXPECT_FALSE(walker->GoToPoint(Vec3(4, 0, 0), pace.speed, pace.acceleration));
        EXPECT_FALSE(walker->Follow(leader, pace.speed, pace.acceleration));
        EXPECT_EQ(capture.Errors(), "Error: Character speed out of range.\nError: Character speed out of range.\n");
    }
    Steps(60);
    EXPECT_EQ(walker->GetPosition(true).x, -4.0f);
    walker->Release();
    leader->Release();
}

// The same follow walks the same way, to the bit, whatever the game drew
// from its random numbers before (as a test run before it, or a client's
// particles, do).
TEST_F(NavigationTest, AFollowWalksTheSameWayWhateverTheGameDrewBefore)
{
    const auto walk = [this](int draws) {
        for (int i = 0; i < draws; ++i) Math::Random(1.0f);
        world->Release();
        Time::Reset();
        clock.now = 1000;
        Time::Update();
        world = World::Create();
        Block(0, -0.5f, 0, 30, 1, 30);
        EXPECT_TRUE(world->BuildNavMesh());
        Pivot* leader = Character(Vec3(-5, 0, 0));
        Pivot* follower = Character(Vec3(5, 0, 5));
        EXPECT_TRUE(leader->GoToPoint(Vec3(5, 0, -3), 3.0f, 8.0f));
        EXPECT_TRUE(follower->Follow(leader, 3.0f, 8.0f));
        Steps(400);
        const std::vector<Vec3> ends = {leader->GetPosition(true), follower->GetPosition(true)};
        leader->Release();
        follower->Release();
        return ends;
    };
    const std::vector<Vec3> first = walk(0);
    for (int draws : {1, 7})
    {
        const std::vector<Vec3> again = walk(draws);
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_TRUE(SameBits(first[i], again[i]))
                << draws << ": " << first[i].x << " " << first[i].y << " " << first[i].z << " against " << again[i].x
                << " " << again[i].y << " " << again[i].z;
        }
    }
}
