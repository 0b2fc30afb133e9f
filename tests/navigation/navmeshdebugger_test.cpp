/*
 * Drives the navigation mesh's debug drawer by hand through begin, vertex and end, then checks the
 * surface each batch leaves behind. A table gives the primitive kind, the number of vertices and
 * the indices expected from them. The fixture keeps a test graphics driver installed around each
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drivers/recast/recastnavmeshdebugger.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"

using namespace Orvane;

namespace
{
    class NavMeshDebuggerTest : public testing::Test
    {
    protected:
        SurfaceTestDriver* graphics = nullptr;
        void SetUp() override { graphics = SurfaceTestDriver::Install(); }
        void TearDown() override
        {
            graphics->Uninstall();
            delete graphics;
        }
    };
}

TEST_F(NavMeshDebuggerTest, BatchesBecomeSurfacesIndexedByKind)
{
    struct Case
    {
        const char* name;
        duDebugDrawPrimitives kind;
        int vertices;
        int drawmode;                  // 0: no surface is kept
        std::vector<int> indices;
    };
    // A quad becomes two triangles sharing a diagonal: corners 0 to 3 give 0 1 2 and 2 3 0, and
    // the second quad repeats this from 4.
    const Case cases[] = {
        {"quads", DU_DRAW_QUADS, 8, Surface::Triangles, {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}},
        {"triangles with one left over", DU_DRAW_TRIS, 7, Surface::Triangles, {0, 1, 2, 3, 4, 5}},
        {"lines", DU_DRAW_LINES, 4, Surface::Lines, {0, 1, 2, 3}},
        {"points", DU_DRAW_POINTS, 3, 0, {}},
        {"empty lines", DU_DRAW_LINES, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecastNavMeshDebugger debugger;
        debugger.begin(c.kind, 3.0f);
        for (int i = 0; i < c.vertices; ++i)
        {
            // x equals the vertex's number, so the box checked below must end at the last one: 7
            // vertices end at 6, though the indices stop at 5.
            const float p[3] = {float(i), float(i % 2), -float(i)};
            // Both overloads take turns within one batch, with different colours, and must fill
            // the same surface.
            if (i % 2 == 0)
                debugger.vertex(p, 0xff0000ffu);
            else
                debugger.vertex(p[0], p[1], p[2], 0x00ff00ffu);
        }
        debugger.end();
        if (c.drawmode == 0)
        {
            EXPECT_TRUE(debugger.surfaces.empty());
            continue;
        }
        ASSERT_EQ(debugger.surfaces.size(), 1u);
        Surface* surface = debugger.surfaces.front();
        EXPECT_EQ(surface->drawmode, c.drawmode);
        std::vector<int> indices;
        for (int i = 0; i < surface->CountIndices(); ++i) indices.push_back(surface->GetIndiceVertex(i));
        EXPECT_EQ(indices, c.indices);
        for (int i = 0; i < surface->CountVertices(); ++i)
        {
            const Vec4 color = surface->GetVertexColor(i);
            EXPECT_EQ(color.x + color.y + color.z + color.w, 4.0f);   // white whatever was drawn
        }
        EXPECT_FLOAT_EQ(surface->GetAABB().max.x, float(c.vertices - 1));
        debugger.Clear();
        EXPECT_TRUE(debugger.surfaces.empty());
    }
}
