// Shapes at the edges of what a builder is given: cones of every height and
// width standing on their bases, sizes given negative, hulls of points in a
// plane, and sweeps that take the first hit they meet.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/model.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "surfacephysicsfixture.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class ShapeExtremesTest : public SurfacePhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        // A body of mass 1 on the shape (the body keeps its own reference).
        Pivot* Body(Shape* shape, const Vec3& at, const Vec3& turn = Vec3(0, 0, 0))
        {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            body->SetRotation(turn.x, turn.y, turn.z);
            body->SetPosition(at.x, at.y, at.z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            return body;
        }

        // The lowest point of an upright cone's whole outline (its base, or
        // its side when it lies), as the body holds it.
        static float ConeBottom(Pivot* body, float radius, float height)
        {
            const Mat4 m = body->GetMatrix(true);
            const Vec3 origin = m.GetTranslation();
            const auto place = [&m, &origin](const Vec3& p) {
                return origin.y + m[0].y * p.x + m[1].y * p.y + m[2].y * p.z;
            };
            float lowest = place(Vec3(0, height / 2, 0));
            for (int k = 0; k < 64; ++k)
            {
                const float a = float(k) * 2.0f * float(M_PI) / 64.0f;
                lowest = std::min(lowest, place(Vec3(radius * std::cos(a), -height / 2, radius * std::sin(a))));
            }
            return lowest;
        }
    };

    // A hull's collision margin lies outside its faces: what rests on it
    // stands that much above them.
    struct Ground
    {
        const char* name;
        Floor kind;
        float cell;
        float skin;
    };

    const Ground Grounds[] = {{"box floor", Floor::Box, 0, 0},
                              {"hull floor", Floor::Hull, 0, 0.01f},
                              {"mesh of 2-unit cells", Floor::Mesh, 2, 0}};
}

// An upright cone set down on its base touches what it stands on, as a box
// or a cylinder does, whatever its height and width; a cone laid on its side
// rests on its side's line. Bullet's own cone kept its margin outside: every
// cone stood 0.04 above the ground (a 0.1 cone at 40 % of its height).
TEST_F(ShapeExtremesTest, ConesOfEveryHeightAndWidthTouchTheGroundTheyRestOn)
{
    struct Cone
    {
        float width, height;
    };
    const Cone cones[] = {{1, 0.1f}, {1, 0.5f}, {1, 1}, {1, 2}, {1, 5}, {2, 50}, {0.2f, 0.1f}, {4, 0.5f}};
    for (const Ground& ground : Grounds)
    {
        SCOPED_TRACE(ground.name);
        Fresh();
        MakeFloor(ground.kind, 40, ground.cell);
        std::vector<Pivot*> upright, lying;
        float x = -36;
        for (const Cone& c : cones)
        {
            Shape* shape = Shape::Cone(0, 0, 0, 0, 0, 0, c.width, c.height, c.width);
            upright.push_back(Body(shape, Vec3(x + 0.3f, c.height / 2 + 0.02f, -25.3f)));
            // On its side along z: the axis tilted by the half angle at the
            // tip, so that the side's line lies level.
            const float tilt = std::atan2(c.width / 2, c.height) * 180.0f / float(M_PI);
            const float up = c.width / 2 * std::cos(tilt * float(M_PI) / 180.0f) + 0.02f;
            lying.push_back(Body(shape, Vec3(x + 0.3f, up, 10.3f), Vec3(90 + tilt, 0, 0)));
            shape->Release();
            x += std::max(c.width, 2.0f) + 4.0f;
        }
        Steps(40);
        for (size_t i = 0; i < upright.size(); ++i)
        {
            const Cone& c = cones[i];
            SCOPED_TRACE(testing::Message() << "cone " << c.width << " wide, " << c.height << " high");
            const Mat4 m = upright[i]->GetMatrix(true);
            EXPECT_GT(Vec3(m[1].x, m[1].y, m[1].z).Normalize().y, 0.999f);
            EXPECT_NEAR(ConeBottom(upright[i], c.width / 2, c.height), ground.skin, 0.006f);
            EXPECT_NEAR(ConeBottom(lying[i], c.width / 2, c.height), ground.skin, 0.012f) << "lying";
        }
    }
}

// A size given negative is the length it names: every primitive with any of
// its sizes negative collides as the same primitive with them positive.
// Bullet's shapes of negative extents have inside-out boxes the broadphase
// never meets: such bodies fell through the floor.
TEST_F(ShapeExtremesTest, APrimitiveWithASizeNegativeCollidesAsWithItsMagnitude)
{
    typedef Shape* (*Builder)(float, float, float, float, float, float, float, float, float);
    struct Kind
    {
        const char* name;
        Builder build;
    };
    const Kind kinds[] = {{"box", Shape::Box},
                          {"cylinder", Shape::Cylinder},
                          {"cone", Shape::Cone},
                          {"sphere", Shape::Sphere},
                          {"capsule", Shape::Capsule}};
    const Vec3 sizes[] = {Vec3(1, 2, 1), Vec3(-1, 2, 1), Vec3(1, -2, 1), Vec3(1, 2, -1), Vec3(-1, -2, -1)};
    MakeFloor(Floor::Box, 40);
    std::vector<Pivot*> bodies;
    std::vector<Shape*> shapes;
    float x = -35;
    for (const Kind& kind : kinds)
    {
        float z = -20;
        for (const Vec3& size : sizes)
        {
            Shape* shape = kind.build(0, 0, 0, 0, 0, 0, size.x, size.y, size.z);
            ASSERT_NE(shape, nullptr);
            shapes.push_back(shape);
            bodies.push_back(Body(shape, Vec3(x, 3, z)));
            z += 8;
        }
        x += 14;
    }
    Steps(120);
    for (size_t k = 0; k < std::size(kinds); ++k)
        for (size_t s = 0; s < std::size(sizes); ++s)
        {
            const size_t i = k * std::size(sizes) + s;
            const size_t first = k * std::size(sizes);
            SCOPED_TRACE(testing::Message() << kinds[k].name << " of size " << sizes[s].x << ", " << sizes[s].y << ", "
                                            << sizes[s].z);
            EXPECT_GT(bodies[i]->GetPosition(true).y, 0.4f);
            EXPECT_NEAR(bodies[i]->GetPosition(true).y, bodies[first]->GetPosition(true).y, 0.01f);
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_NEAR(shapes[i]->bounds.min[axis], shapes[first]->bounds.min[axis], 1e-5f);
                EXPECT_NEAR(shapes[i]->bounds.max[axis], shapes[first]->bounds.max[axis], 1e-5f);
            }
        }
    for (Shape* shape : shapes) shape->Release();
}

// A body's scale below 0 is its magnitude: a cone scaled below 0 on any
// axes stands and falls as the cone of the scale's magnitude, on a box
// floor and on a mesh, and goes on standing when it is placed again. Two
// axes below 0 are a half turn of the entity's matrix, and the body took
// it: such cones stood on their tips.
TEST_F(ShapeExtremesTest, AConeOfAScaleBelowZeroStandsAndFallsAsTheConeOfItsMagnitude)
{
    const Vec3 scales[] = {Vec3(-1, -1, 1),       Vec3(1, -1, -1), Vec3(-1, -1, -1), Vec3(-2, -2, -2),
                           Vec3(-0.5f, -0.5f, -0.5f), Vec3(1, -1, 1),  Vec3(-1, 1, -1),  Vec3(-1, 2, -1)};
    for (const Ground& ground : Grounds)
        for (const float tilt : {0.0f, 4.0f})
        {
            SCOPED_TRACE(testing::Message() << ground.name << ", tilted " << tilt);
            Fresh();
            MakeFloor(ground.kind, 40, ground.cell);
            Shape* shape = Shape::Cone();
            std::vector<Pivot*> scaled, twins;
            float x = -30.3f;
            for (const Vec3& s : scales)
            {
                const Vec3 size(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
                for (const bool twin : {false, true})
                {
                    Pivot* body = Body(shape, Vec3(x, size.y / 2 + 0.02f, twin ? 8.3f : -7.7f), Vec3(tilt, 0, 0));
                    body->SetScale(twin ? size : s);
                    (twin ? twins : scaled).push_back(body);
                }
                x += 7;
            }
            shape->Release();
            const auto upright = [](Pivot* body) {
                const Mat4 m = body->GetPhysicsMatrix();
                return Vec3(m[1].x, m[1].y, m[1].z).Normalize().y;
            };
            for (const bool placed : {false, true})
            {
                // Placed once more where it rests, it stays as it was.
                if (placed)
                    for (Pivot* body : scaled) body->SetPosition(body->GetPosition(true) + Vec3(0, 0.01f, 0));
                Steps(90);
                for (size_t i = 0; i < std::size(scales); ++i)
                {
                    SCOPED_TRACE(testing::Message() << "scale " << scales[i].x << ", " << scales[i].y << ", "
                                                    << scales[i].z << (placed ? ", placed again" : ""));
                    EXPECT_GT(upright(twins[i]), 0.999f);
                    EXPECT_GT(upright(scaled[i]), 0.999f);
                    EXPECT_NEAR(scaled[i]->GetPosition(true).y, twins[i]->GetPosition(true).y, 0.002f);
                }
            }
        }
}

// Points in one plane make a flat hull that collides as the flat piece it is
// (a level's collision quad): every shape rests on one laid as a floor, a
// flat hull falling lands on a box, and its debug surface shows both sides.
// Such a hull was built empty and everything fell through it.
TEST_F(ShapeExtremesTest, AHullOfPointsInAPlaneCollidesAsTheFlatPieceItIs)
{
    struct Flat
    {
        const char* name;
        std::vector<float> points;
    };
    const Flat flats[] = {
        {"quad", {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, 20}},
        {"quad with points inside", {-20, 0, -20, 20, 0, -20, 0, 0, 0, 20, 0, 20, 5, 0, -3, -20, 0, 20}},
        {"triangle", {-40, 0, -20, 40, 0, -20, 0, 0, 40}},
    };
    for (const Flat& flat : flats)
    {
        SCOPED_TRACE(flat.name);
        Fresh();
        Shape* floorshape = PhysicsDriver::GetCurrent()->ConvexHull(flat.points, nullptr);
        ASSERT_NE(floorshape, nullptr);
        EXPECT_EQ(floorshape->kind, Shape::ConvexHullKind);
        EXPECT_NEAR(floorshape->bounds.max.y - floorshape->bounds.min.y, 0.0f, 1e-5f);
        Surface* faces = floorshape->GetDebugSurface(0);
        ASSERT_NE(faces, nullptr);
        EXPECT_GE(faces->CountTriangles(), 2);
        Pivot* floor = Pivot::Create();
        floor->SetShape(floorshape);
        floorshape->Release();
        floor->SetCollisionType(Collision::Scene);

        struct Dropped
        {
            const char* name;
            Shape* shape;
            float half;   // from its origin down to its lowest point
        };
        Model* cube = Model::Box();
        const Dropped dropped[] = {{"box", Shape::Box(), 0.5f},
                                   {"sphere", Shape::Sphere(), 0.5f},
                                   {"cylinder", Shape::Cylinder(), 0.5f},
                                   {"cone", Shape::Cone(), 0.5f},
                                   {"capsule", Shape::Capsule(0, 0, 0, 0, 0, 0, 1, 2, 1), 1.0f},
                                   {"hull", Shape::ConvexHull(cube->GetSurface(0)), 0.5f}};
        cube->Release();
        std::vector<Pivot*> bodies;
        float x = -10;
        for (const Dropped& d : dropped)
        {
            ASSERT_NE(d.shape, nullptr) << d.name;
            bodies.push_back(Body(d.shape, Vec3(x, 3, 0.25f)));
            d.shape->Release();
            x += 4;
        }
        Steps(120);
        for (size_t i = 0; i < bodies.size(); ++i)
            EXPECT_NEAR(bodies[i]->GetPosition(true).y, dropped[i].half, 0.02f) << dropped[i].name;
    }

    // A flat hull with a mass falls on a box floor and lies on it.
    Fresh();
    MakeFloor(Floor::Box, 20);
    Shape* plate = PhysicsDriver::GetCurrent()->ConvexHull({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1}, nullptr);
    ASSERT_NE(plate, nullptr);
    Pivot* falling = Body(plate, Vec3(0, 3, 0));
    plate->Release();
    Steps(120);
    EXPECT_NEAR(falling->GetPosition(true).y, 0.0f, 0.03f);

    // Points on a line hold no area: no hull.
    EXPECT_EQ(PhysicsDriver::GetCurrent()->ConvexHull({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, nullptr), nullptr);
}

// A swept pick asked for any hit (not the closest) fills the pick as the
// closest one does: where the swept ellipsoid's centre meets the shape, the
// normal there and the triangle it met on a mesh. It used to answer true and
// leave the pick untouched. A model's pick of either kind is reported in the
// world's space.
TEST_F(ShapeExtremesTest, ASweptPickForAnyHitFillsThePickAsTheClosestDoes)
{
    Model* cube = Model::Box(2, 2, 2);
    struct Case
    {
        const char* name;
        Shape* shape;
        bool triangles;
    };
    const Case cases[] = {{"box", Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2), false},
                          {"hull", Shape::ConvexHull(cube->GetSurface(0)), false},
                          {"mesh", Shape::PolyMesh(cube->GetSurface(0)), true}};
    const Vec3 from(0.3f, 10, 0.2f), to(0.3f, -10, 0.2f);
    for (const Case& c : cases)
    {
        ASSERT_NE(c.shape, nullptr) << c.name;
        for (const float radius : {0.0f, 0.5f})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", radius " << radius);
            PickInfo nearest, any;
            any.position = Vec3(7, 7, 7);
            any.normal = Vec3(7, 7, 7);
            any.triangle = 77;
            ASSERT_TRUE(c.shape->Pick(from, to, nearest, Vec3(radius, radius, radius), true));
            ASSERT_TRUE(c.shape->Pick(from, to, any, Vec3(radius, radius, radius), false));
            // A hull's margin lies outside its faces.
            EXPECT_NEAR(nearest.position.y, 1.0f + radius, 0.015f);
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_NEAR(any.position[axis], nearest.position[axis], 1e-4f) << "axis " << axis;
                EXPECT_NEAR(any.normal[axis], nearest.normal[axis], 1e-4f) << "axis " << axis;
            }
            EXPECT_NEAR(nearest.normal.y, 1.0f, 1e-3f);
            EXPECT_EQ(any.triangle, nearest.triangle);
            if (c.triangles)
                EXPECT_GE(nearest.triangle, 0);
            else
                EXPECT_EQ(nearest.triangle, -1);
        }
        c.shape->Release();
    }

    // The model itself, moved off the origin: picked with a ray and swept,
    // for the closest hit and for any.
    cube->SetPosition(5, 2, -3);
    const Vec3 above(5.3f, 12, -2.8f), below(5.3f, -8, -2.8f);
    for (const float radius : {0.0f, 0.5f})
        for (const bool closest : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "model, radius " << radius << (closest ? ", closest" : ", any"));
            PickInfo pick;
            ASSERT_TRUE(cube->Pick(above, below, &pick, radius, closest, true, 0));
            EXPECT_EQ(pick.entity, cube);
            EXPECT_NEAR(pick.position.x, 5.3f, 1e-3f);
            EXPECT_NEAR(pick.position.y, 3.0f + radius, 0.01f);
            EXPECT_NEAR(pick.position.z, -2.8f, 1e-3f);
            EXPECT_NEAR(pick.normal.y, 1.0f, 1e-3f);
            EXPECT_GE(pick.triangle, 0);
        }
    cube->Release();
}
