/*
 * Builds solid brushes from faces and checks what the engine derives from them: bounds, surfaces,
 * texture coordinates, picks, collision shapes, materials and draw records. Geometry comes from
 * Brush::Box or from HandBox, whose result has to be built before its bounds or surfaces are read.
 * BrushTest supplies a world and a current graphics driver, and BrushViewTest adds a buffer and a
 * camera so that a test can call Draw and then read the queues and batches that were filled.
 * Objects pass through Keep unless a test must release them itself, as when it compares reference
 * counts afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/brush.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "entityworldtest.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "physics/shape.h"
#include "scene/convexhull.h"
#include "scene/face.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "math/transform.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // The entity world with the test OpenGL driver made current, which the tests need before they
    // create brushes with surfaces.
    class BrushTest : public EntityWorldTest
    {
    protected:
        // GTEST_SKIP leaves only the function it stands in, so a skip raised by the base SetUp
        // comes back here as a normal return. The IsSkipped test keeps the driver from being set
        // in a run that has none.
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
        // Comes back unbuilt: the faces have corners, but a caller still has to call Build, and
        // may add faces before it does. The eight corners are shared between the faces, so the
        // brush has 8 vertices and not 24. Corners 0 to 3 go round the bottom at y = -h, and 4 to
        // 7 lie above them in the same order.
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
    // A cone of 2 sides and a sphere of 3 are refused with null. The world's list is checked after
    // these calls, so its single entry also shows that a refused shape leaves no brush behind.
    EXPECT_EQ(Brush::Cone(1, 1, 1, 2), nullptr);
    EXPECT_EQ(Brush::Sphere(1, 1, 1, 3), nullptr);
    ASSERT_EQ(world->brushes.size(), 1u);
}

// A face of fewer than three corners, as a scene file may give one, is built
// flat: the zero plane and no triangles, and the rest of the solid builds
// (surfaces, shape, picks) as if it were not there.
TEST_F(BrushTest, AFaceOfTwoCornersBuildsFlatAndTheSolidStands)
{
    // Registered before Build, because the test goes on to expect a collision shape from the
    // brush.
    BulletPhysicsDriver::Register();
    Brush* brush = Keep(HandBox(1));
    Face* sliver = brush->AddFace();
    {
        // The box has corners 0 to 7, so index 8 is refused: AddVertex returns 0 and prints an
        // error. This capture has its own scope, which keeps that expected error out of the one
        // that watches Build.
        PrintCapture capture;
        EXPECT_EQ(sliver->AddVertex(8), 0);
        EXPECT_FALSE(capture.Errors().empty());
    }
    sliver->AddVertex(0);
    sliver->AddVertex(1);
    PrintCapture capture;
    ASSERT_TRUE(brush->Build());
    // rfind with position 0 matches only at the start of the line, so npos means the line does not
    // begin with "Error: Brush". Other output may appear without failing the test.
    for (const std::string& line : capture.lines()) EXPECT_EQ(line.rfind("Error: Brush", 0), std::string::npos) << line;
    EXPECT_EQ(sliver->plane.a, 0.0f);
    EXPECT_EQ(sliver->plane.b, 0.0f);
    EXPECT_EQ(sliver->plane.c, 0.0f);
    EXPECT_EQ(sliver->plane.d, 0.0f);
    ASSERT_NE(sliver->surface, nullptr);
    EXPECT_EQ(sliver->surface->CountTriangles(), 0);
    // The six real faces come first, since HandBox added them before the sliver. Each is a quad
    // and gives 2 triangles.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(brush->GetFace(f)->surface->CountTriangles(), 2) << "face " << f;
    // A box has 12 edges. The sliver joins corners 0 and 1, which the bottom face already joins,
    // so it must not add a thirteenth.
    EXPECT_EQ(brush->hull->edges.size(), 12u);
    EXPECT_NE(brush->GetShape(), nullptr);
    brush->SetPosition(0, 0, 5);
    PickInfo pick;
    // The ray runs along +z from the origin. The brush is centred on z = 5 with a half size of 1,
    // so the first hit is its near face at z = 4.
    ASSERT_TRUE(brush->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), &pick, 0, true));
    EXPECT_EQ(pick.entity, brush);
    ExpectVec3(pick.position, 0, 0, 4);
}

TEST_F(BrushTest, SlicingABoxGivesTwoBoxes)
{
    Brush* box = Keep(HandBox(1));
    ASSERT_TRUE(box->Build());
    Brush* back = Keep(Brush::Create());
    Brush* front = Keep(Brush::Create());
    // The plane y = 0, with its normal up. The back piece takes the side below it and the front
    // piece the side above.
    Plane plane(0, 1, 0, 0);
    ASSERT_TRUE(box->Slice(plane, back, front, 0.001f));
    for (Brush* piece : {back, front})
    {
        // Each half keeps 4 of the old corners and gains 4 on the cut, which makes 8. The open
        // side is closed by a sixth face, and the side faces stay quads because their cut edge
        // adds two corners and loses two.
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
    // This is y - 1 = 0, the plane of the box's own top face. Nothing lies in front of it, so
    // Slice returns false and leaves the target brush empty. Null is passed for the front piece
    // here and below, since a caller may ask for one side alone.
    Plane touching(0, 1, 0, -1);
    Brush* untouched = Keep(Brush::Create());
    EXPECT_FALSE(box->Slice(touching, untouched, nullptr, 0.001f));
    EXPECT_EQ(untouched->CountVertices(), 0);
    // Only a back piece.
    Brush* only = Keep(Brush::Create());
    Plane again(1, 0, 0, 0);
    EXPECT_TRUE(box->Slice(again, only, nullptr, 0.001f));
    EXPECT_EQ(only->CountFaces(), 6);
    // A point within the tolerance of an existing corner gives that corner's index: 0.0005 off is
    // under 0.001, so the answer is 0. At 0.002 off it is a new corner, appended after 0 to 7 as
    // index 8.
    EXPECT_EQ(only->FindOrAddVertex(only->GetVertex(0) + Vec3(0.0005f, 0, 0), 0.001f), 0);
    EXPECT_EQ(only->FindOrAddVertex(only->GetVertex(0) + Vec3(0.002f, 0, 0), 0.001f), 8);
}

TEST_F(BrushTest, TextureMappingAndLock)
{
    Brush* box = Keep(Brush::Box(1, 1, 1));
    Face* top = nullptr;
    // Picks the top by its plane, whose normal has y close to 1, so the test does not depend on
    // the order in which Box adds its faces.
    for (int f = 0; f < box->CountFaces(); ++f)
        if (box->GetFace(f)->plane.b > 0.9f) top = box->GetFace(f);
    ASSERT_NE(top, nullptr);
    const int corner = top->GetIndex(5);   // (0.5, 0.5, -0.5)
    Vec2 uv = top->GetVertexTexCoords(corner);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    // Moving the brush moves the mapping (world space) ...
    box->SetPosition(1, 0, 0);
    // The coordinates are read after the surfaces are rebuilt from the new position. The corner's
    // u was 0.5 and the brush moved 1 along +x, so u becomes 1.5.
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
    // The box covers -1 to 1 in x and y and 4 to 6 in z, so (0.5, 0, 5.5) is inside and the origin
    // is not.
    EXPECT_TRUE(box->IntersectsPoint(Vec3(0.5f, 0, 5.5f), 0));
    EXPECT_FALSE(box->IntersectsPoint(Vec3(0, 0, 0), 0));
    Brush* other = Keep(Brush::Box(1, 1, 1));
    // The small box has a half size of 0.5. At z = 6.2 it covers 5.7 to 6.7 and overlaps the large
    // one, which ends at 6; at z = 8 it starts at 7.5 and is clear of it.
    other->SetPosition(0, 0, 6.2f);
    EXPECT_TRUE(box->IntersectsBrush(other));
    other->SetPosition(0, 0, 8);
    EXPECT_FALSE(box->IntersectsBrush(other));
    Model* model = Keep(Model::Box());
    // The model's centre lies on the near face of the box, so the two overlap whatever the model's
    // size.
    model->SetPosition(0.9f, 0, 4);
    EXPECT_TRUE(box->IntersectsModel(model));
    model->SetPosition(3, 0, 0);
    EXPECT_FALSE(box->IntersectsModel(model));
}

// A brush gives a shape built from its parent's hierarchy its solid: its
// faces' triangles for a mesh, its corners for a hull, in the parent's space.
TEST_F(BrushTest, ABrushGivesItsParentsShapesItsSolid)
{
    BulletPhysicsDriver::Register();
    Pivot* parent = Keep(Pivot::Create());
    parent->SetPosition(5, 0, 0);
    Brush* box = Keep(Brush::Box(2, 2, 2, parent));
    box->SetPosition(3, 0, 0);
    box->sceneflag = true;

    struct Case
    {
        const char* label;
        bool scene, separate;
        int kind, faces, hulls;
    };
    // The two numbers at the end are the expected counts of triangles and hulls. A box gives 6
    // quads, hence 12 triangles, as a mesh, or a single hull of its corners.
    const Case cases[] = {{"mesh", false, false, Shape::PolyMeshKind, 12, 0},
                          {"hulls", false, true, Shape::ConvexHullKind, 0, 1},
                          {"scene", true, false, Shape::ConvexHullKind, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Drops the shape of the case before, so the checks below cannot pass on a leftover.
        parent->SetShape(nullptr);
        ASSERT_TRUE(c.scene ? parent->BuildSceneShape() : parent->BuildShape(c.separate, true));
        Shape* shape = parent->GetShape();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->kind, c.kind);
        // The mesh is a flat list of floats, 3 corners of 3 coordinates for each triangle: 12 * 9
        // = 108. A hull case leaves it empty.
        EXPECT_EQ(shape->faces.size(), size_t(c.faces * 9));
        ASSERT_EQ(shape->hullpoints.size(), size_t(c.hulls));
        if (c.hulls > 0)
        {
            EXPECT_EQ(shape->hullpoints[0].size(), size_t(8 * 3));
        }
        // The box sits at x = 3 under its parent with a half size of 1, so it covers 2 to 4 in the
        // parent's space. In the world it would be 7 to 9, as the parent is at 5; such bounds
        // would mean that the wrong space was used.
        EXPECT_NEAR(shape->bounds.min.x, 2.0f, 0.02f);
        EXPECT_NEAR(shape->bounds.max.x, 4.0f, 0.02f);
        EXPECT_NEAR(shape->bounds.max.y, 1.0f, 0.02f);
    }
}

TEST_F(BrushTest, MaterialReachesEveryKindOfChild)
{
    Brush* box = Keep(Brush::Box(2, 2, 2));
    Pivot* pivot = Keep(Pivot::Create(box));
    Model* model = Keep(Model::Box(1.0f, pivot));
    Material* material = Keep(Material::Create());
    // The pivot has no surface of its own and stands between the brush and the model, so the
    // material must be handed down through it to the model and its surface.
    box->SetMaterial(material, true);
    for (int i = 0; i < box->CountFaces(); ++i) EXPECT_EQ(box->GetFace(i)->GetMaterial(), material);
    EXPECT_EQ(box->GetMaterial(), material);
    EXPECT_EQ(pivot->GetMaterial(), material);
    EXPECT_EQ(model->GetMaterial(), material);
    EXPECT_EQ(model->GetSurface(0)->GetMaterial(), material);
    // Without recursion the children keep theirs.
    box->SetMaterial(nullptr, false);
    EXPECT_EQ(box->GetMaterial(), nullptr);
    EXPECT_EQ(pivot->GetMaterial(), material);
}

// A copy or instance holds the brush's material as any entity's does, and
// gives back all it took when it goes; copying onto a brush that held
// another material lets go of that one entirely.
TEST_F(BrushTest, CopiesGiveBackTheMaterialTheyHold)
{
    Brush* box = Keep(Brush::Box(1, 1, 1));
    Material* material = Keep(Material::Create());
    box->SetMaterial(material);
    // Taken after the box has the material, so it includes all that the box holds. Anything above
    // this number later was taken by a copy and not given back.
    const int held = material->GetRefCount();
    for (bool instance : {false, true})
    {
        SCOPED_TRACE(instance ? "instance" : "copy");
        // Three rounds, each released before the next, so a reference lost per copy adds up.
        for (int i = 0; i < 3; ++i)
        {
            Entity* copy = instance ? box->Instance(false, false) : box->Copy(false, false);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->GetMaterial(), material);
            copy->Release();
        }
        EXPECT_EQ(material->GetRefCount(), held);
    }
    Material* other = Keep(Material::Create());
    const int otherheld = other->GetRefCount();
    // Not passed to Keep, because the test releases it itself and then counts the references once
    // more.
    Brush* target = Brush::Box(1, 1, 1);
    target->SetMaterial(other);
    box->CopyBrushTo(target, 1);
    EXPECT_EQ(target->GetMaterial(), material);
    EXPECT_EQ(other->GetRefCount(), otherheld);
    target->Release();
    EXPECT_EQ(material->GetRefCount(), held);
}

namespace
{
    // A view through an 800 x 600 buffer, with the colour of an instance a
    // batch took.
    class BrushViewTest : public BrushTest
    {
    protected:
        // Stays null when SetUp stops early; TearDown relies on that to tell whether there is a
        // view to clear.
        Camera* camera = nullptr;

        // The buffer is made current before the camera is created and used, so that projections
        // work at 800 x 600.
        void SetUp() override
        {
            BrushTest::SetUp();
            if (IsSkipped()) return;
            Buffer* buffer = Keep(Buffer::Create(800, 600, 1, 1, 0));
            ASSERT_NE(buffer, nullptr);
            Buffer::SetCurrent(buffer);
            camera = Keep(Camera::Create());
            ASSERT_NE(camera, nullptr);
        }

        void TearDown() override
        {
            if (camera != nullptr)
            {
                // The view's batches hold instances of brushes that go first.
                for (Batch* batch : camera->batches) batch->Reset();
                // The queue of sorted objects names brushes too, so it is emptied along with the
                // batches before the base class takes the world down.
                camera->batches.clear();
                camera->sortedobjects.clear();
                Buffer::SetCurrent(nullptr);
            }
            BrushTest::TearDown();
        }

        static Vec4 LastColor(Batch* batch)
        {
            // The records lie one after another in a flat float array, so the last one starts at
            // (count - 1) * RecordSize. The colour is spread over it, in the fourth float of each
            // of the first four groups of four. The batch must hold at least one instance.
            const float* record = batch->records.data() + size_t(batch->count - 1) * Batch::RecordSize;
            return Vec4(record[3], record[7], record[11], record[15]);
        }
    };
}

TEST_F(BrushViewTest, OrthographicViewsMarkTheCornersAndBringTheSelectedBrushBack)
{
    camera->SetProjectionMode(Camera::Orthographic);
    Brush* chosen = Keep(Brush::Box(2, 2, 2));
    Brush* other = Keep(Brush::Box(2, 2, 2));
    chosen->SetPosition(0, 0, 10);
    other->SetPosition(3, 0, 10);
    chosen->SetSelected(true);
    // The selected brush puts its 8 corners in editorpoints[1], the other one in editorpoints[0].
    // The selected one alone is also queued for the sorted pass, as a whole entity with a null
    // surface, at its distance of 10 from the camera.
    chosen->Draw(camera, true, false);
    other->Draw(camera, true, false);
    ASSERT_EQ(camera->editorpoints[1].size(), 8u);
    ASSERT_EQ(camera->editorpoints[0].size(), 8u);
    const Vec3 corner = camera->Project(Transform::Point(chosen->GetVertex(0), chosen, nullptr));
    EXPECT_EQ(camera->editorpoints[1][0].x, corner.x);
    EXPECT_EQ(camera->editorpoints[1][0].y, corner.y);
    ASSERT_EQ(camera->sortedobjects.size(), 1u);
    EXPECT_EQ(camera->sortedobjects[0].entity, chosen);
    EXPECT_EQ(camera->sortedobjects[0].surface, nullptr);
    EXPECT_FLOAT_EQ(camera->sortedobjects[0].distance, 10.0f);
    // Coming back in the sorted pass queues nothing more.
    chosen->Draw(camera, false, true);
    EXPECT_EQ(camera->sortedobjects.size(), 1u);

    // A perspective view marks nothing.
    camera->SetProjectionMode(Camera::Perspective);
    // Emptied by hand, so that what is found after the next Draw can only have come from the
    // perspective view.
    camera->editorpoints[0].clear();
    camera->editorpoints[1].clear();
    camera->sortedobjects.clear();
    chosen->Draw(camera, true, false);
    EXPECT_TRUE(camera->editorpoints[1].empty());
    EXPECT_TRUE(camera->sortedobjects.empty());
}

TEST_F(BrushViewTest, WireframeDrawsTheEdgesAloneAndTheSelectionIsOutlined)
{
    Brush* box = Keep(Brush::Box(2, 2, 2));
    box->SetPosition(0, 0, 10);
    box->SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    // The hull's surface holds the edges, and the same batch serves both the wireframe and the
    // outline of a selection, so its count shows when either is drawn.
    Batch* wire = box->hull->surfaces[0]->batches[0];
    ASSERT_NE(wire, nullptr);

    camera->SetDrawMode(2);
    box->Draw(camera, true, false);
    EXPECT_EQ(wire->count, 1);
    EXPECT_TRUE(box->drawbatches.empty());
    const Vec4 plain = LastColor(wire);
    EXPECT_FLOAT_EQ(plain.x, 0.5f);
    EXPECT_FLOAT_EQ(plain.w, 1.0f);

    // Selected, in a view without textures: the faces are red (and tinted),
    // the outline yellow; a view that highlights no selection (a probe's)
    // draws no outline.
    camera->SetDrawMode(4);
    camera->SetTextureMode(0);
    box->SetSelected(true);
    camera->sortbias = false;
    // The count stays at the 1 that the wireframe left, so this Draw added no outline. With
    // sortbias set, the next one brings it to 2.
    box->Draw(camera, true, false);
    EXPECT_EQ(wire->count, 1);
    camera->sortbias = true;
    box->Draw(camera, true, false);
    ASSERT_EQ(wire->count, 2);
    const Vec4 outline = LastColor(wire);
    EXPECT_EQ(outline.x, 1.0f);
    EXPECT_EQ(outline.y, 1.0f);
    EXPECT_EQ(outline.z, 0.0f);
    EXPECT_EQ(outline.w, 1.0f);
    // Two Draw calls with faces leave one entry, so this list names a surface once and does not
    // grow with each instance.
    ASSERT_EQ(box->drawbatches.size(), 1u);
    Batch* faces = box->drawbatches[0]->batches[0];
    ASSERT_NE(faces, nullptr);
    const Vec4 red = LastColor(faces);
    EXPECT_EQ(red.x, 1.0f);
    EXPECT_EQ(red.y, 0.0f);
    // The faces' alpha is lowered by 10, so the box's alpha of 1 arrives as -9, while the outline
    // keeps a plain 1.
    EXPECT_EQ(red.w, 1.0f - 10.0f);
}
