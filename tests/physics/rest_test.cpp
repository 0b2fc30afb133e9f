// Round and flat-based bodies at rest and rolling on every kind of flat
// ground a level is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "math/math.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Flat ground over ±half with its top at y = 0: a box, a hull, a mesh of
    // square cells (each split along a diagonal), the terrain, or (a box or
    // a hull given a cell size) brushes of that size laid edge to edge, as a
    // level's floor of several brushes.
    struct Ground
    {
        const char* name;
        Floor kind;
        float cell;
    };

    class RestTest : public PhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        static void Lay(const Ground& ground, float half)
        {
            const bool brushes = (ground.kind == Floor::Box || ground.kind == Floor::Hull) && ground.cell > 0;
            if (!brushes)
            {
                MakeFloor(ground.kind, half, ground.cell);
                return;
            }
            const float side = ground.cell / 2;
            // A hull's margin stands outside its corners: its top is laid
            // that far under y = 0.
            std::vector<float> corners;
            for (float x : {-side, side})
                for (float y : {-1.0f, -0.01f})
                    for (float z : {-side, side}) corners.insert(corners.end(), {x, y, z});
            Shape* shape = ground.kind == Floor::Box ? Shape::Box(0, 0, 0, 0, 0, 0, ground.cell, 1, ground.cell)
                                                     : Shape::ConvexHull(corners);
            const float y = ground.kind == Floor::Box ? -0.5f : 0.0f;
            const int cells = int(std::lround(2.0f * half / ground.cell));
            for (int i = 0; i < cells; ++i)
                for (int j = 0; j < cells; ++j)
                {
                    Pivot* brush = Pivot::Create();
                    brush->SetShape(shape);
                    brush->SetPosition(-half + ground.cell * (float(i) + 0.5f), y,
                                       -half + ground.cell * (float(j) + 0.5f));
                    brush->SetCollisionType(Collision::Scene);
                }
            shape->Release();
        }

        static float Drift(const Vec3& from, const Vec3& to) { return std::hypot(to.x - from.x, to.z - from.z); }

        Pivot* Body(Shape* shape, const Vec3& at)
        {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            body->SetPosition(at.x, at.y, at.z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            return body;
        }
    };
}

// A ball, an upright capsule (its round end down), a lying capsule or a
// lying cylinder set down on flat ground, or a ball let go above it, stays
// where it is put, wherever it stands on the cells: one a hair off the edge
// between two triangles rolled off it and on for good, and lying capsules
// turned every way started rolling by themselves after a second or two at
// a place or more on every ground, and rolled on at a tenth of a unit a
// second (laid along a grid line they never started).
TEST_F(RestTest, RoundBodiesSetDownOnMeshesAndTheTerrainStayWhereTheyAre)
{
    const Ground grounds[] = {{"box", Floor::Box, 0},
                              {"mesh of 1-unit cells", Floor::Mesh, 1},
                              {"mesh of 5-unit cells", Floor::Mesh, 5},
                              {"terrain", Floor::Field, 0},
                              {"box brushes of 1 unit", Floor::Box, 1},
                              {"box brushes of 5 units", Floor::Box, 5},
                              {"hull brushes of 1 unit", Floor::Hull, 1}};
    // On faces, a hair off the diagonal between a cell's triangles, on the
    // edges between cells and on their corners.
    const float places[][2] = {{0.3f, 0.7f}, {0.746f, 0.74f}, {0.25f, 0.2505f}, {0.5f, 0.0f}, {0.0f, 0.0f}};
    struct Round
    {
        const char* name;
        int shape;      // a ball, a capsule, a cylinder
        float height;   // of its middle at rest
        float above;
        float roll;
        float turn;     // about the vertical, degrees more at each place
    };
    const Round rounds[] = {{"ball set down", 0, 0.5f, 0.0f, 0.0f, 0.0f},
                            {"ball let go", 0, 0.5f, 1.0f, 0.0f, 0.0f},
                            {"upright capsule set down", 1, 0.5f, 0.0f, 0.0f, 0.0f},
                            {"lying capsule set down", 1, 0.25f, 0.0f, 90.0f, 13.0f},
                            {"lying cylinder set down", 2, 0.5f, 0.0f, 90.0f, 0.0f}};
    for (const Ground& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Fresh();
        Lay(ground, 15);
        Shape* shapes[] = {Shape::Sphere(), Shape::Capsule(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f),
                           Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1)};
        std::vector<Pivot*> bodies;
        std::vector<Vec3> from;
        int column = 0;
        for (const Round& round : rounds)
            for (const auto& place : places)
            {
                // Each in its own cell of every ground, the same place in it.
                const float cell = ground.cell > 1 ? ground.cell : 1.0f;
                const float across = cell * std::ceil(2.0f / cell);
                const Vec3 at(-10.0f + across * float(column % 5) + place[0] * cell, round.height,
                              -10.0f + across * float(column / 5) + place[1] * cell);
                Pivot* body = Body(shapes[round.shape], Vec3(at.x, at.y + round.above, at.z));
                body->SetRotation(0, round.turn * float(column), round.roll);
                bodies.push_back(body);
                from.push_back(at);
                ++column;
            }
        for (Shape* shape : shapes) shape->Release();
        Steps(600);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << rounds[i / 5].name << " at (" << from[i].x << ", " << from[i].z << ")");
            const Vec3 p = bodies[i]->GetPosition(true);
            EXPECT_LE(Drift(from[i], p), 0.01f);
            EXPECT_NEAR(p.y, from[i].y, 0.01f);
        }
    }
}

// A ball sent along flat ground at 4 units a second slides until it rolls,
// then rolls on at 5/7 of that (its speed where the friction lets go of it)
// along the line it was sent, across every edge of the cells.
TEST_F(RestTest, RolledSpheresKeepTheirLineAndRollAtFiveSeventhsOfTheirSpeed)
{
    const Ground grounds[] = {
        {"mesh of 1-unit cells", Floor::Mesh, 1},
        {"mesh of 2-unit cells", Floor::Mesh, 2},
        {"mesh of 5-unit cells", Floor::Mesh, 5},
        {"terrain", Floor::Field, 0},
        {"box brushes of 2 units", Floor::Box, 2},
        {"box brushes of 5 units", Floor::Box, 5},
        {"hull brushes of 2 units", Floor::Hull, 2}};
    // Along x, along z and across the cells' diagonals at an angle.
    const Vec3 ways[] = {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0.6f, 0, 0.8f)};
    const float speed = 4.0f;
    for (const Ground& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Fresh();
        Lay(ground, 30);
        Shape* sphere = Shape::Sphere();
        std::vector<Pivot*> balls;
        std::vector<Vec3> from;
        for (size_t w = 0; w < std::size(ways); ++w)
        {
            const Vec3 at(-25.0f + 9.37f * float(w), 0.5f, -25.0f + 0.41f * float(w));
            Pivot* ball = Body(sphere, at);
            ball->SetVelocity(ways[w] * speed);
            balls.push_back(ball);
            from.push_back(at);
        }
        sphere->Release();
        Steps(600);
        for (size_t w = 0; w < balls.size(); ++w)
        {
            SCOPED_TRACE(testing::Message() << "sent along (" << ways[w].x << ", " << ways[w].z << ")");
            const Vec3 moved = balls[w]->GetPosition(true) - from[w];
            const Vec3 along = ways[w] * moved.Dot(ways[w]);
            // Nothing on flat ground pushes it aside: over some 20 units,
            // off its line by no more than a body set down on it drifts.
            EXPECT_LE(std::hypot(moved.x - along.x, moved.z - along.z), 0.01f);
            EXPECT_NEAR(balls[w]->GetVelocity(true).Length(), speed * 5.0f / 7.0f, 0.05f * speed * 5.0f / 7.0f);
        }
    }
}

// Upright cylinders and cones let go flat from 1 to 50 units come down on
// their bases and stand where they landed, on a box floor, on a hull (a
// level's brush without a graphics driver) as on a mesh.
TEST_F(RestTest, UprightCylindersAndConesLetGoFlatStandWhereTheyLand)
{
    const Ground grounds[] = {
        {"box floor", Floor::Box, 0}, {"hull floor", Floor::Hull, 0}, {"mesh of 2-unit cells", Floor::Mesh, 2}};
    const float heights[] = {1, 2, 3, 5, 7, 10, 12, 15, 20, 30, 40, 50};
    for (const Ground& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Fresh();
        MakeFloor(ground.kind, 52, ground.cell);
        Shape* shapes[] = {Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1), Shape::Cone()};
        std::vector<Pivot*> bodies;
        std::vector<Vec3> from;
        int column = 0;
        for (const float height : heights)
            for (Shape* shape : shapes)
            {
                const Vec3 at(-47.0f + 4.0f * float(column) + 0.3f, height + 0.5f, (column % 2) * 0.7f + (column % 4) * 0.25f);
                bodies.push_back(Body(shape, at));
                from.push_back(at);
                ++column;
            }
        for (Shape* shape : shapes) shape->Release();
        Steps(600);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (i % 2 ? "cone" : "cylinder") << " from " << from[i].y - 0.5f);
            const Mat4 end = bodies[i]->GetMatrix(true);
            // Landing square on its base it is pushed straight up: it
            // stays upright and where it fell.
            EXPECT_GT(Vec3(end[1].x, end[1].y, end[1].z).Normalize().y, std::cos(1.0f * float(M_PI) / 180.0f));
            EXPECT_LT(Drift(from[i], bodies[i]->GetPosition(true)), 0.01f);
        }
    }
}
