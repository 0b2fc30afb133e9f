#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/system.h"
#include "entities/model.h"
#include "navigationfixture.h"
#include "scene/terrainservice.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"
#include "terrain/terrainpatch.h"
#include "terrain/vegetationlayer.h"

using namespace Orvane;

namespace
{
    int terrainFinalized = 0;
    void CountTerrainFinalize(void*) { ++terrainFinalized; }

    // Distance on the ground from the point to the segment.
    float GroundDistance(const Vec3& p, const Vec3& a, const Vec3& b)
    {
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float length = dx * dx + dz * dz;
        float t = length > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / length : 0.0f;
        t = std::min(std::max(t, 0.0f), 1.0f);
        const float x = a.x + dx * t - p.x, z = a.z + dz * t - p.z;
        return std::sqrt(x * x + z * z);
    }
}

// A terrain (heights up to 8 units) with a round hill in the middle, and a
// layer of 1 × 4 × 1 box trees that grow only where a test plants one.
class TerrainNavigationTest : public NavigationTest
{
protected:
    static constexpr float HillHeight = 3.2f;
    static constexpr float Ground = 0.8f;
    Terrain* terrain = nullptr;
    VegetationLayer* layer = nullptr;

    void SetUp() override
    {
        NavigationTest::SetUp();
        TerrainLink::Install();
    }

    // Samples a side: the terrain spans half as many units each way.
    void Landscape(int resolution)
    {
        terrain = Terrain::Create(resolution);
        ASSERT_NE(terrain, nullptr);
        terrain->SetScale(1, 8, 1);
        const int half = resolution / 2;
        for (int x = 0; x < resolution; ++x)
            for (int z = 0; z < resolution; ++z)
                terrain->SetHeight(x, z, Height(float(x - half), float(z - half)) / 8.0f);
        terrain->UpdatePatchBounds(0, 0, resolution - 1, resolution - 1);
        layer = VegetationLayer::Create();
        ASSERT_NE(layer, nullptr);
        Model* tree = Model::Box(1.0f, 4.0f, 1.0f);
        ASSERT_NE(tree, nullptr);
        tree->TranslateSurfaces(0.0f, 2.0f, 0.0f);
        tree->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        Shape* box = Shape::Box(0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 1.0f);
        tree->SetShape(box);
        box->Release();
        layer->SetModel(tree);
        tree->Release();
        layer->SetScale(1.0f, 1.0f);
        layer->SetCollisionType(Collision::Scene);
    }

    void TearDown() override
    {
        NavigationTest::TearDown();
        TerrainService::SetCurrent(nullptr);
    }

    static float Height(float x, float z) { return Ground + HillHeight * std::exp(-(x * x + z * z) / 100.0f); }

    // Plants the tree of the cell nearest the point; where it stands.
    Vec3 Plant(float x, float z)
    {
        const Mat4 m = layer->GetInstanceMatrix(int(std::lround(x / 8.0f)), int(std::lround(z / 8.0f)));
        layer->SetVisibility(m[3].x, m[3].z, true);
        return Vec3(m[3].x, m[3].y, m[3].z);
    }

    Vec3 OnGround(float x, float z) { return Vec3(x, terrain->GetElevation(x, z), z); }

    // How far the path keeps from the tree at its nearest.
    static float Clearance(const std::vector<Vec3>& points, const Vec3& tree)
    {
        float nearest = 1e9f;
        for (size_t i = 1; i < points.size(); ++i)
            nearest = std::min(nearest, GroundDistance(tree, points[i - 1], points[i]));
        return nearest;
    }
};

TEST_F(TerrainNavigationTest, PathsCrossTheHillAndGoAroundTreesThatCollide)
{
    ASSERT_NO_FATAL_FAILURE(Landscape(64));
    const Vec3 tree = Plant(-16.0f, 0.0f);
    struct Case
    {
        int collisiontype;
        bool around;
    };
    const Case cases[] = {{Collision::Scene, true}, {0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.collisiontype);
        layer->SetCollisionType(c.collisiontype);
        ASSERT_TRUE(world->BuildNavMesh());

        // Over the top: the hill is ground like any other.
        std::vector<Vec3> points;
        ASSERT_TRUE(Mesh()->FindPath(OnGround(0, -12), OnGround(0, 0), points));
        EXPECT_NEAR(points.back().y, Ground + HillHeight + 1.0f, 0.3f);
        points.clear();
        ASSERT_TRUE(Mesh()->FindPath(OnGround(0, -12), OnGround(0, 12), points));
        for (const Vec3& p : points)
        {
            EXPECT_LT(std::fabs(p.x), 0.5f);   // straight across, not around
            EXPECT_NEAR(p.y, Height(p.x, p.z) + 1.0f, 0.3f);
        }

        // Past the tree: around it when it collides, straight through when not.
        points.clear();
        ASSERT_TRUE(Mesh()->FindPath(OnGround(tree.x - 4, tree.z), OnGround(tree.x + 4, tree.z), points));
        if (c.around)
        {
            EXPECT_GE(points.size(), 3u);
            EXPECT_GT(Clearance(points, tree), 0.5f + 0.3f);
        }
        else
        {
            EXPECT_EQ(points.size(), 2u);
            EXPECT_LT(Clearance(points, tree), 0.1f);
        }
    }
}

TEST_F(TerrainNavigationTest, AHeightChangeRebuildsOnlyTheTilesOfItsPatchAndKeepsTheTrees)
{
    // Patch (0, 0) covers x and z from -64 to 0.
    ASSERT_NO_FATAL_FAILURE(Landscape(128));
    const Vec3 tree = Plant(-40.0f, -24.0f);
    ASSERT_TRUE(world->BuildNavMesh());
    Settle();
    TerrainPatch* patch = terrain->patches[0];
    const AABB reach = Mesh()->Widen(patch->GetAABB());
    std::vector<NavTile*> inside, outside;
    for (auto& column : Mesh()->tiles)
        for (NavTile* tile : column)
            (tile->bounds.IntersectsAABB(reach, 0.0f) ? inside : outside).push_back(tile);
    std::vector<std::vector<unsigned char>> before;
    for (NavTile* tile : outside) before.push_back(TileBytes(tile));

    terrainFinalized = 0;
    System::AddHook(System::NavTileHook, CountTerrainFinalize);
    // A 4-unit pillar at (-24, -40): samples 38 … 42 and 22 … 26.
    for (int x = 38; x <= 42; ++x)
        for (int z = 22; z <= 26; ++z) terrain->SetHeight(x, z, 5.0f / 8.0f, true);
    Settle();
    System::RemoveHook(System::NavTileHook, CountTerrainFinalize);

    EXPECT_EQ(terrainFinalized, int(inside.size()));
    EXPECT_LT(inside.size(), 64u);
    for (size_t i = 0; i < outside.size(); ++i) EXPECT_EQ(TileBytes(outside[i]), before[i]);

    // The new ground is there: the way past the pillar bends around it.
    std::vector<Vec3> points;
    ASSERT_TRUE(Mesh()->FindPath(OnGround(-29, -40), OnGround(-19, -40), points));
    EXPECT_GT(Clearance(points, Vec3(-24, 0, -40)), 2.0f);
    // And the rebuilt tiles still hold the tree.
    points.clear();
    ASSERT_TRUE(Mesh()->FindPath(OnGround(tree.x - 4, tree.z), OnGround(tree.x + 4, tree.z), points));
    EXPECT_GT(Clearance(points, tree), 0.5f + 0.3f);
}
