#include <gtest/gtest.h>

#include <DetourCrowd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "core/system.h"
#include "navigation/agent.h"
#include "physics/charactercontroller.h"
#include "scene/actor.h"
#include "navigationfixture.h"
#include "scene/entity.h"

using namespace Orvane;

namespace
{
    // The bits of a float, to write into a record.
    int Bits(float value)
    {
        int bits = 0;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

    int finalized = 0;
    void CountFinalize(void*) { ++finalized; }

    // Whether the segment crosses the wall's plane x = 0 beside the wall.
    bool CrossesWall(const Vec3& a, const Vec3& b)
    {
        if ((a.x < -0.5f) == (b.x < -0.5f) && (a.x > 0.5f) == (b.x > 0.5f)) return false;
        if (std::fabs(b.x - a.x) < 1e-6f) return a.z > -14.0f && a.z < 6.0f;
        const float t = (0.0f - a.x) / (b.x - a.x);
        const float z = a.z + (b.z - a.z) * t;
        return z > -14.4f && z < 6.4f;
    }
}

TEST_F(NavigationTest, WorldSizeGivesTheDerivedParameters)
{
    struct Case
    {
        float size;
        int tilecells;
        float cellheight;
        int walkableheight, walkableclimb, walkableradius, border, width;
    };
    const Case cases[] = {
        {1024.0f, 128, 0.125f, 15, 4, 4, 7, 142},
        {2048.0f, 256, 0.25f, 8, 2, 4, 7, 270},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        world->SetSize(c.size);
        RecastNavMesh* mesh = Mesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->gridcount, 64);
        EXPECT_EQ(mesh->tilecells, c.tilecells);
        EXPECT_FLOAT_EQ(mesh->config.ch, c.cellheight);
        EXPECT_FLOAT_EQ(mesh->config.cs, 0.125f);
        EXPECT_EQ(mesh->config.walkableHeight, c.walkableheight);
        EXPECT_EQ(mesh->config.walkableClimb, c.walkableclimb);
        EXPECT_EQ(mesh->config.walkableRadius, c.walkableradius);
        EXPECT_EQ(mesh->config.borderSize, c.border);
        EXPECT_EQ(mesh->config.width, c.width);
        EXPECT_EQ(mesh->config.maxEdgeLen, 96);
        // A cube whatever the height asked for.
        EXPECT_FLOAT_EQ(mesh->bounds.max.y - mesh->bounds.min.y, mesh->bounds.max.x - mesh->bounds.min.x);
        EXPECT_FLOAT_EQ(mesh->bounds.max.x, 64 * 0.125f * float(c.tilecells) / 2);
    }
}

// A world of any size finds paths on a flat floor: below a world of 64 the
// tiles keep a world of 64's, of 8 cells 1/128 high, which counts the
// agent's height in cells the library's spans can hold (a tile of two cells
// wholly on a floor held no polygon).
TEST_F(NavigationTest, SmallWorldsFindPathsOnAFlatFloor)
{
    for (float size : {4.0f, 12.0f, 32.0f})
    {
        SCOPED_TRACE(size);
        world->SetSize(size);
        EXPECT_EQ(Mesh()->tilecells, 8);
        EXPECT_FLOAT_EQ(Mesh()->config.ch, 1.0f / 128.0f);
        Pivot* floor = Block(0, -0.5f, 0, 3, 1, 3);
        ASSERT_TRUE(world->BuildNavMesh());
        std::vector<Vec3> points;
        EXPECT_TRUE(Mesh()->FindPath(Vec3(-0.5f, 0, 0), Vec3(0.5f, 0, 0), points));
        floor->Release();
    }
}

TEST_F(NavigationTest, PathGoesAroundTheWallOneUnitAboveTheMesh)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    std::vector<Vec3> points;
    ASSERT_TRUE(Mesh()->FindPath(Vec3(-5, 0, 0), Vec3(5, 0, 0), points));
    ASSERT_GE(points.size(), 3u);
    EXPECT_NEAR(points.front().x, -5.0f, 0.01f);
    EXPECT_NEAR(points.back().x, 5.0f, 0.01f);
    bool around = false;
    for (size_t i = 0; i < points.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The floor's top is at 0; the detail mesh keeps within a cell height.
        EXPECT_NEAR(points[i].y, 1.0f, 0.15f);
        if (points[i].z > 6.0f) around = true;
        if (i > 0)
        {
            EXPECT_FALSE(CrossesWall(points[i - 1], points[i]));
        }
    }
    EXPECT_TRUE(around);

    // Points are appended, never replaced.
    const size_t before = points.size();
    ASSERT_TRUE(Mesh()->FindPath(Vec3(-5, 0, 10), Vec3(5, 0, 10), points));
    EXPECT_GT(points.size(), before);
}

TEST_F(NavigationTest, UnreachableTargetsGiveFalseAndNoPoints)
{
    Room();
    Block(100, -0.5f, 0, 10, 1, 10);   // an island of its own
    ASSERT_TRUE(world->BuildNavMesh());
    // An island, a point above the reach of the floor (2.01 × 1.8), none.
    const Vec3 targets[] = {Vec3(100, 0, 0), Vec3(5, 4, 0), Vec3(300, 0, 300)};
    for (const Vec3& target : targets)
    {
        std::vector<Vec3> points(1, Vec3(7, 7, 7));
        EXPECT_FALSE(Mesh()->FindPath(Vec3(-5, 0, 0), target, points));
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].x, 7.0f);
    }
}

TEST_F(NavigationTest, WalkersGoAroundTheWallReachTheirTargetsAndStop)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walkers[2] = {Pivot::Create(), Pivot::Create()};
    const Vec3 goals[2] = {Vec3(5, 0, 0), Vec3(5, 0, -2)};
    for (int i = 0; i < 2; ++i)
    {
        walkers[i]->SetPosition(-5, 0, float(-2 * i));
        EXPECT_FALSE(walkers[i]->GoToPoint(goals[i], 3.0f, 8.0f));   // only characters walk
        walkers[i]->SetMass(1);   // a character without mass never moves
        walkers[i]->SetPhysicsMode(Entity::CharacterPhysics);
        ASSERT_TRUE(walkers[i]->GoToPoint(goals[i], 3.0f, 8.0f));
    }
    float farthest = 0.0f;
    for (int step = 0; step < 60 * 30; ++step)
    {
        Steps(1);
        for (Pivot* walker : walkers)
        {
            const Vec3 p = walker->GetPosition(true);
            farthest = std::max(farthest, p.z);
            ASSERT_FALSE(std::fabs(p.x) < 0.5f && p.z > -14.0f && p.z < 6.0f) << "walked through the wall";
        }
    }
    EXPECT_GT(farthest, 6.0f);
    for (int i = 0; i < 2; ++i)
    {
        const Vec3 p = walkers[i]->GetPosition(true);
        EXPECT_NEAR(p.x, goals[i].x, 0.3f);
        EXPECT_NEAR(p.z, goals[i].z, 0.3f);
    }
    // Standing still: another second changes nothing much.
    const Vec3 rest = walkers[0]->GetPosition(true);
    Steps(60);
    EXPECT_LT((walkers[0]->GetPosition(true) - rest).Length(), 0.05f);

    // Stop ends a trip where the walker stands.
    ASSERT_TRUE(walkers[0]->GoToPoint(-5, 0, 0, 3.0f, 8.0f));
    Steps(30);
    walkers[0]->Stop();
    Steps(5);
    const Vec3 stopped = walkers[0]->GetPosition(true);
    Steps(120);
    EXPECT_LT((walkers[0]->GetPosition(true) - stopped).Length(), 0.3f);
    EXPECT_GT(walkers[0]->GetPosition(true).x, -4.0f);
    for (Pivot* walker : walkers) walker->Release();
}

namespace
{
    // Sends another walker off while its own character falls asleep, and
    // may end a third one's walking and its life.
    class RestlessActor : public Actor
    {
    public:
        Entity* other = nullptr;
        Entity* doomed = nullptr;
        World* resized = nullptr;
        Vec3 goal;
        void Sleep() override
        {
            if (other != nullptr) other->GoToPoint(goal, 3.0f, 8.0f);
            if (resized != nullptr)
            {
                World* world = resized;
                resized = nullptr;
                world->SetSize(256.0f);
            }
            if (doomed == nullptr) return;
            Entity* going = doomed;
            doomed = nullptr;
            going->SetPhysicsMode(Entity::RigidBodyPhysics);
            going->Release();
        }
    };
}

TEST_F(NavigationTest, WalkersWalkOnTheFirstRequestAfterTheMeshIsRemade)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walkers[2] = {Pivot::Create(), Pivot::Create()};
    RestlessActor* actors[2] = {new RestlessActor(), new RestlessActor()};
    for (int i = 0; i < 2; ++i)
    {
        walkers[i]->SetPosition(-5, 0, float(-2 * i));
        walkers[i]->SetMass(1);
        walkers[i]->SetPhysicsMode(Entity::CharacterPhysics);
        ASSERT_TRUE(walkers[i]->GoToPoint(Vec3(-5, 0, 10), 3.0f, 8.0f));
        // Each one's sleep sends the other off, the second one's after the
        // first has already gone to sleep.
        actors[i]->other = walkers[1 - i];
        actors[i]->goal = Vec3(-6, 0, 8);
        walkers[i]->SetActor(actors[i]);
    }
    // The first one's sleep also ends a third walker, still listed after it.
    Pivot* doomed = Pivot::Create();
    doomed->SetPosition(-5, 0, 4);
    doomed->SetMass(1);
    doomed->SetPhysicsMode(Entity::CharacterPhysics);
    actors[0]->doomed = doomed;
    // The second one's sleep resizes the world once more: the later size stands.
    actors[1]->resized = world;
    Steps(10);

    // A new mesh: the old one's characters stop and sleep, giving back
    // their agents; none is left holding the old crowd.
    world->SetSize(512.0f);
    EXPECT_EQ(world->GetSize(), 256.0f);
    ASSERT_NE(Mesh(), nullptr);
    EXPECT_EQ(Mesh()->tilecells, 32);
    for (Pivot* walker : walkers)
    {
        ASSERT_NE(walker->charactercontroller, nullptr);
        EXPECT_TRUE(walker->charactercontroller->asleep);
        EXPECT_EQ(walker->charactercontroller->agent, nullptr);
        walker->SetActor(nullptr);   // the entity's reference goes with it
    }
    ASSERT_TRUE(world->BuildNavMesh());
    for (Pivot* walker : walkers)
    {
        EXPECT_TRUE(walker->GoToPoint(Vec3(5, 0, 0), 3.0f, 8.0f));
        ASSERT_NE(walker->charactercontroller->agent, nullptr);
        EXPECT_EQ(walker->charactercontroller->agent->mesh, Mesh());
    }
    for (Pivot* walker : walkers) walker->Release();
}

namespace
{
    // A walker on its way across the room, with its agent on the mesh.
    Pivot* Walker()
    {
        Pivot* walker = Pivot::Create();
        walker->SetPosition(-5, 0, 0);
        walker->SetMass(1);
        walker->SetPhysicsMode(Entity::CharacterPhysics);
        EXPECT_TRUE(walker->GoToPoint(Vec3(-5, 0, 10), 3.0f, 8.0f));
        return walker;
    }

    // Lets its own entity go as its character falls asleep.
    class VanishingActor : public Actor
    {
    public:
        int sleeps = 0;
        void Sleep() override
        {
            ++sleeps;
            if (entity != nullptr) entity->Release();
        }
    };
}

TEST_F(NavigationTest, AWalkerMayLetItselfGoAsTheMeshPutsItToSleep)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walker = Walker();
    VanishingActor* actor = new VanishingActor();
    actor->AddRef();   // the test's own, to read it afterwards
    walker->SetActor(actor);
    Steps(10);
    world->SetSize(512.0f);
    EXPECT_EQ(actor->sleeps, 1);
    EXPECT_TRUE(world->charactercontrollers.empty());
    actor->Release();
}

namespace
{
    // Gives up its own character while it falls asleep.
    class QuittingActor : public Actor
    {
    public:
        void Sleep() override { entity->SetPhysicsMode(Entity::RigidBodyPhysics); }
    };
}

// A character whose sleep ends its own character, as the old mesh goes, is
// gone when the sleep returns; the mesh and the world go on.
TEST_F(NavigationTest, ACharacterMayEndItselfWhileTheMeshPutsItToSleep)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walker = Walker();
    walker->SetActor(new QuittingActor());
    Steps(10);

    world->SetSize(512.0f);
    EXPECT_EQ(world->GetSize(), 512.0f);
    EXPECT_EQ(walker->charactercontroller, nullptr);
    EXPECT_EQ(walker->physicsmode, Entity::RigidBodyPhysics);
    walker->SetActor(nullptr);
    walker->Release();
}

namespace
{
    // Lets the world go while its character falls asleep.
    class WorldEndingActor : public Actor
    {
    public:
        World** held = nullptr;
        void Sleep() override
        {
            World* world = *held;
            *held = nullptr;
            world->Release();
        }
    };
}

// The last reference to a world may go while its resize puts its characters
// to sleep: the resize finishes on a world that still stands, which then goes.
TEST_F(NavigationTest, AWorldMayBeReleasedWhileItsResizePutsItsCharactersToSleep)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* walker = Walker();
    WorldEndingActor* actor = new WorldEndingActor();
    actor->held = &world;
    walker->SetActor(actor);
    Steps(10);

    // The world takes its entities with it.
    World* resized = world;
    resized->SetSize(512.0f);
    EXPECT_EQ(world, nullptr);
}

TEST_F(NavigationTest, FollowerKeepsUpWithItsTargetAndForgetsItWhenItGoes)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Pivot* leader = Pivot::Create();
    leader->SetPosition(-8, 0, 10);
    Pivot* follower = Pivot::Create();
    follower->SetPosition(-8, 0, -8);
    follower->SetMass(1);
    follower->SetPhysicsMode(Entity::CharacterPhysics);
    ASSERT_TRUE(follower->Follow(leader, 4.0f, 8.0f));
    EXPECT_TRUE(follower->Follow(leader, 4.0f, 8.0f));
    Steps(60 * 10);
    EXPECT_LT((follower->GetPosition(true) - leader->GetPosition(true)).Length(), 1.0f);
    leader->SetPosition(8, 0, 10);
    Steps(60 * 10);
    EXPECT_LT((follower->GetPosition(true) - leader->GetPosition(true)).Length(), 1.0f);
    leader->Release();
    Steps(10);
    follower->Release();
}

TEST_F(NavigationTest, MovingAnObstacleRebuildsOnlyItsTiles)
{
    Pivot* wall = Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Settle();   // placing the blocks queued their tiles too
    std::vector<dtTileRef> before;
    for (auto& column : Mesh()->tiles)
        for (NavTile* tile : column) before.push_back(static_cast<RecastNavTile*>(tile)->tileref);

    finalized = 0;
    System::AddHook(System::NavTileHook, CountFinalize);
    wall->SetPosition(3, 1.5f, -4);
    Settle();
    System::RemoveHook(System::NavTileHook, CountFinalize);
    EXPECT_TRUE(Mesh()->rebuildqueue.empty());

    // The wall stood in tiles 31 and 32 on both axes, and stands there still.
    std::set<int> rebuilt;
    size_t index = 0;
    for (auto& column : Mesh()->tiles)
        for (NavTile* tile : column)
        {
            if (static_cast<RecastNavTile*>(tile)->tileref != before[index]) rebuilt.insert(tile->gridx * 64 + tile->gridz);
            ++index;
        }
    const std::set<int> expected = {31 * 64 + 31, 31 * 64 + 32, 32 * 64 + 31, 32 * 64 + 32};
    EXPECT_EQ(rebuilt, expected);
    EXPECT_EQ(finalized, 4);

    // The path now passes around the moved wall.
    std::vector<Vec3> points;
    ASSERT_TRUE(Mesh()->FindPath(Vec3(-5, 0, 0), Vec3(8, 0, 0), points));
    bool around = false;
    for (const Vec3& p : points) around = around || p.z > 6.0f;
    EXPECT_TRUE(around);
}

// A full build takes in the blocks just placed (nothing is left queued, and
// no update rebuilds them). A later change rebuilds its tiles on threads,
// each installed InstallDelay updates after it started, waited for, never
// earlier, however fast its thread ran: frames given time to spare install
// nothing sooner.
TEST_F(NavigationTest, AFullBuildLeavesNothingQueuedAndRebuildsJoinAtAFixedUpdate)
{
    Pivot* wall = Room();
    ASSERT_TRUE(world->BuildNavMesh());
    EXPECT_TRUE(world->navupdatelist.empty());
    EXPECT_TRUE(Mesh()->rebuildqueue.empty());
    finalized = 0;
    System::AddHook(System::NavTileHook, CountFinalize);
    Steps(10);
    EXPECT_EQ(finalized, 0);
    EXPECT_TRUE(Mesh()->rebuildqueue.empty());

    // The wall stands in four tiles: they start one an update.
    wall->SetPosition(3, 1.5f, -4);
    std::vector<int> installed;
    for (int frame = 0; frame < 4 + NavMesh::InstallDelay + 2; ++frame)
    {
        Steps(1);
        installed.push_back(finalized);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    System::RemoveHook(System::NavTileHook, CountFinalize);
    std::vector<int> expected;
    for (int frame = 0; frame < 4 + NavMesh::InstallDelay + 2; ++frame)
        expected.push_back(std::clamp(frame + 1 - NavMesh::InstallDelay, 0, 4));
    EXPECT_EQ(installed, expected);
    EXPECT_TRUE(Mesh()->building.empty());
}

// A scene's tile records read while tiles build (a load clears a tile or
// fills it from its record): each such tile leaves the mesh's building list,
// and the updates that follow go on.
TEST_F(NavigationTest, ATileALoadClearsOrFillsWhileItBuildsLeavesTheBuildingList)
{
    Pivot* wall = Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Settle();
    std::map<NavTile*, std::vector<unsigned char>> records;
    for (int x = 31; x <= 32; ++x)
        for (int z = 31; z <= 32; ++z) records[Mesh()->GetTile(x, z)] = Record(Mesh()->GetTile(x, z));
    wall->SetPosition(3, 1.5f, -4);
    const auto building = [this]() -> NavTile* {
        for (int frame = 0; frame < 8 && Mesh()->building.empty(); ++frame) Steps(1);
        return Mesh()->building.empty() ? nullptr : Mesh()->building.front();
    };
    const auto listed = [this](NavTile* tile) {
        return std::find(Mesh()->building.begin(), Mesh()->building.end(), tile) != Mesh()->building.end();
    };
    NavTile* cleared = building();
    ASSERT_NE(cleared, nullptr);
    cleared->Clear();
    cleared->Finalize();
    EXPECT_FALSE(listed(cleared));
    NavTile* filled = building();
    ASSERT_NE(filled, nullptr);
    ASSERT_EQ(records.count(filled), 1u);
    Load(filled, records[filled]);
    EXPECT_GT(filled->GetDataSize(), 0);
    EXPECT_FALSE(listed(filled));
    Settle();
    EXPECT_TRUE(Mesh()->building.empty());
}

TEST_F(NavigationTest, TileRecordRoundTripsAndBadRecordsAreRefused)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    NavTile* tile = Mesh()->GetTile(31, 31);
    const int size = tile->GetDataSize();
    ASSERT_GT(size, 0);
    const std::vector<unsigned char> record = Record(tile);
    const std::vector<unsigned char> bytes = TileBytes(tile);
    // Where the Detour data starts: after the surfaces.
    BankStream* probe = BankStream::Create(nullptr, true);
    probe->Write(record.data(), int(record.size()));
    probe->Seek(0);
    const int count = probe->ReadInt();
    for (int s = 0; s < count; ++s)
    {
        probe->ReadInt();
        for (int block = 0; block < 2; ++block)
        {
            const int bytecount = probe->ReadInt();
            probe->Seek(probe->GetPos() + bytecount);
        }
    }
    const int datasizeat = probe->GetPos();

    probe->Release();
    std::vector<Surface*> surfaces;
    tile->GetDebugSurfaces(surfaces);
    EXPECT_EQ(surfaces.size(), 3u);   // the polygons and two kinds of edges

    // Into a fresh mesh of the same grid: the same tile, byte for byte.
    world->SetSize(1024.5f);
    world->SetSize(1024.0f);
    NavTile* fresh = Mesh()->GetTile(31, 31);
    EXPECT_EQ(fresh->GetDataSize(), 0);
    Load(fresh, record);
    EXPECT_EQ(fresh->GetDataSize(), size);
    EXPECT_TRUE(TileBytes(fresh) == bytes);
    // The surfaces come back as they were written.
    const std::vector<unsigned char> again = Record(fresh);
    ASSERT_GE(again.size(), size_t(datasizeat));
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + datasizeat, again.begin()));
    std::vector<Surface*> loaded;
    fresh->GetDebugSurfaces(loaded);
    EXPECT_EQ(loaded.size(), 3u);
    std::vector<Vec3> points;
    EXPECT_TRUE(Mesh()->FindPath(Vec3(-10, 0, -10), Vec3(-3, 0, -3), points));

    // An empty tile writes no data, and reading that empties the tile.
    const std::vector<unsigned char> empty = Record(Mesh()->GetTile(0, 0));
    EXPECT_EQ(empty, std::vector<unsigned char>(8, 0));
    Load(fresh, empty);
    EXPECT_EQ(fresh->GetDataSize(), 0);

    struct Corruption
    {
        const char* name;
        int offset;   // where the int32 goes: in the record, or in the Detour data
        bool fromdata;
        int value;
        size_t cut;   // bytes kept instead (0: the whole record)
    };
    const int dataat = datasizeat + 4;
    const Corruption cases[] = {
        {"truncated in the data", 0, false, 0, record.size() - 10},
        {"truncated in the surfaces", 0, false, 0, 30},
        {"bad magic", 0, true, 0x12345678, 0},
        {"bad version", 4, true, 99, 0},
        {"another tile", 8, true, 5, 0},
        {"too many polygons", 24, true, 1000000, 0},
        {"data size beyond the stream", datasizeat, false, int(record.size()), 0},
        {"negative surface count", 0, false, -1, 0},
        {"surface count beyond the stream", 0, false, 1000000, 0},
        {"draw mode", 4, false, 7, 0},
        // Numbers Detour measures with and turns into cell numbers.
        {"walkable height no number", 60, true, Bits(std::nanf("")), 0},
        {"bounds no number", 72, true, Bits(std::nanf("")), 0},
        {"bounds past the range", 84, true, Bits(3.4e38f), 0},
        {"bounds reversed", 84, true, Bits(-1e6f), 0},
        {"quantisation past the cells", 96, true, Bits(1e30f), 0},
        {"quantisation zero", 96, true, Bits(0.0f), 0},
        {"corner past the range", 100, true, Bits(-3.4e38f), 0},
        {"corner infinite", 104, true, Bits(std::numeric_limits<float>::infinity()), 0},
    };
    for (const Corruption& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bad = record;
        if (c.cut > 0) bad.resize(c.cut);
        if (c.cut == 0)
        {
            const int at = c.fromdata ? dataat + c.offset : c.offset;
            std::memcpy(&bad[size_t(at)], &c.value, 4);
        }
        Load(fresh, record);
        ASSERT_GT(fresh->GetDataSize(), 0);
        PrintedLines().clear();
        Load(fresh, bad);
        EXPECT_NE(Printed().find("Error: Invalid navigation tile record.\n"), std::string::npos);
        EXPECT_EQ(fresh->GetDataSize(), 0);
        std::vector<Surface*> left;
        fresh->GetDebugSurfaces(left);
        EXPECT_TRUE(left.empty());
    }
}

TEST_F(NavigationTest, FourBuildThreadsGiveTheSameMeshAsOne)
{
    Room();
    Block(-30, -0.5f, 20, 20, 1, 20);
    Block(-30, 0.5f, 20, 2, 1, 2);
    Mesh()->maxbuildthreads = 1;
    ASSERT_TRUE(Mesh()->Build());
    const std::vector<std::vector<unsigned char>> one = TileBytes();
    size_t built = 0;
    for (const auto& bytes : one) built += bytes.empty() ? 0 : 1;
    EXPECT_GE(built, 9u);
    Mesh()->Clear();
    Mesh()->maxbuildthreads = 4;
    ASSERT_TRUE(Mesh()->Build());
    EXPECT_TRUE(TileBytes() == one);
    EXPECT_TRUE(world->IsNavMeshReady());
}

TEST_F(NavigationTest, CancelledBuildEndsItsThreadsAndLeavesNoTile)
{
    Room();
    Mesh()->maxbuildthreads = 4;
    static int calls;
    calls = 0;
    // Cancels once the room's tiles have started.
    ASSERT_FALSE(Mesh()->Build([](float progress) { return ++calls > 33 * 64 ? 0 : 1; }));
    for (auto& column : Mesh()->tiles)
        for (NavTile* tile : column)
        {
            EXPECT_EQ(tile->buildthread, nullptr);
            EXPECT_EQ(tile->GetDataSize(), 0);
        }
    // Progress runs from 0 and never reaches 1.
    float last = -1.0f, first = -1.0f;
    static float* seen[2];
    seen[0] = &first;
    seen[1] = &last;
    ASSERT_TRUE(Mesh()->Build([](float progress) {
        if (*seen[0] < 0) *seen[0] = progress;
        *seen[1] = progress;
        return 1;
    }));
    EXPECT_EQ(first, 0.0f);
    EXPECT_FLOAT_EQ(last, 4095.0f / 4096.0f);
}

TEST_F(NavigationTest, ThreadedBuildMatchesTileByTileAndSurvivesAClearFromItsProgress)
{
    Room();
    Block(-30, -0.5f, 20, 20, 1, 20);
    RecastNavMesh* mesh = Mesh();
    for (int x = 0; x < mesh->gridcount; ++x)
        for (int z = 0; z < mesh->gridcount; ++z)
            ASSERT_TRUE(mesh->BuildTile(x, z, float(mesh->config.maxEdgeLen), mesh->config.maxSimplificationError));
    const std::vector<std::vector<unsigned char>> tiled = TileBytes();
    mesh->Clear();
    mesh->maxbuildthreads = 1;
    ASSERT_TRUE(mesh->Build());
    EXPECT_TRUE(TileBytes() == tiled);

    // Emptying the mesh from the progress while tiles are still building
    // waits for those builds; the rest of the pass builds as usual.
    static NavMesh* cleared;
    static int calls;
    cleared = mesh;
    calls = 0;
    mesh->maxbuildthreads = 4;
    ASSERT_TRUE(mesh->Build([](float) {
        if (++calls == 33 * 64) cleared->Clear();
        return 1;
    }));
    EXPECT_TRUE(world->IsNavMeshReady());
    int kept = 0;
    for (auto& column : mesh->tiles)
        for (NavTile* tile : column) kept += tile->GetDataSize() > 0 ? 1 : 0;
    EXPECT_GT(kept, 0);
}

namespace
{
    // A surface that serves its corners four times as far out as it keeps
    // them, as a surface may when its vertices live elsewhere.
    class ServedSurface : public TestSurface
    {
    public:
        Vec3 GetVertexPosition(int i) override { return TestSurface::GetVertexPosition(i) * 4.0f; }
    };
}

TEST_F(NavigationTest, TilesTakeTrianglesAsTheSurfaceServesThem)
{
    ServedSurface* floor = new ServedSurface();
    floor->driver = graphics;
    // Kept as 0.25 … 3.25, served as 1 … 13: all inside the tile at the origin.
    floor->AddVertex(0.25f, 0, 0.25f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    floor->AddVertex(0.25f, 0, 3.25f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    floor->AddVertex(3.25f, 0, 3.25f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    floor->AddVertex(3.25f, 0, 0.25f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    floor->AddTriangle(0, 1, 2);
    floor->AddTriangle(0, 2, 3);
    NavTile* tile = Mesh()->GetTile(32, 32);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->Initialize());
    tile->AddGeometry(floor, Mat4());
    floor->Release();
    EXPECT_TRUE(tile->Build());
    EXPECT_TRUE(tile->Finalize());
    std::vector<Vec3> points;
    EXPECT_TRUE(Mesh()->FindPath(Vec3(5, 0, 5), Vec3(11, 0, 11), points));
}

TEST_F(NavigationTest, SlopesAndFacingDecideWhatIsWalkable)
{
    struct Case
    {
        const char* name;
        float pitch;   // degrees about x
        bool walkable;
    };
    const Case cases[] = {{"flat", 0, true}, {"40 degrees", 40, true}, {"50 degrees", 50, false},
                          {"upside down", 180, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface* plane = Surface::Create();
        // One square of 6 × 6 turned about x through its centre, above the
        // tile's middle, facing up when unturned.
        const float s = std::sin(c.pitch * 3.14159265f / 180.0f), co = std::cos(c.pitch * 3.14159265f / 180.0f);
        const float corners[4][2] = {{-3, -3}, {-3, 3}, {3, 3}, {3, -3}};
        for (const auto& q : corners)
            plane->AddVertex(8 + q[0], 10 - q[1] * s, 8 + q[1] * co, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        plane->AddTriangle(0, 1, 2);
        plane->AddTriangle(0, 2, 3);
        NavTile* tile = Mesh()->GetTile(32, 32);
        ASSERT_TRUE(tile->Initialize());
        tile->AddGeometry(plane, Mat4());
        plane->Release();
        tile->Build();
        tile->Finalize();
        EXPECT_EQ(tile->GetDataSize() > 0, c.walkable);
        tile->Clear();
        tile->Finalize();
    }
}

TEST_F(NavigationTest, AgentsKeepTheirSlotsAndTheListInOrder)
{
    // A bare floor: heights near walls take the walls' spans into account.
    Block(0, -0.5f, 0, 40, 1, 40);
    ASSERT_TRUE(world->BuildNavMesh());
    std::vector<Agent*> agents;
    for (int i = 0; i < 65; ++i) agents.push_back(Mesh()->CreateAgent(Vec3(-10 + float(i % 8), 0, -10 + float(i / 8))));
    EXPECT_EQ(agents[63]->crowdindex, 63);
    EXPECT_EQ(agents[64]->crowdindex, -1);   // the crowd is full
    const Vec3 stuck = agents[64]->GetPosition();
    Steps(2);
    EXPECT_EQ(agents[64]->GetPosition().x, stuck.x);
    delete agents[64];
    agents.pop_back();

    // Re-placing at the very same spot keeps the slot.
    Agent* agent = agents[5];
    const Vec3 at = agent->GetPosition();
    agent->SetPosition(at.x, at.y, at.z);
    EXPECT_EQ(agent->crowdindex, 5);
    // The reach above the floor is 2.01 × the height (3.618).
    EXPECT_TRUE(agent->GoToPoint(5, 3.5f, 0));
    EXPECT_FALSE(agent->GoToPoint(5, 4.0f, 0));
    agent->Stop();
    EXPECT_FALSE(agent->IsMoving());

    // Leaving: newest and oldest go, the middle ones stay in order.
    delete agents.back();
    delete agents.front();
    agents.erase(agents.begin());
    agents.pop_back();
    ASSERT_EQ(Mesh()->agents.size(), agents.size());
    EXPECT_EQ(Mesh()->agents.front(), agents.back());
    EXPECT_EQ(Mesh()->agents.back(), agents.front());
    // Agents that outlive their mesh do nothing and delete safely.
    world->SetSize(512.0f);
    EXPECT_FALSE(agents[0]->GoToPoint(0, 0, 0));
    for (Agent* a : agents) delete a;
}

TEST_F(NavigationTest, ACopiedTileStandsAtTheSamePlaceWithoutData)
{
    world->SetSize(1024.0f);
    Room();
    Settle();
    NavTile* tile = Mesh()->tiles[32][32];
    ASSERT_GT(tile->GetDataSize(), 0);
    NavTile* copy = tile->Copy();
    EXPECT_EQ(copy->GetClassName(), tile->GetClassName());
    EXPECT_EQ(copy->owner, tile->owner);
    EXPECT_EQ(copy->gridx, 32);
    EXPECT_EQ(copy->gridz, 32);
    EXPECT_EQ(copy->bounds.min, tile->bounds.min);
    EXPECT_EQ(copy->bounds.max, tile->bounds.max);
    EXPECT_EQ(copy->GetDataSize(), 0);
    EXPECT_TRUE(copy->geometry.empty());
    copy->Release();
}
