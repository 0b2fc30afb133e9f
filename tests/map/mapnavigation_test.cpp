#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/time.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "navigation/navigationfixture.h"
#include "tools/mapwriter.h"

using namespace Orvane;

namespace
{
    class MapNavigationTest : public NavigationTest
    {
    protected:
        std::string path;

        void TearDown() override
        {
            if (!path.empty()) std::remove(path.c_str());
            NavigationTest::TearDown();
        }

        std::string Save(const MapWriter::Map& map)
        {
            // ctest runs each case as its own process, side by side: a file
            // name shared between cases lets one overwrite or remove another's.
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            path = testing::TempDir() + "orvane_mapnavigation_" + test->name() + "_" +
                   std::to_string(getpid()) + ".map";
            const std::vector<unsigned char> bytes = MapWriter::Write(map);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
            return path;
        }

        static std::vector<unsigned char> TileBytes(NavTile* tile)
        {
            BankStream* stream = BankStream::Create(nullptr, true);
            tile->Serialize(stream);
            Bank* bank = stream->GetBank();
            std::vector<unsigned char> bytes(bank->GetBuffer(), bank->GetBuffer() + bank->Size());
            stream->Release();
            return bytes;
        }
    };
}

// The tiles a scene stores come back without a build; an empty tile is cleared.
TEST_F(MapNavigationTest, StoredTilesAreRestored)
{
    Room();
    ASSERT_TRUE(world->BuildNavMesh());
    Settle();
    NavMesh* mesh = world->navmesh;
    const int n = mesh->gridcount;
    MapWriter::Map map;
    map.version = 42;
    map.navigationtiles = n;
    map.navigation.resize(size_t(n) * size_t(n));
    std::vector<int> sizes;
    int built = 0;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
        {
            NavTile* tile = mesh->GetTile(x, z);
            sizes.push_back(tile->GetDataSize());
            if (tile->GetDataSize() == 0) continue;
            ++built;
            map.navigation[size_t(x) * size_t(n) + size_t(z)] = TileBytes(tile);
        }
    ASSERT_GT(built, 0);
    const std::string file = Save(map);
    world->ClearNavMesh();
    int left = 0;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z) left += mesh->GetTile(x, z)->GetDataSize() > 0 ? 1 : 0;
    ASSERT_EQ(left, 0);
    ASSERT_TRUE(Map::Load(file));
    size_t at = 0;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z) EXPECT_EQ(mesh->GetTile(x, z)->GetDataSize(), sizes[at++]) << x << "," << z;
}

// Tiles of another grid are not read: the world's mesh is built instead.
TEST_F(MapNavigationTest, AnotherGridRebuildsTheMesh)
{
    Room();
    MapWriter::Map map;
    map.version = 42;
    map.navigationtiles = 3;
    map.navigation.resize(9);
    ASSERT_TRUE(Map::Load(Save(map)));
    Settle();
    int built = 0;
    NavMesh* mesh = world->navmesh;
    for (int x = 0; x < mesh->gridcount; ++x)
        for (int z = 0; z < mesh->gridcount; ++z) built += mesh->GetTile(x, z)->GetDataSize() > 0 ? 1 : 0;
    EXPECT_GT(built, 0);
}

// A level of brushes gives its navigation mesh the same geometry on a server
// (no display: a body per brush) as on a client (the brushes merged into a
// model), in the same order: the same tiles, to the byte, and a walker sent
// past a block on its floor of six brushes takes the same way over the floor
// to the bit (how high it stands on the floor's seams is the physics'). A
// block from 0.4 to 0.5 high, under what a walker climbs, parted the two: the
// block's sides and the floor's top meet in the same cells, and which came
// first decided whether the block's edge was walkable.
TEST_F(MapNavigationTest, BrushesGiveTheSameNavigationWithADisplayAndWithout)
{
    for (float height : {0.4f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(height);
        const std::string file = Save(MapWriter::BlockFloorSample(height));
        std::vector<std::vector<unsigned char>> tiles[2];
        std::vector<uint32_t> ways[2];
        for (int display = 0; display < 2; ++display)
        {
            // Each run on a clock of its own from the same time.
            world->Release();
            Time::Reset();
            clock.now = 1000;
            Time::Update();
            world = World::Create();
            std::unique_ptr<NoGraphicsDriver> headless;
            if (display == 0) headless = std::make_unique<NoGraphicsDriver>();
            ASSERT_TRUE(Map::Load(file));
            int brushes = 0;
            for (Entity* e : world->entities) brushes += e->GetClass() == Object::BrushClass ? 1 : 0;
            EXPECT_EQ(brushes, display == 1 ? 0 : 7);
            ASSERT_TRUE(world->BuildNavMesh());
            tiles[display] = NavigationTest::TileBytes();
            Pivot* walker = Pivot::Create();
            walker->SetPosition(Vec3(-10, 0, 2.3f), true);
            walker->SetMass(1);
            walker->SetPhysicsMode(Entity::CharacterPhysics);
            EXPECT_TRUE(walker->GoToPoint(Vec3(10, 0, 1.8f), 3.0f, 8.0f));
            for (int frame = 0; frame < 600; ++frame)
            {
                Steps(1);
                const Vec3 p = walker->GetPosition(true);
                for (float c : {p.x, p.z})
                {
                    uint32_t bits;
                    std::memcpy(&bits, &c, sizeof(bits));
                    ways[display].push_back(bits);
                }
            }
            EXPECT_LT(std::hypot(walker->GetPosition(true).x - 10.0f, walker->GetPosition(true).z - 1.8f), 0.05f);
            walker->Release();
        }
        EXPECT_TRUE(tiles[0] == tiles[1]);
        const auto parted = std::mismatch(ways[0].begin(), ways[0].end(), ways[1].begin());
        EXPECT_EQ(parted.first - ways[0].begin(), long(ways[0].size()))
            << "parted at frame " << (parted.first - ways[0].begin()) / 2;
    }
}
