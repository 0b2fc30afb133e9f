/*
 * Checks the water plane that belongs to a camera: its mesh, the matrix that places it, its
 * removal with water mode and its occlusion query while rendering. The first two tests get the
 * plane by calling RequireWaterPlane. The last one calls world->Render instead and then finds the
 * plane in camera->waterobject.
 */
#include <gtest/gtest.h>

#include "entities/camera.h"
#include "graphics/surface.h"
#include "window/window.h"
#include "graphics/context.h"
#include "terrain/terrainfixture.h"
#include "terrain/waterplane.h"

using namespace Orvane;

TEST_F(TerrainTest, AWaterPlaneIsAHiddenDoubleSidedQueryMesh)
{
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    Entity* made = TerrainService::GetCurrent()->RequireWaterPlane(camera);
    WaterPlane* plane = dynamic_cast<WaterPlane*>(made);
    ASSERT_NE(plane, nullptr);
    // A second request for the same camera has to hand back the same object, not another plane.
    EXPECT_EQ(TerrainService::GetCurrent()->RequireWaterPlane(camera), made);
    EXPECT_EQ(plane->GetClassName(), "Pivot");
    EXPECT_TRUE(plane->Hidden());
    EXPECT_TRUE(plane->GetOcclusionCullingMode());
    EXPECT_EQ(plane->occlusiongroup, 1);
    EXPECT_EQ(plane->camera, camera);
    Surface* mesh = plane->GetHelperSurface();
    ASSERT_NE(mesh, nullptr);
    // The counts fit a grid of 33 x 33 = 1089 vertices: 32 x 32 cells of two triangles make 2048,
    // and the other side doubles that to 4096.
    EXPECT_EQ(mesh->CountVertices(), 1089);
    ASSERT_EQ(mesh->CountTriangles(), 4096);
    for (int k : {0, 17, 2047})
    {
        // Triangle 2048 + k is triangle k with its last two corners swapped, which reverses the
        // winding so that it faces the other way. The last sample pairs 2047 with 4095, the end of
        // the mesh.
        EXPECT_EQ(mesh->GetTriangleVertex(2048 + k, 0), mesh->GetTriangleVertex(k, 0));
        EXPECT_EQ(mesh->GetTriangleVertex(2048 + k, 1), mesh->GetTriangleVertex(k, 2));
        EXPECT_EQ(mesh->GetTriangleVertex(2048 + k, 2), mesh->GetTriangleVertex(k, 1));
    }
    // A rebuild that appended to the old triangles would raise the count above 4096.
    plane->UpdateMesh();
    EXPECT_EQ(plane->GetHelperSurface()->CountTriangles(), 4096);

    camera->SetPosition(10, 5, -3, true);
    camera->SetRange(0.1f, 1000.0f);
    world->SetWaterHeight(2.0f);
    const Mat4 placed = plane->GetHelperMatrix();
    // The scale is twice the camera's far range: 2 x 1000 = 2000. The position takes x and z from
    // the camera, but y is the water height 2, not the camera's 5.
    EXPECT_FLOAT_EQ(placed[0].x, 2000.0f);
    EXPECT_FLOAT_EQ(placed[1].y, 2000.0f);
    EXPECT_FLOAT_EQ(placed[2].z, 2000.0f);
    EXPECT_FLOAT_EQ(placed[3].x, 10.0f);
    EXPECT_FLOAT_EQ(placed[3].y, 2.0f);
    EXPECT_FLOAT_EQ(placed[3].z, -3.0f);

    // The camera goes first: the plane forgets it before it is released.
    camera->Release();
}

TEST_F(TerrainTest, SwitchingWaterOffDropsTheCamerasPlanes)
{
    Camera* camera = Keep(Camera::Create());
    world->SetWaterMode(true);
    ASSERT_NE(TerrainService::GetCurrent()->RequireWaterPlane(camera), nullptr);
    world->SetWaterMode(false);
    EXPECT_EQ(camera->waterobject, nullptr);
}

TEST_F(TerrainTest, OnlyTheQueryTellsWhetherTheWaterIsSeen)
{
    Window* window = Window::Create("water", 0, 0, 96, 64, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    camera->SetRange(0.1f, 100.0f);
    world->SetWaterMode(true);
    world->SetWaterHeight(0.0f);
    // Just over the water, where the plane's own pivot stands, looking along it.
    camera->SetPosition(0.0f, 0.05f, 0.0f, true);
    context->Enable();
    world->Render();
    auto* plane = dynamic_cast<WaterPlane*>(camera->waterobject);
    // A fatal ASSERT would leave the test here and skip the releases at its end, so the null case
    // is stepped over by the if below.
    EXPECT_NE(plane, nullptr);
    if (plane != nullptr)
    {
        // The radius 0.101 is just above the near range of 0.1, and the camera's own height of
        // 0.05 lies within it. The answer must be false all the same, as it is a million units
        // away.
        for (const Vec3& point : {Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.05f, 0.0f), Vec3(1e6f, 0.0f, -1e6f)})
            EXPECT_FALSE(plane->IntersectsPoint(point, 1.01f * 0.1f)) << point.x;
        // The camera stands inside the pivot's box, yet the plane went
        // through an occlusion query of its own.
        world->Render();
        EXPECT_NE(plane->GetOcclusionQuery(camera), nullptr);
    }
    camera->Release();
    world->Release();
    world = nullptr;
    context->Release();
    window->Release();
}
