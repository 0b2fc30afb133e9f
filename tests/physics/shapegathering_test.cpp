#include <gtest/gtest.h>

#include "drivers/bullet/bulletshape.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "math/mat4.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Shapes gathered from surfaces and model hierarchies; the surfaces come
    // from the memory driver, so no display is needed.
    class ShapeGatheringTest : public PhysicsTest
    {
    protected:
        SurfaceTestDriver* graphics = nullptr;
        BulletShape* shape = nullptr;
        Model* box = nullptr;   // a unit box at the origin

        void SetUp() override
        {
            graphics = SurfaceTestDriver::Install();
            PhysicsTest::SetUp();
            shape = dynamic_cast<BulletShape*>(PhysicsDriver::GetCurrent()->CreateShape());
            box = Model::Box();
        }

        void TearDown() override
        {
            box->Release();
            if (shape != nullptr) shape->Release();
            PhysicsTest::TearDown();
            graphics->Uninstall();
            graphics->Release();
        }

        static Mat4 At(float x, float y, float z)
        {
            Mat4 m;
            m[3][0] = x;
            m[3][1] = y;
            m[3][2] = z;
            return m;
        }

        // Where a downward ray at (x, z) meets the shape, or nothing.
        bool Hits(float x, float z, float& y)
        {
            PickInfo pick;
            if (!shape->Pick(Vec3(x, 10, z), Vec3(x, -10, z), pick, Vec3(0), true)) return false;
            y = pick.position.y;
            return true;
        }
    };
}

TEST_F(ShapeGatheringTest, SurfaceMeshesJoinTheFirstMeshInTheTargetSpace)
{
    ASSERT_NE(shape, nullptr);
    Surface* surface = box->GetSurface(0);
    const int triangles = surface->CountTriangles();
    // From a space 5 up and 3 along x into one 1 up: the box stands at (3, 4).
    shape->AddSurfaceMesh(surface, At(3, 5, 0), At(0, 1, 0));
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    EXPECT_EQ(shape->CountSubShapes(), 1);
    EXPECT_NEAR(shape->bounds.min.x, 2.5f, 0.02f);
    EXPECT_NEAR(shape->bounds.max.y, 4.5f, 0.02f);
    float y = 0;
    ASSERT_TRUE(Hits(3, 0, y));
    EXPECT_NEAR(y, 4.5f, 0.01f);

    // A second surface is added to the same mesh, and to the faces a file and
    // a scaled copy are made from.
    shape->AddSurfaceMesh(surface, At(-3, 0, 0), Mat4());
    EXPECT_EQ(shape->CountSubShapes(), 1);
    EXPECT_EQ(shape->faces.size(), size_t(2 * triangles * 9));
    ASSERT_TRUE(Hits(-3, 0, y));
    EXPECT_NEAR(y, 0.5f, 0.01f);
    ASSERT_TRUE(Hits(3, 0, y));
    EXPECT_NEAR(y, 4.5f, 0.01f);

    // Lines have no faces to add.
    Surface* lines = Surface::Create();
    lines->drawmode = Surface::Lines;
    lines->AddVertex(0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lines->AddVertex(1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lines->AddIndice(0);
    lines->AddIndice(1);
    shape->AddSurfaceMesh(lines, Mat4(), Mat4());
    lines->Release();
    EXPECT_EQ(shape->faces.size(), size_t(2 * triangles * 9));
}

TEST_F(ShapeGatheringTest, AShapeOfAnotherKindTakesNoMeshFaces)
{
    Shape* primitive = Shape::Box();
    BulletShape* solid = dynamic_cast<BulletShape*>(primitive);
    ASSERT_NE(solid, nullptr);
    solid->AddSurfaceMesh(box->GetSurface(0), Mat4(), Mat4());
    solid->AddModelMesh(box);
    EXPECT_EQ(solid->kind, Shape::BoxKind);
    EXPECT_TRUE(solid->faces.empty());
    EXPECT_NE(PrintedLines().find("Error: Only a polygon mesh shape can take mesh faces."), std::string::npos);
    primitive->Release();
}

TEST_F(ShapeGatheringTest, ModelHierarchiesGiveAMeshOrAHullPerSurfaceInTheRootSpace)
{
    // Two boxes two apart under a pivot at x = 10, one of them a grandchild;
    // the pivot itself has no surface.
    Pivot* root = Pivot::Create();
    root->SetPosition(10, 0, 0);
    Pivot* middle = Pivot::Create(root);
    Model* left = Model::Box(root);
    left->SetPosition(-1, 0, 0, false);
    Model::Box(middle)->SetPosition(1, 0, 0, false);

    shape->AddModelMesh(root);
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    EXPECT_EQ(shape->CountSubShapes(), 1);
    EXPECT_NEAR(shape->bounds.min.x, -1.5f, 0.02f);
    EXPECT_NEAR(shape->bounds.max.x, 1.5f, 0.02f);
    float y = 0;
    EXPECT_TRUE(Hits(1, 0, y));
    EXPECT_FALSE(Hits(0, 0, y));

    Shape* made = PhysicsDriver::GetCurrent()->CreateShape();
    BulletShape* hulls = dynamic_cast<BulletShape*>(made);
    // In the space of the box at x = 9 (a null root is the model's own).
    hulls->AddModelHull(root, left);
    EXPECT_EQ(hulls->kind, Shape::ConvexHullKind);
    EXPECT_EQ(hulls->CountSubShapes(), 2);
    EXPECT_EQ(hulls->hullpoints.size(), size_t(2));
    EXPECT_NEAR(hulls->bounds.min.x, -0.5f, 0.02f);
    EXPECT_NEAR(hulls->bounds.max.x, 2.5f, 0.02f);

    // One more hull from a surface moved 5 up.
    hulls->AddSurfaceHull(box->GetSurface(0), At(0, 5, 0), Mat4());
    EXPECT_EQ(hulls->CountSubShapes(), 3);
    EXPECT_NEAR(hulls->bounds.max.y, 5.5f, 0.02f);
    made->Release();
}
