/*
 * Checks that a triangle surface or a model hierarchy breaks up into convex hulls, using shapes
 * whose right answer is known by hand: an L-shaped block and two boxes under a pivot. Hulls are
 * judged by their bounding boxes, with small tolerances, so the tests don't depend on how the
 * library cuts a shape. The surfaces live in memory through a test driver that the fixture
 * installs before each test and removes after it. The tests release the surfaces they build and
 * the hulls they get back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drivers/bullet/convexdecomposer.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "math/aabb.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // An L-shaped block: the plan (0,0) (2,0) (2,1) (1,1) (1,2) (0,2), one
    // unit high.
    Surface* LBlock()
    {
        const float plan[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
        Surface* surface = Surface::Create();
        // Level 0 gives vertices 0 to 5 and level 1 gives 6 to 11, so the point above vertex i is
        // 6 + i; the triangles below rely on this.
        for (int level = 0; level < 2; ++level)
            for (const auto& p : plan) surface->AddVertex(p[0], float(level), p[1], 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        // The caps as fans from the first corner (the reflex corner is 3).
        for (int i = 1; i < 5; ++i)
        {
            // The two caps are wound opposite ways so that they face away from each other.
            surface->AddTriangle(0, i + 1, i);
            surface->AddTriangle(6, 6 + i, 6 + i + 1);
        }
        for (int i = 0; i < 6; ++i)
        {
            // The wrap from 5 back to 0 closes the wall. Each plan edge becomes two triangles, so
            // the block has 8 cap and 12 wall triangles.
            const int j = (i + 1) % 6;
            surface->AddTriangle(i, j, 6 + j);
            surface->AddTriangle(i, 6 + j, 6 + i);
        }
        return surface;
    }

    // The hull's box.
    AABB Box(Surface* hull)
    {
        // Starts inside out so that the first vertex sets both corners; a surface without vertices
        // keeps min above max, and Inside then rejects every point of the plan.
        Vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            const Vec3 p = hull->GetVertexPosition(i);
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        AABB box;
        box.min = lo;
        box.max = hi;
        return box;
    }

    // Looks at the plan only: height is ignored, and slack widens the box on all four sides.
    bool Inside(const AABB& box, float x, float z, float slack)
    {
        return x >= box.min.x - slack && x <= box.max.x + slack && z >= box.min.z - slack && z <= box.max.z + slack;
    }

    int Cancel(float) { return 0; }

    // Surfaces in memory, without a device.
    class Decomposition : public testing::Test
    {
    protected:
        SurfaceTestDriver* driver = nullptr;
        void SetUp() override { driver = SurfaceTestDriver::Install(); }
        void TearDown() override
        {
            // Uninstalled first, while the reference held here still keeps the driver alive.
            driver->Uninstall();
            driver->Release();
        }
    };
}

TEST_F(Decomposition, AnLShapedBlockGivesHullsThatCoverIt)
{
    Surface* block = LBlock();
    Orvane::ConvexDecomposer decomposer;
    Orvane::ConvexDecomposer::Parameters parameters;
    std::vector<Surface*> hulls = decomposer.DecomposeSurface(block, nullptr, parameters);
    // An L is not convex. One hull around all of it would pass the coverage check below, so only
    // this count rules that out.
    ASSERT_GE(hulls.size(), 2u);
    // Every point of the plan lies in some hull's box, and no hull leaves
    // the block's box.
    for (float x = 0.05f; x < 2.0f; x += 0.1f)
        for (float z = 0.05f; z < 2.0f; z += 0.1f)
        {
            // The notch of the L. Samples sit at 0.95 and 1.05, never on the edge at 1.
            if (x > 1.0f && z > 1.0f) continue;
            bool covered = false;
            for (Surface* hull : hulls) covered = covered || Inside(Box(hull), x, z, 0.02f);
            EXPECT_TRUE(covered) << x << " " << z;
        }
    for (Surface* hull : hulls)
    {
        const AABB box = Box(hull);
        EXPECT_GE(box.min.x, -0.01f);
        EXPECT_GE(box.min.z, -0.01f);
        EXPECT_LE(box.max.x, 2.01f);
        EXPECT_LE(box.max.z, 2.01f);
        EXPECT_GE(box.min.y, -0.01f);
        EXPECT_LE(box.max.y, 1.01f);
        // Four triangles are the fewest that can close a solid.
        EXPECT_GE(hull->CountTriangles(), 4);
        hull->Release();
    }
    block->Release();
}

TEST_F(Decomposition, ParametersAreAdjustedAsTheLibraryNeedsThem)
{
    Orvane::ConvexDecomposer::Parameters p;
    p.resolution = 50;
    p.planedownsampling = 0;
    p.hulldownsampling = -3;
    const Orvane::ConvexDecomposer::Parameters a = Orvane::ConvexDecomposer::Adjust(p);
    EXPECT_EQ(a.resolution, 0u);
    EXPECT_EQ(a.planedownsampling, 1);
    EXPECT_EQ(a.hulldownsampling, 1);
    // Only the resolution is raised, to show that 64 is kept where 50 became 0.
    p.resolution = 64;
    EXPECT_EQ(Orvane::ConvexDecomposer::Adjust(p).resolution, 64u);
}

TEST_F(Decomposition, ACancelledRunAndAModelWithoutTrianglesGiveNothing)
{
    Surface* block = LBlock();
    Orvane::ConvexDecomposer decomposer;
    EXPECT_TRUE(decomposer.DecomposeSurface(block, &Cancel, Orvane::ConvexDecomposer::Parameters()).empty());
    block->Release();
    World* world = World::Create();
    Pivot* pivot = Pivot::Create();
    EXPECT_TRUE(decomposer.Decompose(pivot, nullptr, Orvane::ConvexDecomposer::Parameters()).empty());
    // No collecting surface may be left behind, even when there was nothing to collect.
    EXPECT_EQ(decomposer.collector, nullptr);
    world->Release();
    World::SetCurrent(nullptr);
}

TEST_F(Decomposition, AModelHierarchyIsCollectedInTheRootsSpaceAndDecomposed)
{
    World* world = World::Create();
    Pivot* pivot = Pivot::Create();
    // Puts the boxes at 3 and 7 in the world but at -2 and 2 under the pivot, so hulls in world
    // space would fail the bounds below.
    pivot->SetPosition(5, 0, 0);
    const float sides[2] = {-2.0f, 2.0f};
    for (float x : sides) Model::Box(pivot)->SetPosition(x, 0, 0, false);

    // Every triangle of both boxes, its corners copied (the first one last).
    Orvane::ConvexDecomposer decomposer;
    // CollectModel adds to this surface, so it is set by hand to test the collecting alone.
    decomposer.collector = Surface::Create();
    decomposer.CollectModel(pivot, pivot);
    Model* first = static_cast<Model*>(*pivot->kids.begin());
    Surface* box = first->GetSurface(0);
    const int triangles = box->CountTriangles();
    ASSERT_GT(triangles, 0);
    EXPECT_EQ(decomposer.collector->CountTriangles(), 2 * triangles);
    // Corners aren't shared: three vertices a triangle, over two boxes.
    EXPECT_EQ(decomposer.collector->CountVertices(), 6 * triangles);
    // The corners are stored in order but indexed from 2, then 0: a rotation, which keeps the
    // winding.
    EXPECT_EQ(decomposer.collector->GetTriangleVertex(0, 0), 2);
    EXPECT_EQ(decomposer.collector->GetTriangleVertex(0, 1), 0);
    const Vec3 corner = box->GetVertexPosition(box->GetTriangleVertex(0, 0));
    const Vec3 copied = decomposer.collector->GetVertexPosition(0);
    EXPECT_NEAR(copied.x, corner.x + first->GetPosition().x, 1e-5f);
    EXPECT_NEAR(copied.y, corner.y, 1e-5f);
    decomposer.collector->Release();
    decomposer.collector = nullptr;

    // One hull or more a box, each inside its box, in the pivot's space.
    std::vector<Surface*> hulls = decomposer.Decompose(pivot, nullptr, Orvane::ConvexDecomposer::Parameters());
    EXPECT_EQ(decomposer.collector, nullptr);
    ASSERT_GE(hulls.size(), 2u);
    bool found[2] = {false, false};
    for (Surface* hull : hulls)
    {
        const AABB bounds = Box(hull);
        bool inside = false;
        for (int side = 0; side < 2; ++side)
        {
            const float x = sides[side];
            // A unit box reaches 0.5 from its middle, so the hull must lie within -2.51 to -1.49
            // or 1.49 to 2.51; one bridging both boxes fits neither.
            if (bounds.min.x < x - 0.51f || bounds.max.x > x + 0.51f) continue;
            inside = true;
            // One hull alone must nearly fill the box in width and height, so slivers don't count
            // as finding it.
            found[side] = found[side] || (bounds.max.x - bounds.min.x > 0.9f && bounds.max.y - bounds.min.y > 0.9f);
        }
        EXPECT_TRUE(inside) << bounds.min.x << " " << bounds.max.x;
        EXPECT_GE(bounds.min.y, -0.51f);
        EXPECT_LE(bounds.max.y, 0.51f);
        hull->Release();
    }
    EXPECT_TRUE(found[0]);
    EXPECT_TRUE(found[1]);
    world->Release();
    // Leaves no released world current for the next test.
    World::SetCurrent(nullptr);
}
