#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entities/brush.h"
#include "entities/model.h"
#include "entityworldtest.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "scene/convexhull.h"
#include "scene/face.h"
#include "scene/pickinfo.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    class BrushTest : public EntityWorldTest
    {
    protected:
        void SetUp() override
        {
            EntityWorldTest::SetUp();
            if (IsSkipped()) return;
            GraphicsDriver::SetCurrent(TestGLDriver());
        }
    };

    // A box from faces given by hand, as a scene file gives them.
    Brush* HandBox(float half)
    {
        Brush* brush = Brush::Create();
        const float h = half;
        const float corners[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                                     {-h, h, -h},  {h, h, -h},  {h, h, h},  {-h, h, h}};
        for (const auto& c : corners) brush->AddVertex(c[0], c[1], c[2]);
        const int faces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
        for (const auto& f : faces)
        {
            Face* face = brush->AddFace();
            for (int v : f) face->AddVertex(v);
        }
        return brush;
    }
}

TEST_F(BrushTest, BoxHasItsSolidBoundsAndSurfaces)
{
    Brush* box = Keep(Brush::Box(2, 2, 2));
    EXPECT_EQ(box->CountVertices(), 8);
    EXPECT_EQ(box->CountFaces(), 6);
    ExpectVec3(box->GetAABB(Entity::LocalAABB).min, -1, -1, -1);
    ExpectVec3(box->GetAABB(Entity::LocalAABB).max, 1, 1, 1);
    EXPECT_EQ(box->hull->surfaces[0]->CountVertices(), 8);
    EXPECT_EQ(box->GetClass(), Object::BrushClass);
    EXPECT_EQ(box->GetClassName(), "Brush");
    EXPECT_EQ(Brush::Cone(1, 1, 1, 2), nullptr);
    EXPECT_EQ(Brush::Sphere(1, 1, 1, 3), nullptr);
    ASSERT_EQ(world->brushes.size(), 1u);
}

TEST_F(BrushTest, BuildRefusesBrokenFaces)
{
    Brush* brush = Keep(Brush::Create());
    brush->AddVertex(0, 0, 0);
    brush->AddVertex(1, 0, 0);
    Face* face = brush->AddFace();
    PrintCapture capture;
    EXPECT_EQ(face->AddVertex(5), 0);
    face->AddVertex(0);
    face->AddVertex(1);
    EXPECT_FALSE(brush->Build());
    EXPECT_FALSE(capture.Errors().empty());
    Brush* good = Keep(HandBox(1));
    EXPECT_TRUE(good->Build());
    EXPECT_EQ(good->hull->edges.size(), 12u);
}

TEST_F(BrushTest, SlicingABoxGivesTwoBoxes)
{
    Brush* box = Keep(HandBox(1));
    ASSERT_TRUE(box->Build());
    Brush* back = Keep(Brush::Create());
    Brush* front = Keep(Brush::Create());
    Plane plane(0, 1, 0, 0);
    ASSERT_TRUE(box->Slice(plane, back, front, 0.001f));
    for (Brush* piece : {back, front})
    {
        EXPECT_EQ(piece->CountVertices(), 8);
        EXPECT_EQ(piece->CountFaces(), 6);
        for (int f = 0; f < piece->CountFaces(); ++f) EXPECT_EQ(piece->GetFace(f)->CountVertices(), 4);
    }
    ExpectVec3(back->GetAABB(Entity::LocalAABB).min, -1, -1, -1);
    ExpectVec3(back->GetAABB(Entity::LocalAABB).max, 1, 0, 1);
    ExpectVec3(front->GetAABB(Entity::LocalAABB).min, -1, 0, -1);
    ExpectVec3(front->GetAABB(Entity::LocalAABB).max, 1, 1, 1);
    // The source is unchanged; a plane that only touches cuts nothing.
    EXPECT_EQ(box->CountVertices(), 8);
    Plane touching(0, 1, 0, -1);
    Brush* untouched = Keep(Brush::Create());
    EXPECT_FALSE(box->Slice(touching, untouched, nullptr, 0.001f));
    EXPECT_EQ(untouched->CountVertices(), 0);
    // Only a back piece.
    Brush* only = Keep(Brush::Create());
    Plane again(1, 0, 0, 0);
    EXPECT_TRUE(box->Slice(again, only, nullptr, 0.001f));
    EXPECT_EQ(only->CountFaces(), 6);
    EXPECT_EQ(only->FindOrAddVertex(only->GetVertex(0) + Vec3(0.0005f, 0, 0), 0.001f), 0);
    EXPECT_EQ(only->FindOrAddVertex(only->GetVertex(0) + Vec3(0.002f, 0, 0), 0.001f), 8);
}

TEST_F(BrushTest, TextureMappingAndLock)
{
    Brush* box = Keep(Brush::Box(1, 1, 1));
    Face* top = nullptr;
    for (int f = 0; f < box->CountFaces(); ++f)
        if (box->GetFace(f)->plane.b > 0.9f) top = box->GetFace(f);
    ASSERT_NE(top, nullptr);
    const int corner = top->GetIndex(5);   // (0.5, 0.5, -0.5)
    Vec2 uv = top->GetVertexTexCoords(corner);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    // Moving the brush moves the mapping (world space) ...
    box->SetPosition(1, 0, 0);
    box->UpdateSurfaces();
    EXPECT_NEAR(top->GetVertexTexCoords(corner).x, 1.5f, 1e-5f);
    // ... unless the lock compensates: the u axis is +x, so u's offset drops by 1.
    box->LockTextures(1, 0, 0, 0);
    EXPECT_NEAR(top->GetTextureOffset().x, -1.0f, 1e-5f);
    box->UpdateSurfaces();
    EXPECT_NEAR(top->GetVertexTexCoords(corner).x, 0.5f, 1e-5f);
}

TEST_F(BrushTest, PicksAndIntersections)
{
    Brush* box = Keep(Brush::Box(2, 2, 2));
    box->SetPosition(0, 0, 5);
    box->UpdateAABB(Entity::GlobalAABB);
    PickInfo pick;
    ASSERT_TRUE(box->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), &pick, 0, true));
    EXPECT_EQ(pick.entity, box);
    ExpectVec3(pick.position, 0, 0, 4);
    ExpectVec3(pick.normal, 0, 0, -1);
    EXPECT_TRUE(box->IntersectsPoint(Vec3(0.5f, 0, 5.5f), 0));
    EXPECT_FALSE(box->IntersectsPoint(Vec3(0, 0, 0), 0));
    Brush* other = Keep(Brush::Box(1, 1, 1));
    other->SetPosition(0, 0, 6.2f);
    EXPECT_TRUE(box->IntersectsBrush(other));
    other->SetPosition(0, 0, 8);
    EXPECT_FALSE(box->IntersectsBrush(other));
    Model* model = Keep(Model::Box());
    model->SetPosition(0.9f, 0, 4);
    EXPECT_TRUE(box->IntersectsModel(model));
    model->SetPosition(3, 0, 0);
    EXPECT_FALSE(box->IntersectsModel(model));
}
