/*
 * Checks how models get, share, measure, draw and store their surfaces. The fixture tests work in
 * a world from EntityWorldTest and register most of what they create through Keep, which lists it
 * in made. Surfaces need a graphics driver, so one plain test covers the case where the process
 * has none, and another covers loading a path that does not exist. Bounds are compared with
 * numbers worked out from the vertices, and the stream tests write a model, seek back to the start
 * and read it into a fresh empty one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bankstream.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/batch.h"
#include "entityworldtest.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // Models need surfaces, which come from the OpenGL driver: these run on a
    // (virtual) X display and skip without one.
    class ModelTest : public EntityWorldTest
    {
    protected:
    };

    // One primitive and what it must come out as. The bounds are the local ones; as the models
    // stand unmoved at the origin, the same minimum is expected of the global box too.
    struct PrimitiveCase
    {
        std::string name;
        // Deferred so that the model is built inside the loop, where the trace already names the
        // row.
        std::function<Model*()> build;
        int vertices;
        int triangles;
        Vec3 min;
        Vec3 max;
    };
}

TEST_F(ModelTest, PrimitivesHaveOneSurfaceAndItsBounds)
{
    // Boxes have 6 faces of 4 corners and 2 triangles, hence 24 and 12, so corners are not shared
    // between faces. A three-sided cone has its rim at radius 0.5 and angles 0, 120 and 240
    // degrees: x runs from 0.5 * cos 120 = -0.25 to 0.5, and z reaches 0.5 * sin 120 = 0.4330127
    // either way.
    const std::vector<PrimitiveCase> cases = {
        {"Box()", [] { return Model::Box(); }, 24, 12, Vec3(-0.5f), Vec3(0.5f)},
        {"Box(2)", [] { return Model::Box(2.0f); }, 24, 12, Vec3(-1.0f), Vec3(1.0f)},
        {"Box(1,2,3)", [] { return Model::Box(1, 2, 3); }, 24, 12, Vec3(-0.5f, -1, -1.5f), Vec3(0.5f, 1, 1.5f)},
        {"Cone(3)", [] { return Model::Cone(3); }, 12, 6, Vec3(-0.25f, -0.5f, -0.4330127f),
         Vec3(0.5f, 0.5f, 0.4330127f)},
        {"Cylinder(3)", [] { return Model::Cylinder(3); }, 12, 10, Vec3(-0.25f, -0.5f, -0.4330127f),
         Vec3(0.5f, 0.5f, 0.4330127f)},
        {"Sphere(2)", [] { return Model::Sphere(2); }, 16, 8, Vec3(-0.5f), Vec3(0.5f)},
        // The sphere's box is the whole sphere's even where no ring of
        // vertices reaches the equator.
        {"Sphere(3)", [] { return Model::Sphere(3); }, 60, 24, Vec3(-0.5f), Vec3(0.5f)},
        {"Sphere()", [] { return Model::Sphere(); }, 1984, 960, Vec3(-0.5f), Vec3(0.5f)},
    };
    for (const PrimitiveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model* model = Keep(c.build());
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->CountSurfaces(), 1);
        Surface* surface = model->GetSurface(0);
        EXPECT_EQ(surface->CountVertices(), c.vertices);
        EXPECT_EQ(surface->CountTriangles(), c.triangles);
        EXPECT_EQ(surface->ownerclass, Object::ModelClass);
        ExpectVec3(model->localaabb.min, c.min.x, c.min.y, c.min.z);
        ExpectVec3(model->localaabb.max, c.max.x, c.max.y, c.max.z);
        ExpectVec3(model->aabb.min, c.min.x, c.min.y, c.min.z);
    }
    // The models are still held here, so the world must list exactly one per row; a primitive that
    // left a helper model behind would raise the count.
    EXPECT_EQ(world->models.size(), cases.size());

    // Sphere normals point outward along the radius.
    Model* ball = Keep(Model::Sphere(4));
    Surface* surface = ball->GetSurface(0);
    // A step of 7 samples vertices from all over the ball without checking each one.
    for (int i = 0; i < surface->CountVertices(); i += 7)
    {
        // The ball is centred on the origin, so a vertex's normalized position is its outward
        // direction.
        const Vec3 p = surface->GetVertexPosition(i).Normalize();
        const Vec3 n = surface->GetVertexNormal(i);
        ExpectVec3(n, p.x, p.y, p.z);
    }
}

TEST_F(ModelTest, TooFewOrTooManySidesGiveNoModel)
{
    // The capture has to stand before the calls, since it is asked afterwards for the line the
    // oversized sphere printed.
    PrintCapture printed;
    EXPECT_EQ(Model::Sphere(1), nullptr);
    EXPECT_EQ(Model::Cone(2), nullptr);
    EXPECT_EQ(Model::Cylinder(2), nullptr);
    EXPECT_EQ(Model::Sphere(100000), nullptr);
    EXPECT_TRUE(printed.Contains("Error: Too many sides (100000); at most 1024."));
    // A refused primitive must not leave a half-built model registered in the world.
    EXPECT_TRUE(world->models.empty());
}

TEST_F(ModelTest, PrimitiveWithAParentStandsAtTheParent)
{
    Pivot* parent = Keep(Pivot::Create());
    parent->SetPosition(5, 0, 0);
    // The parent is moved first, so the box takes up a place that is already set: its own bounds
    // of -0.5 to 0.5 become 4.5 to 5.5 in x.
    Model* box = Model::Box(parent);
    ASSERT_NE(box, nullptr);
    ExpectVec3(box->GetPosition(true), 5, 0, 0);
    ExpectVec3(box->aabb.min, 4.5f, -0.5f, -0.5f);
    ExpectVec3(box->aabb.max, 5.5f, 0.5f, 0.5f);
}

TEST_F(ModelTest, InstancesShareSurfacesCopiesDuplicateThem)
{
    Model* original = Keep(Model::Box());
    Surface* surface = original->GetSurface(0);
    Model* instance = Keep(static_cast<Model*>(original->Instance(false, false)));
    Model* copy = Keep(static_cast<Model*>(original->Copy(false, false)));
    ASSERT_EQ(instance->CountSurfaces(), 1);
    ASSERT_EQ(copy->CountSurfaces(), 1);
    EXPECT_EQ(instance->GetSurface(0), surface);
    // One reference is the original's and one the instance's. The copy adds none, because it has a
    // surface of its own.
    EXPECT_EQ(surface->GetRefCount(), 2);
    EXPECT_NE(copy->GetSurface(0), surface);
    EXPECT_EQ(copy->GetSurface(0)->CountVertices(), 24);

    // A change to the shared surface shows in every instance, not in a copy.
    surface->SetVertexPosition(0, -3, -3, -3);
    EXPECT_EQ(instance->GetSurface(0)->GetVertexPosition(0).x, -3.0f);
    // Corner 0 of a unit box is at x = -0.5, which the copy must still show after the shared
    // surface was edited.
    EXPECT_EQ(copy->GetSurface(0)->GetVertexPosition(0).x, -0.5f);

    // The shared surface outlives the model it came from.
    made.erase(made.begin());
    // The original was taken out of made first, so that the fixture does not release it a second
    // time. The surface pointer stays valid because the instance still holds a reference.
    original->Release();
    EXPECT_EQ(surface->GetRefCount(), 1);
    EXPECT_EQ(instance->GetSurface(0)->CountVertices(), 24);
}

TEST_F(ModelTest, MaterialsAndFindSurface)
{
    Model* model = Keep(Model::Create());
    Material* material = Keep(Material::Create());
    ASSERT_NE(material, nullptr);
    Surface* a = model->AddSurface();
    Surface* b = model->AddSurface();
    a->SetMaterial(material);
    b->SetMaterial(material);
    Texture* texture = Keep(Texture::Create(4, 4));
    a->SetLightmap(texture, 0);
    // The first surface has a texture in slot 0, so a plain search passes it.
    EXPECT_EQ(model->FindSurface(material), b);
    EXPECT_EQ(model->FindSurface(material, texture), a);
    // Both surfaces have a material at this point, so a search for none finds nothing.
    EXPECT_EQ(model->FindSurface(nullptr), nullptr);

    Pivot* child = Pivot::Create(model);
    Model* submodel = Model::Box(model);
    // The second argument carries the change down to the children. Clearing first makes sure that
    // the material seen below comes from the next call.
    model->SetMaterial(nullptr, true);
    EXPECT_EQ(a->GetMaterial(), nullptr);
    model->SetMaterial(material, true);
    // A pivot has no surfaces, so the material is kept on the entity itself.
    EXPECT_EQ(child->GetMaterial(), material);
    EXPECT_EQ(submodel->GetSurface(0)->GetMaterial(), material);
    // Each model holds the material it shows.
    Model* copy = Keep(static_cast<Model*>(model->Copy(false, false)));
    EXPECT_EQ(copy->GetMaterial(), material);
    // Clearing the copy's material must not reach the model it was copied from.
    copy->SetMaterial(nullptr);
    EXPECT_EQ(model->GetMaterial(), material);
}

TEST_F(ModelTest, BoundsFromSurfaces)
{
    Model* empty = Keep(Model::Create());
    // Without surfaces there are no vertices to measure, and the box must come out at zero.
    empty->UpdateAABB(Entity::LocalAABB);
    ExpectVec3(empty->localaabb.max, 0, 0, 0);

    Model* model = Keep(Model::Create());
    Surface* a = model->AddSurface();
    Surface* b = model->AddSurface();
    a->AddVertex(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    a->AddVertex(0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    b->AddVertex(3, -4, 5, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    // The box is the union over both surfaces: a gives x from -1 to 0 and y from 0 to 2, while b
    // adds the single point (3, -4, 5). Together that is (-1, -4, 0) to (3, 2, 5).
    model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    ExpectVec3(model->localaabb.min, -1, -4, 0);
    ExpectVec3(model->localaabb.max, 3, 2, 5);
    // The vertices themselves move, and the local box follows without another UpdateAABB: -1 + 10
    // = 9.
    model->TranslateSurfaces(10, 0, 0);
    ExpectVec3(model->localaabb.min, 9, -4, 0);
}

TEST_F(ModelTest, CollapseMergesIntoTheTarget)
{
    Model* target = Keep(Model::Create());
    Model* box = Keep(Model::Box());
    box->SetPosition(10, 0, 0);
    // Collapsing bakes the box's position into the merged vertices, so the target, itself at the
    // origin, has its lower x bound at 10 - 0.5 = 9.5.
    box->Collapse(target);
    ASSERT_EQ(target->CountSurfaces(), 1);
    EXPECT_EQ(target->GetSurface(0)->CountVertices(), 24);
    ExpectVec3(target->localaabb.min, 9.5f, -0.5f, -0.5f);
}

TEST_F(ModelTest, SerialisationRoundTripAndBadCounts)
{
    Model* box = Keep(Model::Box(2.0f));
    BankStream* stream = BankStream::Create(nullptr, true);
    box->Serialize(stream);
    stream->Seek(0);
    Model* back = Keep(Model::Create());
    back->Deserialize(stream);
    ASSERT_EQ(back->CountSurfaces(), 1);
    EXPECT_EQ(back->GetSurface(0)->CountVertices(), 24);
    EXPECT_EQ(back->GetSurface(0)->CountTriangles(), 12);
    ExpectVec3(back->localaabb.max, 1, 1, 1);

    // A surface count the rest of the stream cannot hold reads nothing.
    BankStream* head = BankStream::Create(nullptr, true);
    // The qualified call writes the entity part alone. Its length is where the surface count
    // stands in the full record, since a model writes that part first.
    box->Entity::Serialize(head);
    const int countoffset = head->GetSize();
    head->Release();
    // One count is negative, the other positive but far beyond the bytes that remain. Only this
    // one int is overwritten, and the rest of the record stays as written.
    for (int count : {-1, 1 << 30})
    {
        SCOPED_TRACE(count);
        PrintCapture printed;
        stream->Seek(countoffset);
        stream->WriteInt(count);
        stream->Seek(0);
        Model* bad = Keep(Model::Create());
        bad->Deserialize(stream);
        EXPECT_EQ(bad->CountSurfaces(), 0);
        EXPECT_NE(printed.Errors().find("Invalid surface count"), std::string::npos);
    }
    stream->Release();
}

TEST_F(ModelTest, SurfaceIndexOutOfRangeIsFatal)
{
    Model* box = Keep(Model::Box());
    EXPECT_EQ(box->GetSurface(box->CountSurfaces() - 1), box->GetSurface(0));
    // The death test runs the call in a child process, so box is still usable afterwards. The
    // pattern is a regular expression, hence the escaped dot.
    EXPECT_DEATH(box->GetSurface(1), "Surface index out of range\\.");
    EXPECT_DEATH(box->GetSurface(-1), "Surface index out of range\\.");
}

TEST(ModelWithoutDriverTest, NothingToHoldSurfaces)
{
    // An earlier test in the same process may have started a driver, and then the case without one
    // cannot be shown.
    if (GraphicsDriver::Peek() != nullptr) GTEST_SKIP() << "a graphics driver runs in this process";
    PrintCapture printed;
    Model* model = Model::Create();
    EXPECT_EQ(model->AddSurface(), nullptr);
    EXPECT_TRUE(printed.Contains("Graphics driver does not exist."));
    EXPECT_EQ(Model::Box(), nullptr);
    model->Release();
}

TEST(ModelLoadTest, MissingFileFailsWithTheEnginesLine)
{
    PrintCapture printed;
    EXPECT_EQ(Model::Load("/nonexistent/folder/thing.mdl"), nullptr);
    EXPECT_TRUE(printed.Contains("Error: Failed to load model \"/nonexistent/folder/thing.mdl\"."));
}

// The visible walk's draw: unsorted surfaces become batch instances, sorting
// ones queue the model once on the camera, invisible ones are passed over.
TEST_F(ModelTest, DrawFillsBatchesAndTheSortedList)
{
    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    Material* sorting = Keep(Material::Create());
    Material* invisible = Keep(Material::Create());
    sorting->SetSortMode(true);
    invisible->SetBlendMode(Blend::Invisible);

    Model* model = Keep(Model::Create());
    Surface* plain = model->AddSurface();
    Surface* first = model->AddSurface();
    Surface* second = model->AddSurface();
    Surface* hidden = model->AddSurface();
    first->SetMaterial(sorting);
    second->SetMaterial(sorting);
    hidden->SetMaterial(invisible);
    // A surface has its first batch as soon as it is added, before any material is set or anything
    // is drawn.
    ASSERT_NE(plain->batches[0], nullptr);

    model->DrawSurfaces(camera, true, false);
    EXPECT_EQ(plain->batches[0]->count, 1);
    EXPECT_EQ(first->batches[0]->count, 0);
    EXPECT_EQ(hidden->batches[0]->count, 0);
    // Two surfaces sort, yet there is one entry, and it names the first of them.
    ASSERT_EQ(camera->sortedobjects.size(), 1u);
    EXPECT_EQ(camera->sortedobjects[0].entity, model);
    EXPECT_EQ(camera->sortedobjects[0].surface, first);

    // A camera that draws invisible surfaces takes them too.
    camera->highblend = true;
    model->DrawSurfaces(camera, true, false);
    EXPECT_EQ(hidden->batches[0]->count, 1);
    // Nothing in this test renders the queued instances, so the counts are reset and the camera's
    // list emptied by hand before the objects are released.
    for (Surface* surface : {plain, first, second, hidden}) surface->batches[0]->Reset();
    camera->batches.clear();
}

TEST_F(ModelTest, CollapsedModelsCountInTheWorldsStatistics)
{
    Camera* camera = Keep(Camera::Create());
    Model* model = Keep(Model::Create());
    model->collapsedfrombrushes = true;
    // Set to zero so that the count afterwards is this draw's alone. The model has no surfaces,
    // which shows that the count does not depend on having something to draw.
    world->modelsdrawn = 0;
    model->Draw(camera, false, true);
    EXPECT_EQ(world->modelsdrawn, 1);
}

TEST_F(ModelTest, ModelAndCameraChildrenComeBackFromAStream)
{
    Model* group = Keep(Model::Box(2.0f));
    Model* box = Model::Box(1.0f);
    // One child is attached after it was made and the other is created under its parent; both must
    // end up in the group's record.
    box->SetParent(group, false);
    Camera* eye = Camera::Create(group);
    ASSERT_NE(eye, nullptr);
    BankStream* stream = BankStream::Create(nullptr, true);
    group->Serialize(stream);
    stream->Seek(0);

    Model* back = Keep(Model::Create());
    back->Deserialize(stream);
    stream->Release();
    ASSERT_EQ(back->CountChildren(), 2);
    Model* model = nullptr;
    Camera* camera = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        // The order of the children is not assumed: each is tried as both types, and the null
        // checks keep the first match.
        if (model == nullptr) model = dynamic_cast<Model*>(back->GetChild(i));
        if (camera == nullptr) camera = dynamic_cast<Camera*>(back->GetChild(i));
    }
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->CountSurfaces(), 1);
    EXPECT_NE(camera, nullptr);
}
