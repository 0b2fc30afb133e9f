#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/bank.h"
#include "core/bankstream.h"
#include "map/map.h"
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
