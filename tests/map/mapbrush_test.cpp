#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/brush.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "map/prefab.h"
#include "math/vec3.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "scene/entity.h"
#include "scene/face.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Brushes in scene files, with a physics driver for their shapes.
    class MapBrushTest : public MapTest
    {
    protected:
        void SetUp() override
        {
            BulletPhysicsDriver::Register();
            MapTest::SetUp();
        }

        // A unit box of mass 1 let go above the point, stepped on fixed game
        // time until it has long settled; where it ends.
        Vec3 DropBox(const Vec3& from)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box();
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(from, true);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);
            for (int i = 0; i < 240; ++i)
            {
                Time::Step(60);
                world->Update();
            }
            const Vec3 rest = box->GetPosition(true);
            box->Release();
            return rest;
        }
    };

    // A prism of the given sides around the y axis, one unit high; face 0 is
    // its bottom, every face in smoothing group 1.
    MapWriter::Brush Prism(int sides)
    {
        MapWriter::Brush b;
        const float pi = 3.14159265f;
        for (int ring = 0; ring < 2; ++ring)
            for (int i = 0; i < sides; ++i)
            {
                const float a = 2.0f * pi * float(i) / float(sides);
                b.vertices.push_back({std::cos(a), ring == 0 ? -0.5f : 0.5f, std::sin(a)});
            }
        MapWriter::BrushFace bottom, top;
        for (int i = 0; i < sides; ++i)
        {
            bottom.indices.push_back({sides - 1 - i, 0, 0});
            top.indices.push_back({sides + i, 0, 0});
        }
        b.faces.push_back(bottom);
        b.faces.push_back(top);
        for (int i = 0; i < sides; ++i)
        {
            const int j = (i + 1) % sides;
            MapWriter::BrushFace side;
            side.indices = {{i, 0, 0}, {sides + i, 0, 0}, {sides + j, 0, 0}, {j, 0, 0}};
            b.faces.push_back(side);
        }
        for (MapWriter::BrushFace& face : b.faces) face.value = 1;
        return b;
    }

    // Triangles whose corner normals are not all their flat normal.
    int CountSmoothTriangles(Surface* s)
    {
        int smooth = 0;
        for (int t = 0; t < s->CountTriangles(); ++t)
        {
            Vec3 p[3], n[3];
            for (int k = 0; k < 3; ++k)
            {
                p[k] = s->GetVertexPosition(s->GetTriangleVertex(t, k));
                n[k] = s->GetVertexNormal(s->GetTriangleVertex(t, k));
            }
            Vec3 flat = (p[1] - p[0]).Cross(p[2] - p[0]);
            flat = flat.Normalize();
            bool differs = false;
            for (const Vec3& corner : n) differs = differs || std::fabs(std::fabs(corner.Dot(flat)) - 1.0f) > 0.001f;
            if (differs) ++smooth;
        }
        return smooth;
    }
}

// A collision-child brush gives its parent's body its solid and goes: a box
// dropped on the parent comes to rest on top, whether the parent comes from a
// scene file or is an instance of the map writer's prefab sample.
TEST_F(MapBrushTest, CollisionChildBrushesShapeTheirParentAndHoldWhatFalls)
{
    MapWriter::Map scene;
    MapWriter::Entity& crate = scene.Add(MapWriter::PivotClass, 1);
    crate.name = "crate";
    crate.position = {2, 0, 0};
    crate.collisiontype = Collision::Scene;
    MapWriter::Entity& solid = crate.Add(MapWriter::BrushClass, 2);
    solid.name = "solid";
    solid.brush = MapWriter::BoxBrush(1, 1, 1);
    solid.position = {0, 0.5f, 0};   // in the crate's space: its top stands at 1
    solid.collisionchild = 1;
    Save(scene, "crate.map");
    Save(MapWriter::PrefabSample(), "crate.pfb");

    struct Case
    {
        const char* label;
        bool prefab;
        Vec3 drop;
        float top;
    };
    const Case cases[] = {{"scene", false, Vec3(2, 3, 0), 1.0f}, {"prefab", true, Vec3(0, 3, 0), 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity* parent = nullptr;
        if (c.prefab)
        {
            parent = Prefab::Load("crate.pfb", Prefab::NoStartCall);
            ASSERT_NE(parent, nullptr);
            // The sample's pivot keeps the entity default, which meets nothing.
            parent->SetCollisionType(Collision::Scene);
        }
        else
        {
            ASSERT_TRUE(Map::Load("crate.map"));
            parent = Named("crate");
            ASSERT_NE(parent, nullptr);
        }
        EXPECT_EQ(CountClass(Object::BrushClass), 0);
        ASSERT_NE(parent->GetShape(), nullptr);
        const Vec3 rest = DropBox(c.drop);
        EXPECT_NEAR(rest.y, c.top + 0.5f, 0.05f);
        if (c.prefab) parent->Release();
    }
}

// A face's first flag hides it and the number after its mapping scale is its
// smoothing group: the prism's hidden bottom is neither drawn by a brush that
// stays nor merged into the model static brushes collapse into, and its faces
// of group 1 blend their normals.
TEST_F(MapBrushTest, FacesKeepTheirHideFlagAndSmoothingGroup)
{
    const int sides = 16;
    MapWriter::Map map;
    MapWriter::Entity& fixed = map.Add(MapWriter::BrushClass, 1);
    fixed.name = "fixed";
    fixed.brush = Prism(sides);
    fixed.brush.faces[0].lockedmapping = 1;
    MapWriter::Entity& loose = map.Add(MapWriter::BrushClass, 2);
    loose.name = "loose";
    loose.brush = fixed.brush;
    loose.mass = 1;   // not collapsed: stays a brush
    loose.position = {10, 0, 0};
    ASSERT_TRUE(Map::Load(Save(map)));

    Brush* brush = dynamic_cast<Brush*>(Named("loose"));
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->CountFaces(), sides + 2);
    for (int f = 0; f < brush->CountFaces(); ++f)
    {
        EXPECT_EQ(brush->GetFace(f)->Hidden(), f == 0) << f;
        EXPECT_EQ(brush->GetFace(f)->GetSmoothingGroup(), 1) << f;
    }

    std::vector<Model*> models;
    for (Entity* e : world->entities)
        if (e->GetClass() == Object::ModelClass) models.push_back(static_cast<Model*>(e));
    ASSERT_EQ(models.size(), 1u);
    ASSERT_EQ(models[0]->CountSurfaces(), 1);
    Surface* merged = models[0]->GetSurface(0);
    // Top and sides: 16 + 16 x 4 corners, 14 + 16 x 2 triangles.
    EXPECT_EQ(merged->CountVertices(), sides + sides * 4);
    EXPECT_EQ(merged->CountTriangles(), (sides - 2) + sides * 2);
    EXPECT_GE(CountSmoothTriangles(merged), sides * 2);
}
