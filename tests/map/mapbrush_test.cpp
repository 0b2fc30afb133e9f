#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/brush.h"
#include "entities/model.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "map/map.h"
#include "map/mapfixture.h"
#include "map/prefab.h"
#include "math/transform.h"
#include "math/vec3.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "scene/entity.h"
#include "scene/face.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "support/vec3expect.h"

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

namespace
{
    // A unit box brush whose top face has a fifth corner (index 8) halfway
    // along its front edge, as editors leave one; the top's winding starts
    // at the given place of its ring, so that with 0 its first three corners
    // are in a line.
    MapWriter::Brush CornerOnEdge(int start)
    {
        MapWriter::Brush b = MapWriter::BoxBrush(1, 1, 1);
        b.vertices.push_back({0, 0.5f, -0.5f});
        const int ring[5] = {4, 8, 5, 6, 7};
        b.faces[1].indices.clear();
        for (int i = 0; i < 5; ++i) b.faces[1].indices.push_back({ring[(start + i) % 5], 0, 0});
        b.faces[4].indices = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {8, 0, 0}, {4, 0, 0}};
        return b;
    }

    // Triangles of the surface with some area whose corners all lie at the
    // height (a side's fan may hold a flat one along the top edge).
    std::vector<int> TrianglesAt(Surface* s, float y)
    {
        std::vector<int> found;
        for (int t = 0; t < s->CountTriangles(); ++t)
        {
            Vec3 p[3];
            bool level = true;
            for (int k = 0; k < 3; ++k)
            {
                p[k] = s->GetVertexPosition(s->GetTriangleVertex(t, k));
                level = level && std::fabs(p[k].y - y) < 0.001f;
            }
            if (level && (p[1] - p[0]).Cross(p[2] - p[0]).Length() > 0.001f) found.push_back(t);
        }
        return found;
    }
}

// A face whose winding starts with three corners in a line still has the
// plane of its polygon, facing out of the solid as every face does: a pick
// from above meets the top with its normal, and the top's corners (in the
// brush that stays and in the model static brushes merge into) are lit from
// above. Windings that start elsewhere give the same.
TEST_F(MapBrushTest, AFaceStartingWithCornersInALineHasItsPolygonsPlane)
{
    for (int start : {0, 1, 4})
    {
        SCOPED_TRACE("winding from " + std::to_string(start));
        world->Clear();
        MapWriter::Map map;
        MapWriter::Entity& loose = map.Add(MapWriter::BrushClass, 1);
        loose.name = "loose";
        loose.brush = CornerOnEdge(start);
        loose.mass = 1;   // not collapsed: stays a brush
        loose.position = {-3, 0, 0};
        MapWriter::Entity& fixed = map.Add(MapWriter::BrushClass, 2);
        fixed.name = "fixed";
        fixed.brush = CornerOnEdge(start);
        fixed.position = {3, 0, 0};
        ASSERT_TRUE(Map::Load(Save(map)));

        Brush* brush = dynamic_cast<Brush*>(Named("loose"));
        ASSERT_NE(brush, nullptr);
        Face* top = brush->GetFace(1);
        ExpectVec3(Vec3(top->plane.a, top->plane.b, top->plane.c), 0, 1, 0);
        EXPECT_NEAR(top->plane.d, -0.5f, 0.0001f);
        ASSERT_NE(top->surface, nullptr);
        for (int v = 0; v < top->surface->CountVertices(); ++v)
            ExpectVec3(top->surface->GetVertexNormal(v), 0, 1, 0);
        PickInfo pick;
        ASSERT_TRUE(world->Pick(Vec3(-2.8f, 5, 0.1f), Vec3(-2.8f, -5, 0.1f), &pick, 0, true));
        EXPECT_EQ(pick.entity, brush);
        ExpectVec3(pick.position, -2.8f, 0.5f, 0.1f);
        ExpectVec3(pick.normal, 0, 1, 0);

        Model* merged = nullptr;
        for (Entity* e : world->entities)
            if (e->GetClass() == Object::ModelClass) merged = static_cast<Model*>(e);
        ASSERT_NE(merged, nullptr);
        ASSERT_EQ(merged->CountSurfaces(), 1);
        Surface* s = merged->GetSurface(0);
        const std::vector<int> level = TrianglesAt(s, 0.5f);
        EXPECT_GE(level.size(), 2u);
        for (int t : level)
            for (int k = 0; k < 3; ++k) ExpectVec3(s->GetVertexNormal(s->GetTriangleVertex(t, k)), 0, 1, 0);
    }
}

// A scene whose brush has a corner that is no number or lies far past any
// world is refused before the physics library builds a hull from it (its
// hull builder crashed on such a corner): the load fails with the reader's
// line; the same level with its corners in range (one a long way below)
// loads and holds a box.
TEST_F(MapBrushTest, AHostileBrushCornerIsRefusedBeforeTheHullIsBuilt)
{
    for (float value : HostileCoordinates())
        for (int axis = 0; axis < 3; ++axis)
        {
            SCOPED_TRACE(testing::Message() << value << " on axis " << axis);
            world->Clear();
            PrintCapture capture;
            EXPECT_FALSE(Map::Load(Save(MapWriter::HostileBrushSample(axis, value))));
            EXPECT_TRUE(capture.Contains("Error: Map file \"" + scripts.Path() +
                                         "/scene.map\" has a brush vertex out of range."));
            EXPECT_EQ(CountClass(Object::BrushClass), 0);
        }
    world->Clear();
    PrintCapture capture;
    ASSERT_TRUE(Map::Load(Save(MapWriter::HostileBrushSample(1, -1e6f))));
    EXPECT_EQ(MapErrors(capture), "");
    const Vec3 rest = DropBox(Vec3(2, 3, 2));
    EXPECT_NEAR(rest.y, 0.5f, 0.05f);
}

// Without a graphics driver a scene's brushes are built without render
// surfaces: the level loads, its static floor stays a brush with its own hull
// (there is nothing to merge into a model), answers picks, holds the crate
// that falls on it, and gives a parent's mesh its faces; a prefab holding a
// brush is read once for two loads.
TEST_F(MapBrushTest, WithoutAGraphicsDriverBrushesLoadAndHold)
{
    Save(MapWriter::LevelSample(), "level.map");
    Save(MapWriter::LevelSample(), "crate.pfb");
    NoGraphicsDriver headless;
    ASSERT_EQ(GraphicsDriver::GetCurrent(), nullptr);
    PrintCapture capture;
    ASSERT_TRUE(Map::Load("level.map"));
    Brush* floor = dynamic_cast<Brush*>(Named("floor"));
    Brush* crate = dynamic_cast<Brush*>(Named("crate"));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(floor->GetFace(1)->surface, nullptr);
    ASSERT_NE(floor->GetShape(), nullptr);
    EXPECT_EQ(floor->GetShape()->kind, Shape::ConvexHullKind);
    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(5, 10, 5), Vec3(5, -10, 5), &pick, 0, true));
    EXPECT_EQ(pick.entity, floor);
    ExpectVec3(pick.position, 5, 0, 5);
    ExpectVec3(pick.normal, 0, 1, 0);
    for (int i = 0; i < 240; ++i)
    {
        Time::Step(60);
        world->Update();
    }
    EXPECT_NEAR(crate->GetPosition(true).y, 0.5f, 0.05f);

    Pivot* holder = Pivot::Create();
    Entity* copy = floor->Instance(false, false);
    ASSERT_NE(copy, nullptr);
    copy->SetParent(holder, false);
    EXPECT_TRUE(holder->BuildShape(false, true));
    ASSERT_NE(holder->GetShape(), nullptr);
    EXPECT_EQ(holder->GetShape()->kind, Shape::PolyMeshKind);
    copy->Release();
    holder->Release();

    Entity* a = Prefab::Load("crate.pfb", Prefab::NoStartCall);
    Entity* b = Prefab::Load("crate.pfb", Prefab::NoStartCall);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->prefab, b->prefab);
    const std::string loading = "Loading prefab \"" + scripts.Path() + "/crate.pfb\"...";
    const auto& lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), loading), 1);
    EXPECT_FALSE(capture.Contains("Assert failed."));
    a->Release();
    b->Release();
}

namespace
{
    // Boxes let go over a level's floor and stepped on fixed game time.
    struct Drop
    {
        Vec3 from;
        float size;
        bool swept;
    };

    // How a set of drops ended: the lowest bottom (centre less half the box,
    // so that a box lying on a face at y = 0 gives 0) and the bodies awake.
    struct Ending
    {
        float lowest = std::numeric_limits<float>::max();
        int awake = 0;
    };

    // Game time on a clock the test drives, from zero: a step takes no
    // wall time.
    class HandTime
    {
    public:
        HandTime()
        {
            Time::SetClock(&clock);
            Time::Resume();
            Time::Reset();
            Time::Update();
        }
        ~HandTime()
        {
            Time::Reset();
            Time::SetClock(nullptr);
        }
        HandTime(const HandTime&) = delete;
        HandTime& operator=(const HandTime&) = delete;

        // One physics step a frame: 1/60 s on a clock of whole milliseconds.
        void Frame()
        {
            clock.now += frames++ % 3 == 2 ? 16 : 17;
            Time::Update();
        }

    private:
        struct HandClock : Time::Clock
        {
            int now = 1000;
            int Millisecs() override { return now; }
            void Delay(int milliseconds) override { now += milliseconds > 0 ? milliseconds : 0; }
        };
        HandClock clock;
        int frames = 0;
    };

    Ending LetGo(World* world, HandTime& time, const std::vector<Drop>& drops, int steps)
    {
        std::vector<Pivot*> boxes;
        for (const Drop& d : drops)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, d.size, d.size, d.size);
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(d.from, true);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);
            box->SetSweptCollisionMode(d.swept);
            boxes.push_back(box);
        }
        for (int i = 0; i < steps; ++i)
        {
            time.Frame();
            world->Update();
        }
        Ending end;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            end.lowest = std::min(end.lowest, boxes[i]->GetPosition(true).y - drops[i].size / 2);
            if (boxes[i]->Active()) ++end.awake;
        }
        // Counted first: a box let go wakes those that slept against it.
        for (Pivot* box : boxes) box->Release();
        return end;
    }

    // Static box brushes tile by tile, edge to edge, their tops at y = 0
    // (each face as the scene's box writes it; face 1 is the top).
    MapWriter::Map Tiles(int across, float side, bool hiddentops)
    {
        MapWriter::Map map;
        const float start = -float(across) * side / 2 + side / 2;
        for (int i = 0; i < across * across; ++i)
        {
            MapWriter::Entity& tile = map.Add(MapWriter::BrushClass, i + 1);
            tile.brush = MapWriter::BoxBrush(side, 1, side);
            if (hiddentops) tile.brush.faces[1].lockedmapping = 1;
            tile.position = {start + float(i % across) * side, -0.5f, start + float(i / across) * side};
            tile.collisiontype = Collision::Scene;
        }
        return map;
    }

    // A pile of a hundred unit boxes let go flat over the point where four
    // tiles meet: four layers of five by five, a little apart.
    std::vector<Drop> JunctionPile(const Vec3& junction)
    {
        std::vector<Drop> drops;
        for (int i = 0; i < 100; ++i)
        {
            const float x = float(i % 5 - 2) * 1.1f, z = float(i / 5 % 5 - 2) * 1.1f;
            drops.push_back({junction + Vec3(x, 1.0f + float(i / 25) * 1.5f, z), 1.0f, false});
        }
        return drops;
    }
}

// A level's floor of static brushes holds what falls on it alike with a
// display (the brushes merged into a model) and without (a server's brushes
// that stay, each with its hull): the model collides as the brushes' own
// solids, so no box of a pile over a junction of tiles ends inside one,
// large boxes with swept collision let go from high land on top of a single
// large brush, and a brush whose top face is hidden holds a box as one whose
// top is drawn. The pile comes to rest.
TEST_F(MapBrushTest, AFloorOfBrushesHoldsAlikeWithADisplayAndWithout)
{
    Save(Tiles(6, 10, false), "tiles.map");
    Save(Tiles(1, 130, false), "slab.map");
    Save(Tiles(2, 4, true), "hidden.map");
    std::vector<Drop> swept;
    for (int i = 0; i < 8; ++i) swept.push_back({Vec3(-49.0f + 14.0f * float(i), 120, float(i % 3 - 1) * 20), 5, true});
    struct Case
    {
        const char* map;
        int brushes;   // the server's, each with its hull
        std::vector<Drop> drops;
        int steps;
        int mostawake;
    };
    const Case cases[] = {{"tiles.map", 36, JunctionPile(Vec3(0, 0, 0)), 600, 10},
                          {"slab.map", 1, swept, 300, 8},
                          {"hidden.map", 4, {{Vec3(0.3f, 2, 0.2f), 1, false}, {Vec3(-2, 3, 2), 1, false}}, 180, 2}};
    HandTime time;
    for (bool display : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.map) + (display ? " with a display" : " without"));
            world->Clear();
            std::unique_ptr<NoGraphicsDriver> headless;
            if (!display) headless = std::make_unique<NoGraphicsDriver>();
            ASSERT_TRUE(Map::Load(c.map));
            EXPECT_EQ(CountClass(Object::BrushClass), display ? 0 : c.brushes);
            const Ending end = LetGo(world, time, c.drops, c.steps);
            EXPECT_GT(end.lowest, -0.05f);
            EXPECT_LE(end.awake, c.mostawake);
        }
}

// Two unit boxes side by side with every face in one smoothing group blend
// each other's faces at the corners they share, whichever the file reads
// first and however a box is turned (a turned box is the same solid): at
// the corner (0.5, 0.5, 0.5) a top or front face leans halfway to the other,
// and a face against the neighbour takes the neighbour's top and front.
TEST_F(MapBrushTest, TouchingBrushesSmoothEachOtherAlike)
{
    const Vec3 corner(0.5f, 0.5f, 0.5f);
    for (bool leftfirst : {true, false})
        for (float turn : {0.0f, 90.0f})
        {
            SCOPED_TRACE(testing::Message() << (leftfirst ? "left" : "right") << " brush first, left turned " << turn);
            world->Clear();
            MapWriter::Map map;
            for (int i = 0; i < 2; ++i)
            {
                const bool left = (i == 0) == leftfirst;
                MapWriter::Entity& box = map.Add(MapWriter::BrushClass, i + 1);
                box.name = left ? "left" : "right";
                box.brush = MapWriter::BoxBrush(1, 1, 1);
                for (MapWriter::BrushFace& face : box.brush.faces) face.value = 1;
                box.position = {left ? 0.0f : 1.0f, 0, 0};
                if (left) box.rotation = {0, turn, 0};
                box.mass = 1;   // not collapsed: stays a brush
            }
            ASSERT_TRUE(Map::Load(Save(map)));
            for (const char* name : {"left", "right"})
            {
                SCOPED_TRACE(name);
                Brush* brush = dynamic_cast<Brush*>(Named(name));
                ASSERT_NE(brush, nullptr);
                int met = 0;
                for (int f = 0; f < brush->CountFaces(); ++f)
                {
                    Face* face = brush->GetFace(f);
                    const Vec3 n = Transform::Normal(Vec3(face->plane.a, face->plane.b, face->plane.c), brush, nullptr);
                    for (int v = 0; v < face->surface->CountVertices(); ++v)
                    {
                        const Vec3 at = Transform::Point(face->surface->GetVertexPosition(v), brush, nullptr);
                        if (at.DistanceToPoint(corner) > 0.01f) continue;
                        ++met;
                        const Vec3 blended = Transform::Normal(face->surface->GetVertexNormal(v), brush, nullptr);
                        if (std::fabs(n.x) > 0.5f)
                            ExpectVec3(blended, n.x / 3, 2.0f / 3, 2.0f / 3, 1e-3f);
                        else
                            ExpectVec3(blended, 0, 0.70711f, 0.70711f, 1e-3f);
                    }
                }
                EXPECT_EQ(met, 3);
            }
        }
}
