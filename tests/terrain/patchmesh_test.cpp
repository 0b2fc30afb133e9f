/*
 * Checks the five shared patch meshes of a terrain as pure geometry, then which of them a patch
 * picks for a camera. Vertices are turned into whole-number grid points, so counts, edges and
 * areas compare exactly and do not depend on vertex numbering. The second test moves one camera
 * through distances, a terrain scale and zooms in turn, each stage building on the state the last
 * one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "entities/camera.h"
#include "graphics/surface.h"
#include "terrain/terrainfixture.h"

using namespace Orvane;

namespace
{
    typedef std::pair<int, int> Point;

    // Rounds x and z to the grid and drops the height; vertices at the same place give equal
    // points.
    Point At(Surface* surface, int vertex)
    {
        const Vec3 p = surface->GetVertexPosition(vertex);
        return Point(int(std::lround(p.x)), int(std::lround(p.z)));
    }

    // A set, so a corner lying on two sides counts once: a side of 64 gives 4 × 64 = 256 points.
    std::set<Point> BorderPoints(Surface* surface)
    {
        std::set<Point> border;
        for (int v = 0; v < surface->CountVertices(); ++v)
        {
            const Point p = At(surface, v);
            if (p.first == 0 || p.first == 64 || p.second == 0 || p.second == 64) border.insert(p);
        }
        return border;
    }
}

TEST_F(TerrainTest, PatchMeshesHaveTheirCountsWindingAndSharedBorders)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    // Level 0 is the full 65 × 65 grid. The others keep the 256 border points and add 32², 16², 8²
    // and 4² inner ones. Triangles follow as 2 × inner + border - 2: level 4 has 2 × 16 + 256 - 2
    // = 286.
    const int vertices[5] = {4225, 1280, 512, 320, 272};
    const int triangles[5] = {8192, 2302, 766, 382, 286};
    const std::set<Point> border0 = BorderPoints(terrain->lodSurfaces[0]);
    EXPECT_EQ(border0.size(), 256u);
    for (int level = 0; level < 5; ++level)
    {
        Surface* surface = terrain->lodSurfaces[level];
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->CountVertices(), vertices[level]) << level;
        EXPECT_EQ(surface->CountTriangles(), triangles[level]) << level;
        // Equal borders let neighbouring patches of different detail meet without gaps.
        EXPECT_EQ(BorderPoints(surface), border0) << level;
        // Directed edges: each inner edge once each way, each unit border
        // edge once; every triangle faces +y; the areas cover the square.
        std::map<std::pair<Point, Point>, int> edges;
        long twicearea = 0;
        for (int t = 0; t < surface->CountTriangles(); ++t)
        {
            const Point a = At(surface, surface->GetTriangleVertex(t, 0));
            const Point b = At(surface, surface->GetTriangleVertex(t, 1));
            const Point c = At(surface, surface->GetTriangleVertex(t, 2));
            EXPECT_EQ(surface->GetVertexPosition(surface->GetTriangleVertex(t, 0)).y, 0.0f);
            // The y part of the cross product of two sides, which is twice the area: (0, 0), (0,
            // 1), (1, 1) gives 1. A reversed or degenerate triangle gives 0 or less.
            const int facing =
                (b.second - a.second) * (c.first - a.first) - (b.first - a.first) * (c.second - a.second);
            ASSERT_GT(facing, 0) << "level " << level << " triangle " << t;
            twicearea += facing;
            ++edges[{a, b}];
            ++edges[{b, c}];
            ++edges[{c, a}];
        }
        EXPECT_EQ(twicearea, 2 * 4096) << level;
        int borderedges = 0;
        for (const auto& edge : edges)
        {
            EXPECT_EQ(edge.second, 1) << level;
            // An inner edge is walked in opposite directions by its two triangles; one without its
            // reverse lies on the rim.
            const bool reversed = edges.count({edge.first.second, edge.first.first}) > 0;
            if (!reversed) ++borderedges;
        }
        EXPECT_EQ(borderedges, 256) << level;
    }
    // Level 0 in its fixed order: the first and the last triangle.
    Surface* fine = terrain->lodSurfaces[0];
    EXPECT_EQ(At(fine, fine->GetTriangleVertex(0, 0)), Point(0, 0));
    EXPECT_EQ(At(fine, fine->GetTriangleVertex(0, 1)), Point(0, 1));
    EXPECT_EQ(At(fine, fine->GetTriangleVertex(0, 2)), Point(1, 1));
    EXPECT_EQ(At(fine, fine->GetTriangleVertex(8191, 0)), Point(64, 64));
    EXPECT_EQ(At(fine, fine->GetTriangleVertex(8191, 2)), Point(63, 63));
    // Level 4's ring corners: (8, 8) in 36 triangles, (56, 8) in 35.
    Surface* coarse = terrain->lodSurfaces[4];
    std::map<Point, int> uses;
    for (int t = 0; t < coarse->CountTriangles(); ++t)
        for (int k = 0; k < 3; ++k) ++uses[At(coarse, coarse->GetTriangleVertex(t, k))];
    EXPECT_EQ(uses[Point(8, 8)], 36);
    EXPECT_EQ(uses[Point(56, 8)], 35);
}

TEST_F(TerrainTest, APatchPicksItsDetailByDistanceAndZoom)
{
    Terrain* terrain = MakeTerrain(1024);
    ASSERT_NE(terrain, nullptr);
    Camera* camera = Keep(Camera::Create());
    TerrainPatch* patch = terrain->patches[0];
    const Vec3 centre = patch->aabb.center;
    struct Case
    {
        float distance;
        int lod;
    } cases[] = {{0, 0}, {63.9f, 0}, {64, 1}, {192, 2}, {320, 3}, {448, 4}, {5000, 4}};
    for (const Case& c : cases)
    {
        camera->SetPosition(centre.x + c.distance, centre.y, centre.z, true);
        EXPECT_EQ(patch->GetLevelOfDetail(camera), c.lod) << c.distance;
    }
    terrain->SetScale(2, 1, 2);
    // The box is read again because centre holds the position from before scaling. Unscaled, a
    // distance of 100 would give level 1; doubled spacing doubles the limits.
    camera->SetPosition(patch->aabb.center.x + 100.0f, patch->aabb.center.y, patch->aabb.center.z, true);
    EXPECT_EQ(patch->GetLevelOfDetail(camera), 0);
    camera->SetProjectionMode(2);
    // The camera stays where it is, so zoom alone decides the level here.
    const float zooms[][2] = {{0, 4}, {3, 4}, {5, 3}, {7, 2}, {9, 1}, {10, 0}, {20, 0}};
    for (const auto& z : zooms)
    {
        camera->SetZoom(z[0]);
        EXPECT_EQ(patch->GetLevelOfDetail(camera), int(z[1])) << z[0];
    }
}
