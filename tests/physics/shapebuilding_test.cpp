#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "entities/model.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physics/simulation.h"
#include "surfacephysicsfixture.h"
#include "scene/pivot.h"
#include "scene/shapegeometry.h"
#include "tools/modelwriter.h"

using namespace Orvane;

namespace
{
    class ShapeBuildingTest : public SurfacePhysicsTest
    {
    protected:
        Model* NamedBox(Entity* parent, const std::string& name, float x)
        {
            Model* box = Model::Box(parent);
            box->SetKeyValue("name", name);
            box->SetPosition(x, 0, 0);
            return box;
        }
    };

    // Saves a model file of a closed drum of radius 1 from y = 0 to y = 2 as
    // folder/drum.mdl; a bend gets at the positions before they are written.
    bool SaveDrum(const std::string& folder, const std::function<void(std::vector<float>&)>& bend = nullptr)
    {
        namespace MW = Orvane::ModelWriter;
        MW::Chunk root = MW::Root(2);
        MW::Chunk& node = MW::AddModel(root);
        std::vector<float> positions, normals;
        std::vector<int> indices;
        MW::AddLathe(positions, normals, indices, {{0.0f, 0.0f}, {0.0f, 1.0f}, {2.0f, 1.0f}, {2.0f, 0.0f}}, 8);
        if (bend) bend(positions);
        MW::Chunk& surface = node.Add(MW::SurfaceChunk);
        MW::AddFloats(surface, MW::PositionKind, 3, positions);
        MW::AddFloats(surface, MW::NormalKind, 3, normals);
        MW::AddIndices(surface, indices);
        return MW::Save(root, folder + "/drum.mdl");
    }
}

TEST_F(ShapeBuildingTest, APivotWithTwoModelsGetsOneMeshOrOneHullPerSurface)
{
    Pivot* pivot = Pivot::Create();
    pivot->SetPosition(5, 0, 0);
    Model::Box(pivot)->SetPosition(-1, 0, 0);
    Model::Box(pivot)->SetPosition(1, 0, 0);

    ASSERT_TRUE(pivot->BuildShape(false, true));
    Shape* mesh = pivot->GetShape();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, Shape::PolyMeshKind);
    EXPECT_EQ(mesh->faces.size(), size_t(24 * 9));   // twelve triangles a box
    // In the pivot's own space: from one box's far side to the other's.
    EXPECT_NEAR(mesh->bounds.min.x, -1.5f, 0.02f);
    EXPECT_NEAR(mesh->bounds.max.x, 1.5f, 0.02f);

    ASSERT_TRUE(pivot->BuildShape(true, true));
    Shape* hulls = pivot->GetShape();
    EXPECT_EQ(hulls->kind, Shape::ConvexHullKind);
    EXPECT_EQ(hulls->CountSubShapes(), 2);
    EXPECT_EQ(hulls->hullpoints.size(), size_t(2));
}

TEST_F(ShapeBuildingTest, NothingToBuildLeavesTheShapeAlone)
{
    Pivot* empty = Pivot::Create();
    EXPECT_FALSE(empty->BuildShape(false, true));
    EXPECT_FALSE(empty->BuildShape(true, true));
    EXPECT_EQ(empty->GetShape(), nullptr);
    // Without recursion a pivot gives nothing of its children.
    Pivot* parent = Pivot::Create();
    Model::Box(parent);
    EXPECT_FALSE(parent->BuildShape(false, false));
    EXPECT_EQ(parent->GetShape(), nullptr);
}

TEST_F(ShapeBuildingTest, ABuiltShapeFallsWithTheBody)
{
    Pivot* floor = Pivot::Create();
    Model::Box(floor)->SetScale(20, 1, 20);
    ASSERT_TRUE(floor->BuildShape(false, true));
    floor->SetPosition(0, -0.5f, 0);
    floor->SetCollisionType(Collision::Scene);
    Model* box = Model::Box();
    ASSERT_TRUE(box->BuildShape(true, false));
    box->SetCollisionType(Collision::Prop);
    box->SetPosition(0, 2, 0);
    box->SetMass(1);
    world->Update();
    for (int i = 0; i < 120; ++i) Steps(1);
    EXPECT_NEAR(box->GetPosition(true).y, 0.5f, 0.05f);
}

TEST_F(ShapeBuildingTest, CollisionChildrenAreUsedAndHiddenOthersIgnored)
{
    Pivot* root = Pivot::Create();
    Model* a = NamedBox(root, "Collision_left", -2);
    Model* b = NamedBox(a, "COLLISIONright", 4);   // under a: found by the walk
    Model* shown = NamedBox(root, "wall", 0);
    Model* near = NamedBox(root, "collisio", 0);   // one letter short

    ASSERT_TRUE(root->BuildShape(nullptr, nullptr, true));
    Shape* shape = root->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, Shape::ConvexHullKind);
    EXPECT_EQ(shape->CountSubShapes(), 2);
    EXPECT_TRUE(a->Hidden());
    EXPECT_TRUE(b->Hidden());
    EXPECT_FALSE(shown->Hidden());
    EXPECT_FALSE(near->Hidden());
    // b sits at 2 in root's space.
    EXPECT_NEAR(shape->bounds.min.x, -2.5f, 0.02f);
    EXPECT_NEAR(shape->bounds.max.x, 2.5f, 0.02f);

    Pivot* meshes = Pivot::Create();
    NamedBox(meshes, "collision", 0);
    ASSERT_TRUE(meshes->BuildShape(nullptr, nullptr, false));
    EXPECT_EQ(meshes->GetShape()->kind, Shape::PolyMeshKind);
    EXPECT_EQ(meshes->GetShape()->faces.size(), size_t(12 * 9));

    Pivot* none = Pivot::Create();
    NamedBox(none, "crate", 0);
    EXPECT_FALSE(none->BuildShape(nullptr, nullptr, true));
    EXPECT_EQ(none->GetShape(), nullptr);
}

TEST_F(ShapeBuildingTest, TheSceneFormTakesOnlyFlaggedChildren)
{
    Pivot* parent = Pivot::Create();
    Model* flagged = Model::Box(parent);
    flagged->sceneflag = true;
    Model* other = Model::Box(parent);
    other->SetPosition(10, 0, 0);
    ASSERT_TRUE(parent->BuildSceneShape());
    Shape* shape = parent->GetShape();
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    EXPECT_EQ(shape->faces.size(), size_t(12 * 9));
    EXPECT_LT(shape->bounds.max.x, 1.0f);

    flagged->sceneflag = false;
    EXPECT_FALSE(parent->BuildSceneShape());
    EXPECT_EQ(parent->GetShape(), nullptr);
}

TEST_F(ShapeBuildingTest, TheCentreOfMassFollowsTheShapeOrTheGivenPoint)
{
    world->gravity = Vec3(0, 0, 0);
    Pivot* offset = Pivot::Create();
    Shape* shape = Shape::Box(0, 1, 0, 0, 0, 0, 1, 1, 1);
    offset->SetShape(shape);
    shape->Release();
    offset->SetMass(1);
    ASSERT_NE(offset->body, nullptr);
    EXPECT_NEAR(offset->body->GetCenterOfMass().y, 1.0f, 1e-5f);

    Pivot* given = Pivot::Create();
    Shape* box = Shape::Box();
    given->SetShape(box);
    box->Release();
    given->SetPosition(3, 0, 0);
    given->SetMass(1, 0.5f, 0, 0, 1, 1, 1);
    const Vec3 centre = given->body->GetCenterOfMass();
    EXPECT_FLOAT_EQ(centre.x, 0.5f);
    // The entity stays where it was put: only the turning point moved.
    EXPECT_NEAR(given->GetPhysicsMatrix().GetTranslation().x, 3.0f, 1e-5f);
    world->Update();
    Steps(10);
    EXPECT_NEAR(given->GetPosition(true).x, 3.0f, 1e-5f);

    // Pushed at its centre the body only moves; pushed at its origin it turns.
    given->AddPointForce(Vec3(0, 60, 0), Vec3(3.5f, 0, 0), true);
    Steps(1);
    EXPECT_NEAR(given->GetOmega().z, 0.0f, 1e-4f);
    EXPECT_GT(given->GetVelocity().y, 0.5f);
    given->AddPointForce(Vec3(0, 60, 0), Vec3(3, 0, 0), true);
    Steps(1);
    EXPECT_LT(given->GetOmega().z, -0.1f);
}

TEST_F(ShapeBuildingTest, BuoyancyLiftsByTheVolumeUnderTheWater)
{
    world->gravity = Vec3(0, -10, 0);
    world->watermode = true;
    world->waterheight = 0.3f;   // a unit box at the origin is 0.8 under
    Pivot* box = Pivot::Create();
    Shape* shape = Shape::Box();
    box->SetShape(shape);
    shape->Release();
    box->SetMass(2);
    box->SetGravityMode(false);
    box->SetCollisionType(Collision::Prop);
    world->Update();
    Steps(1);
    // Lift per unit mass: g × the part under water ÷ (0.9 × the volume).
    const float expected = 10.0f * 0.8f / 0.9f * Simulation::StepSeconds;
    EXPECT_NEAR(box->GetVelocity().y, expected, expected * 0.02f);
    EXPECT_NEAR(box->GetOmega().z, 0.0f, 1e-5f);

    // Buoyancy mode off: the water leaves the body alone.
    Pivot* dry = Pivot::Create();
    Shape* other = Shape::Box();
    dry->SetShape(other);
    other->Release();
    dry->SetPosition(5, 0, 0);
    dry->SetMass(1);
    dry->SetGravityMode(false);
    dry->SetBuoyancyMode(false);
    Steps(1);
    EXPECT_EQ(dry->GetVelocity().y, 0.0f);

    // Lifted away from its centre of mass, a body turns.
    Pivot* tilted = Pivot::Create();
    Shape* third = Shape::Box();
    tilted->SetShape(third);
    third->Release();
    tilted->SetPosition(-5, 0, 0);
    tilted->SetMass(1, 0.3f, 0, 0, 1, 1, 1);
    tilted->SetGravityMode(false);
    Steps(1);
    EXPECT_GT(std::abs(tilted->GetOmega().z), 1e-3f);
}

TEST_F(ShapeBuildingTest, DebugSurfacesDrawEveryFaceAsAFanAndAnOutline)
{
    Shape* box = Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2);
    Surface* solid = box->GetDebugSurface(0);
    ASSERT_NE(solid, nullptr);
    // Six faces of four corners: four vertices and two triangles each.
    EXPECT_EQ(solid->CountVertices(), 24);
    EXPECT_EQ(solid->CountTriangles(), 12);
    EXPECT_EQ(box->GetDebugSurface(0), solid);
    Surface* outline = box->GetDebugSurface(1);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->drawmode, Surface::Lines);
    EXPECT_EQ(outline->CountVertices(), 24);
    EXPECT_EQ(outline->CountPrimitives(), 24);   // four sides a face, closed
    EXPECT_EQ(box->GetDebugSurface(2), nullptr);
    // Each face's normal points out of the box.
    for (int v = 0; v < solid->CountVertices(); ++v)
    {
        const Vec3 p = solid->GetVertexPosition(v);
        const Vec3 n = solid->GetVertexNormal(v);
        EXPECT_GT(p.x * n.x + p.y * n.y + p.z * n.z, 0.5f) << v;
    }
    box->Release();

    // A mesh draws its triangles.
    Model* model = Model::Box();
    Shape* mesh = Shape::PolyMesh(model->GetSurface(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetDebugSurface(0)->CountTriangles(), 12);
    mesh->Release();
}

// What navigation gathers where no graphics driver makes surfaces: the
// corners and fans of debug surface 0, kept until the shape changes.
TEST_F(ShapeBuildingTest, TheTrianglesAsPlainDataAreThoseOfTheDebugSurface)
{
    Model* model = Model::Box();
    Shape* shapes[] = {Shape::Box(1, 2, 3, 0, 30, 0, 2, 1, 3), Shape::Cone(0, 1, 0, 0, 0, 0, 2, 3, 2),
                       Shape::Sphere(), Shape::PolyMesh(model->GetSurface(0))};
    for (Shape* shape : shapes)
    {
        ASSERT_NE(shape, nullptr);
        SCOPED_TRACE(shape->kind);
        std::shared_ptr<const ShapeGeometry> triangles = shape->GetTriangles();
        Surface* solid = shape->GetDebugSurface(0);
        ASSERT_NE(triangles, nullptr);
        ASSERT_NE(solid, nullptr);
        ASSERT_EQ(triangles->CountVertices(), solid->CountVertices());
        ASSERT_EQ(triangles->CountTriangles(), solid->CountTriangles());
        for (int v = 0; v < solid->CountVertices(); ++v)
        {
            const Vec3 p = solid->GetVertexPosition(v);
            EXPECT_EQ(triangles->positions[size_t(v) * 3], p.x);
            EXPECT_EQ(triangles->positions[size_t(v) * 3 + 1], p.y);
            EXPECT_EQ(triangles->positions[size_t(v) * 3 + 2], p.z);
        }
        for (int t = 0; t < solid->CountTriangles(); ++t)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(triangles->corners[size_t(t) * 3 + size_t(k)], solid->GetTriangleVertex(t, k));
        EXPECT_EQ(shape->GetTriangles(), triangles);
    }
    // A changed shape gathers its new triangles; a holder keeps the old.
    std::shared_ptr<const ShapeGeometry> old = shapes[0]->GetTriangles();
    PhysicsDriver::GetCurrent()->Box(shapes[0], 0, 0, 0, 0, 0, 0, 4, 4, 4);
    std::shared_ptr<const ShapeGeometry> fresh = shapes[0]->GetTriangles();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(old->CountTriangles(), 12);
    EXPECT_FLOAT_EQ(std::fabs(fresh->positions[0]), 2.0f);
    for (Shape* shape : shapes) shape->Release();
    model->Release();
}

TEST_F(ShapeBuildingTest, AShapesBoundsAreItsOwnExtentWithoutTheCollisionMargin)
{
    Model* cube = Model::Box();
    struct Case
    {
        const char* name;
        Shape* shape;
        Vec3 lo, hi;
    };
    const Case cases[] = {
        {"box", Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"cylinder", Shape::Cylinder(0, 0, 0, 0, 0, 0, 2, 2, 2), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"cone", Shape::Cone(0, 0, 0, 0, 0, 0, 2, 2, 2), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"cone placed", Shape::Cone(1, 0, 0, 0, 0, 0, 2, 2, 2), Vec3(0, -1, -1), Vec3(2, 1, 1)},
        {"cone on its side", Shape::Cone(0, 0, 0, 0, 0, 90, 2, 4, 2), Vec3(-2, -1, -1), Vec3(2, 1, 1)},
        {"sphere", Shape::Sphere(0, 0, 0, 0, 0, 0, 2, 2, 2), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"capsule", Shape::Capsule(0, 0, 0, 0, 0, 0, 2, 4, 2), Vec3(-1, -2, -1), Vec3(1, 2, 1)},
        {"hull", Shape::ConvexHull(cube->GetSurface(0)), Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.shape, nullptr) << c.name;
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(c.shape->bounds.min[axis], c.lo[axis], 1e-4f) << c.name << " axis " << axis;
            EXPECT_NEAR(c.shape->bounds.max[axis], c.hi[axis], 1e-4f) << c.name << " axis " << axis;
        }
        c.shape->Release();
    }
    cube->Release();
}

TEST_F(ShapeBuildingTest, AModelTakesItsFilesMeshOrHullShapeByType)
{
    std::string folder = testing::TempDir() + "orvane_shapetypeXXXXXX";
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr);
    const std::string path = folder + "/drum.mdl";
    ASSERT_TRUE(SaveDrum(folder));

    Model* drum = Model::Load(path);
    Model* twin = Model::Load(path);
    ASSERT_NE(drum, nullptr);
    ASSERT_NE(twin, nullptr);
    drum->SetShapeType(1);
    Shape* mesh = drum->GetShape();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, Shape::PolyMeshKind);
    twin->SetShapeType(1);
    EXPECT_EQ(twin->GetShape(), mesh);   // the file's, shared
    drum->SetShapeType(2);
    Shape* hull = drum->GetShape();
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->kind, Shape::ConvexHullKind);
    EXPECT_NEAR(hull->bounds.max.y, 2.0f, 1e-3f);
    EXPECT_NEAR(hull->bounds.max.x, 1.0f, 1e-3f);
    drum->SetShapeType(3);
    EXPECT_EQ(drum->GetShape(), hull);
    drum->SetShapeType(0);
    EXPECT_EQ(drum->GetShape(), nullptr);
    EXPECT_EQ(twin->GetShape(), mesh);

    // Models not loaded from a file, and other entities, have none to give.
    Model* made = Model::Box();
    made->SetShapeType(2);
    EXPECT_EQ(made->GetShape(), nullptr);
    Pivot* pivot = Pivot::Create();
    pivot->SetShapeType(1);
    EXPECT_EQ(pivot->GetShape(), nullptr);

    made->Release();
    pivot->Release();
    twin->Release();
    drum->Release();
    std::filesystem::remove_all(folder);
}

namespace
{
    // A cube's eight corners, the first with its x set to the value.
    std::vector<float> CubeWithCorner(float value)
    {
        std::vector<float> points;
        for (int i = 0; i < 8; ++i)
        {
            points.push_back(i & 1 ? 0.5f : -0.5f);
            points.push_back(i & 2 ? 0.5f : -0.5f);
            points.push_back(i & 4 ? 0.5f : -0.5f);
        }
        points[0] = value;
        return points;
    }

    bool Said(const std::string& printed, const std::string& line)
    {
        return printed.find(line + "\n") != std::string::npos;
    }
}

// Points that are no number or lie far past any world never reach the
// physics library's builders (its hull builder crashes on some and hangs on
// a NaN): a hull or a mesh of them is refused with an error line, whether the
// points are given, come from a model's surface or are stretched there by
// the entity's scale; the bodies step on. Points in range build as before.
TEST_F(ShapeBuildingTest, PointsPastTheRangeNeverReachTheBuilders)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {3.4e38f, -3.4e38f, inf, -inf, std::nanf(""), 1e30f, 2e7f};
    for (float value : values)
    {
        SCOPED_TRACE(std::to_string(value));
        PrintedLines().clear();
        EXPECT_EQ(driver->ConvexHull(CubeWithCorner(value), nullptr), nullptr);
        EXPECT_TRUE(Said(Printed(), "Error: Convex hull point out of range."));
        Shape* hulls = driver->CreateShape();
        driver->AddHull(hulls, CubeWithCorner(value));
        hulls->Finalize();
        EXPECT_EQ(hulls->CountSubShapes(), 1);
        hulls->Release();

        PrintedLines().clear();
        const std::vector<float> quad = {value, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        EXPECT_EQ(driver->PolyMesh(quad, {0, 1, 2, 1, 3, 2}, nullptr), nullptr);
        EXPECT_TRUE(Said(Printed(), "Error: Mesh shape point out of range."));

        PrintedLines().clear();
        Model* box = Model::Box();
        box->GetSurface(0)->SetVertexPosition(0, value, 0.5f, 0.5f);
        // The script's builders answer nil, the hull's as the mesh's.
        EXPECT_EQ(Shape::ConvexHull(box->GetSurface(0)), nullptr);
        EXPECT_TRUE(Said(Printed(), "Error: Convex hull point out of range."));
        EXPECT_EQ(Shape::PolyMesh(box->GetSurface(0)), nullptr);
        EXPECT_EQ(Shape::ConvexHull(CubeWithCorner(value)), nullptr);
        PrintedLines().clear();
        EXPECT_FALSE(box->BuildShape(false, false));
        EXPECT_TRUE(Said(Printed(), "Error: Mesh shape point out of range."));
        box->BuildShape(true, false);
        EXPECT_TRUE(Said(Printed(), "Error: Convex hull point out of range."));
        box->SetMass(1);
        Steps(2);
        box->Release();
    }

    // A sane hull on a body whose entity stretches it past the range.
    PrintedLines().clear();
    Model* stretched = Model::Box();
    ASSERT_TRUE(stretched->BuildShape(true, false));
    stretched->SetMass(1);
    stretched->SetScale(1e38f, 1, 1);
    Steps(2);
    EXPECT_TRUE(Said(Printed(), "Error: Convex hull point out of range."));
    stretched->Release();

    PrintedLines().clear();
    Shape* sane = driver->ConvexHull(CubeWithCorner(-1e6f), nullptr);
    ASSERT_NE(sane, nullptr);
    EXPECT_EQ(sane->kind, Shape::ConvexHullKind);
    EXPECT_EQ(Printed(), "");
    sane->Release();
}

// A model file whose vertex is no number or lies far past any world gives
// its mesh or hull shape nothing of it: the builders refuse the points with
// their error lines instead of handing them to the physics library.
TEST_F(ShapeBuildingTest, AModelFilesHostileVertexNeverReachesTheBuilders)
{
    std::string folder = testing::TempDir() + "orvane_hostilemodelXXXXXX";
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr);
    const float values[] = {3.4e38f, -std::numeric_limits<float>::infinity(), std::nanf("")};
    for (float value : values)
    {
        SCOPED_TRACE(testing::Message() << value);
        const std::string path = folder + "/drum.mdl";
        ASSERT_TRUE(SaveDrum(folder, [value](std::vector<float>& positions) { positions[4] = value; }));

        PrintedLines().clear();
        Model* drum = Model::Load(path, Asset::Unmanaged);
        ASSERT_NE(drum, nullptr);
        drum->SetShapeType(1);
        EXPECT_TRUE(Said(Printed(), "Error: Mesh shape point out of range.")) << Printed();
        drum->SetShapeType(2);
        EXPECT_TRUE(Said(Printed(), "Error: Convex hull point out of range.")) << Printed();
        drum->SetMass(1);
        Steps(2);
        drum->Release();
    }
    std::filesystem::remove_all(folder);
}
