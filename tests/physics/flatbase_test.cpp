// Cylinders and cones come down on their flat bases and stand on the
// convex floors a level is made of: a box, a brush's hull, and brushes laid
// edge to edge, their bases across the seams.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/math.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    enum class Ground
    {
        Box,
        Hull,
        Tiles,
        Mesh
    };

    class FlatBaseTest : public PhysicsTest
    {
    protected:
        // Brushes 10 × 1 × 10 edge to edge over x ±50, z ±20, their tops at
        // y = 0, each its own hull.
        static void HullTiles()
        {
            std::vector<float> corners;
            for (float x : {-5.0f, 5.0f})
                for (float y : {-1.0f, 0.0f})
                    for (float z : {-5.0f, 5.0f}) corners.insert(corners.end(), {x, y, z});
            Shape* tile = Shape::ConvexHull(corners);
            for (int i = 0; i < 10; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    Pivot* brush = Pivot::Create();
                    brush->SetShape(tile);
                    brush->SetPosition(-45.0f + 10.0f * float(i), 0, -15.0f + 10.0f * float(j));
                    brush->SetCollisionType(Collision::Scene);
                }
            tile->Release();
        }

        // A fresh world on the ground given, ±52 about the origin (tiles:
        // as HullTiles lays them), its top at y = 0.
        void Lay(Ground ground)
        {
            world->Release();
            world = World::Create();
            switch (ground)
            {
            case Ground::Box: MakeFloor(Floor::Box, 52); break;
            case Ground::Hull: MakeFloor(Floor::Hull, 52); break;
            case Ground::Tiles: HullTiles(); break;
            case Ground::Mesh: MakeFloor(Floor::Mesh, 52); break;
            }
        }
    };
}

// Let go tilted a little about every axis from 1 to 50 units, a cylinder or
// a cone lands on the rim of its base, and the base swings down flat: it
// stands upright where it landed. Met at one point a step, the base touched
// down on points all to one side of its middle and the body was kicked over,
// or through a box floor. Over the brush tiles each base lies on the seam
// between two tiles or on the corner of four.
TEST_F(FlatBaseTest, CylindersAndConesLetGoTiltedStandUprightOnBoxesHullsAndTheirSeams)
{
    const struct
    {
        const char* name;
        Ground ground;
    } grounds[] = {{"box floor", Ground::Box}, {"hull floor", Ground::Hull}, {"hull tiles", Ground::Tiles}};
    const float heights[] = {1, 2, 3, 5, 7, 10, 12, 15, 20, 30, 40, 50};
    // Off the seam, on it, and over the corner where four tiles meet.
    const float offsets[] = {0.0f, 0.3f, -0.2f, 0.45f};
    for (const auto& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Lay(ground.ground);
        Shape* shapes[] = {Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1), Shape::Cone()};
        std::vector<Pivot*> bodies;
        std::vector<Vec3> from;
        int column = 0;
        for (const float height : heights)
            for (Shape* shape : shapes)
            {
                const float x = -40.0f + 10.0f * float(column % 9) + offsets[column % 4];
                const float z = -10.0f + 10.0f * float(column / 9) + offsets[(column + 1) % 4];
                Pivot* body = Pivot::Create();
                body->SetShape(shape);
                body->SetPosition(x, height + 0.5f, z);
                body->SetRotation(column % 2 ? 3.0f : -2.0f, 17.0f * float(column), column % 3 ? 2.0f : -3.0f);
                body->SetMass(1);
                body->SetCollisionType(Collision::Prop);
                bodies.push_back(body);
                from.push_back(Vec3(x, height, z));
                ++column;
            }
        for (Shape* shape : shapes) shape->Release();
        Steps(600);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (i % 2 ? "cone" : "cylinder") << " from " << from[i].y);
            const Mat4 end = bodies[i]->GetMatrix(true);
            EXPECT_GT(Vec3(end[1].x, end[1].y, end[1].z).Normalize().y, std::cos(5.0f * float(M_PI) / 180.0f));
            const Vec3 at = bodies[i]->GetPosition(true);
            EXPECT_LT(std::hypot(at.x - from[i].x, at.z - from[i].z), 0.5f);
            EXPECT_GT(at.y, 0.45f);
        }
    }
}

// A cylinder lying on its side, set down or let go from up to five units,
// stays where it lies on a box, a hull and over the seams between brushes,
// whatever way it points: met at single points its side rolled it away at
// two units a second, and one landing flat took a spin from the bounce. A
// cone knocked over (let go with its axis level) tips onto its side and
// lies there, as does one set down on its side: it touches along the line
// from its tip to its base's rim, and met at Bullet's points beside that
// line, or tipping on points along its rim to one side, it rolled on round
// its tip for good.
TEST_F(FlatBaseTest, LyingCylindersAndConesStayWhereTheyLieOnBoxesHullsAndTheirSeams)
{
    const struct
    {
        const char* name;
        Ground ground;
    } grounds[] = {{"box floor", Ground::Box}, {"hull floor", Ground::Hull}, {"hull tiles", Ground::Tiles}};
    // Radius and length.
    const float sizes[][2] = {{0.25f, 1.0f}, {0.5f, 2.0f}, {1.0f, 2.0f}, {0.5f, 4.0f}};
    const float heights[] = {0.0f, 0.05f, 1.0f, 5.0f};
    // A unit cone on its side: its tip 26.57 degrees down, its
    // middle 0.224 above the line it lies on (and the skin under that).
    const float coneTilt = 90.0f + std::atan(0.5f) * 180.0f / float(M_PI);
    const struct
    {
        float roll;
        float above;
    } cones[] = {{90.0f, 0.1f}, {90.0f, 0.3f}, {coneTilt, 0.0f}, {coneTilt, 1.0f}};
    for (const auto& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Lay(ground.ground);
        std::vector<Pivot*> bodies;
        std::vector<Vec3> from;
        int column = 0;
        // Along a seam a little to one side, across one, and on the corner
        // where four tiles meet.
        const auto place = [&column](float y) {
            return Vec3(-40.0f + 10.0f * float(column % 8) + (column % 3 ? 0.0f : 0.3f), y,
                        (column < 16 ? -10.0f + 20.0f * float(column / 8) : 0.0f) + (column % 2 ? 0.3f : 0.0f));
        };
        const auto let = [&](Shape* shape, const Vec3& at, float above, float roll) {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            body->SetRotation(0, 17.0f * float(column), roll);
            body->SetPosition(at.x, at.y + above, at.z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            bodies.push_back(body);
            from.push_back(at);
            ++column;
        };
        for (const auto& size : sizes)
        {
            Shape* cylinder = Shape::Cylinder(0, 0, 0, 0, 0, 0, 2 * size[0], size[1], 2 * size[0]);
            for (const float height : heights) let(cylinder, place(size[0]), height, 90);
            cylinder->Release();
        }
        Shape* cone = Shape::Cone();
        for (const auto& c : cones) let(cone, place(0.26f), c.above, c.roll);
        cone->Release();
        // A cone tipping over moves as it goes down: it is at rest from a
        // second on.
        Steps(60);
        const size_t cylinders = 16;
        for (size_t i = cylinders; i < bodies.size(); ++i) from[i] = bodies[i]->GetPosition(true);
        Steps(600);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            testing::Message what;
            if (i < cylinders)
                what << "radius " << sizes[i / 4][0] << ", length " << sizes[i / 4][1] << ", from " << heights[i % 4];
            else
                what << "cone rolled " << cones[i - cylinders].roll << " from " << cones[i - cylinders].above;
            SCOPED_TRACE(what);
            const Vec3 at = bodies[i]->GetPosition(true);
            EXPECT_LE(std::hypot(at.x - from[i].x, at.z - from[i].z), 0.01f);
            EXPECT_NEAR(at.y, from[i].y, 0.02f);
            EXPECT_LT(bodies[i]->GetVelocity(true).Length(), 0.01f);
        }
    }
}

// Slender cylinders and boxes (half a unit and a third wide, two tall) let
// go upright from 1 to 20 units stand where they land, over the seams and on
// a mesh's triangles too: landing on many points at once, the solver's
// uneven share of the push tipped them over on the bounce.
TEST_F(FlatBaseTest, SlenderCylindersAndBoxesLetGoUprightStandWhereTheyLand)
{
    const struct
    {
        const char* name;
        Ground ground;
    } grounds[] = {{"box floor", Ground::Box},
                   {"hull floor", Ground::Hull},
                   {"hull tiles", Ground::Tiles},
                   {"mesh of 2-unit cells", Ground::Mesh}};
    const float widths[] = {0.5f, 0.35f};
    const float heights[] = {1, 3, 5, 10, 15, 20};
    // Amid a tile, and over the corner of four.
    const float offsets[][2] = {{0.0f, 4.7f}, {0.1f, -0.05f}};
    for (const auto& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        Lay(ground.ground);
        Shape* shapes[] = {Shape::Cylinder(0, 0, 0, 0, 0, 0, widths[0], 2, widths[0]),
                           Shape::Cylinder(0, 0, 0, 0, 0, 0, widths[1], 2, widths[1]),
                           Shape::Box(0, 0, 0, 0, 0, 0, widths[0], 2, widths[0]),
                           Shape::Box(0, 0, 0, 0, 0, 0, widths[1], 2, widths[1])};
        std::vector<Pivot*> bodies;
        std::vector<Vec3> from;
        int column = 0;
        for (const float height : heights)
            for (Shape* shape : shapes)
                for (const auto& offset : offsets)
                {
                    const Vec3 at(-45.0f + 5.0f * float(column % 18) + offset[0], 1.0f,
                                  -10.0f + 10.0f * float(column / 18) + offset[1]);
                    Pivot* body = Pivot::Create();
                    body->SetShape(shape);
                    body->SetPosition(at.x, at.y + height, at.z);
                    body->SetRotation(0, 13.0f * float(column), 0);
                    body->SetMass(1);
                    body->SetCollisionType(Collision::Prop);
                    bodies.push_back(body);
                    from.push_back(at);
                    ++column;
                }
        for (Shape* shape : shapes) shape->Release();
        Steps(600);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (i / 4 % 2 ? "box " : "cylinder ") << widths[(i / 2) % 2]
                                            << " wide from " << heights[i / 8] << " at (" << from[i].x << ", "
                                            << from[i].z << ")");
            const Mat4 end = bodies[i]->GetMatrix(true);
            EXPECT_GT(Vec3(end[1].x, end[1].y, end[1].z).Normalize().y, std::cos(5.0f * float(M_PI) / 180.0f));
            const Vec3 at = bodies[i]->GetPosition(true);
            EXPECT_LT(std::hypot(at.x - from[i].x, at.z - from[i].z), 0.5f);
        }
    }
}
