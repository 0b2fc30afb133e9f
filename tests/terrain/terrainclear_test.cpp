// A terrain held by someone else when its world clears: the clear gives back
// every reference of the world's entities, the terrain's and its patches', and
// they may end in any order.
#include <gtest/gtest.h>

#include <memory>

#include "core/gcsection.h"
#include "core/keepalive.h"
#include "terrain/terrainfixture.h"
#include "terrain/terrainpatch.h"

using namespace Orvane;

TEST_F(TerrainTest, AHeldTerrainEndsWithItsWorldsClearInAnyOrder)
{
    for (int resolution : {64, 256})
        for (bool insection : {false, true})
        {
            SCOPED_TRACE(std::to_string(resolution) + (insection ? " inside a deferred section" : ""));
            Terrain* terrain = MakeTerrain(resolution);
            ASSERT_NE(terrain, nullptr);
            terrain->AddRef();
            {
                std::unique_ptr<GCSection> section(insection ? new GCSection() : nullptr);
                world->Clear();
            }
            EXPECT_EQ(world->terrain, nullptr);
            EXPECT_TRUE(world->entities.empty());
        }
}

TEST_F(TerrainTest, ATerrainPinnedThroughItsWorldsClearGoesOnWithoutItsPatches)
{
    Terrain* terrain = MakeTerrain(128);
    ASSERT_NE(terrain, nullptr);
    {
        KeepAlive hold(terrain);
        world->Clear();
        EXPECT_EQ(world->terrain, nullptr);
        ASSERT_EQ(world->entities.size(), 1u);
        EXPECT_EQ(world->entities.front(), terrain);
        for (TerrainPatch* patch : terrain->patches) EXPECT_EQ(patch, nullptr);

        // What a running call may still do with it: edit, read and scale.
        TerrainPatch* found[4] = {};
        EXPECT_EQ(terrain->GetPatchesAtPoint(64, 64, found), 0);
        terrain->SetHeight(64, 64, 0.5f, true);
        terrain->SetHeight(10, 20, 0.25f, false);
        terrain->UpdatePatchBounds(0, 0, 127, 127);
        terrain->SetScale(2, 10, 2);
        EXPECT_NEAR(terrain->GetHeight(64, 64), 0.5f, 1e-4f);
        EXPECT_NEAR(terrain->GetHeight(10, 20), 0.25f, 1e-4f);
    }
    EXPECT_TRUE(world->entities.empty());
    EXPECT_NE(MakeTerrain(64), nullptr);
}
