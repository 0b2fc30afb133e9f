// Bodies dropped onto every kind of static floor a level is made of: a box,
// a hull, a triangle mesh and a height field, each with its top at y = 0.
// Every drop of a table falls at once, each far enough from the others to
// meet nothing but the floor, and the world steps fixed game time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "math/math.h"
#include "math/vec2.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // What is dropped: the shape, how it is turned, and how high its centre
    // may rest above the floor (lying down to standing up).
    struct Body
    {
        const char* name;
        std::function<Shape*()> make;
        Vec3 rotation;
        float lowest;
        float highest;
    };

    struct Drop
    {
        const Body* body;
        Vec3 from;
        Pivot* pivot;
        Mat4 start;
    };

    // The angle in degrees between two placements' orientations.
    float Turn(const Mat4& a, const Mat4& b)
    {
        float trace = 0.0f;
        for (int i = 0; i < 3; ++i)
            trace += Vec3(a[i].x, a[i].y, a[i].z).Normalize().Dot(Vec3(b[i].x, b[i].y, b[i].z).Normalize());
        return std::acos(std::clamp((trace - 1.0f) / 2.0f, -1.0f, 1.0f)) * 180.0f / float(M_PI);
    }

    float Drift(const Vec3& from, const Vec3& to) { return std::hypot(to.x - from.x, to.z - from.z); }

    // Every height from 5 to 100, the shapes of a level's props.
    std::vector<Body> FallingBodies()
    {
        const auto box = [] { return Shape::Box(); };
        const auto sphere = [] { return Shape::Sphere(); };
        const auto capsule = [] { return Shape::Capsule(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); };
        const auto cylinder = [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); };
        const auto cone = [] { return Shape::Cone(); };
        const auto wedge = [] {
            return Shape::ConvexHull({-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f,
                                      0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f});
        };
        return {
            {"box", box, Vec3(0, 0, 0), 0.5f, 0.5f},
            {"sphere", sphere, Vec3(0, 0, 0), 0.5f, 0.5f},
            {"upright capsule", capsule, Vec3(0, 0, 0), 0.25f, 0.5f},
            {"lying capsule", capsule, Vec3(0, 0, 90), 0.25f, 0.5f},
            {"upright cylinder", cylinder, Vec3(0, 0, 0), 0.25f, 0.5f},
            {"lying cylinder", cylinder, Vec3(0, 0, 90), 0.25f, 0.5f},
            {"cone", cone, Vec3(0, 0, 0), 0.2f, 0.55f},
            {"hull", wedge, Vec3(0, 30, 0), 0.0f, 0.55f},
        };
    }

    class LandingTest : public PhysicsTest
    {
    protected:
        // The tests' own name for what is dropped.
        typedef Body Dropped;

        std::vector<Drop> drops;

        void Release(std::vector<Shape*>& shapes)
        {
            for (Shape* shape : shapes) shape->Release();
            shapes.clear();
        }

        Pivot* Add(const Body& body, Shape* shape, const Vec3& at)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(at.x, at.y, at.z);
            pivot->SetRotation(body.rotation.x, body.rotation.y, body.rotation.z);
            pivot->SetMass(1);
            pivot->SetCollisionType(Collision::Prop);
            drops.push_back(Drop{&body, at, pivot, pivot->GetMatrix(true)});
            return pivot;
        }

        // Steps until every drop sleeps (at most the steps given).
        void Settle(int most)
        {
            for (int step = 0; step < most; ++step)
            {
                Steps(1);
                if (step > 60 && std::none_of(drops.begin(), drops.end(), [](const Drop& d) { return d.pivot->Active(); }))
                    return;
            }
        }

        static std::string Describe(const Drop& drop, Floor floor)
        {
            std::ostringstream text;
            text << drop.body->name << " from " << drop.from.y << " at (" << drop.from.x << ", " << drop.from.z
                 << ") onto the " << FloorName(floor);
            return text.str();
        }

        // A body moving less than its own size a step lands on the floor,
        // whatever the height it falls from (its speed on landing from 100
        // is 0.74 units a step): one that passed through ends far below, one
        // held by its inner sphere alone rests sunk in (a bounce may still
        // carry one up). On a height field
        // half land on sample points, half between them. Each is looked at a
        // second and a half after the last has landed: where the round ones
        // roll after is friction's business.
        void DropFromEveryHeight(Floor floor, int first, int last)
        {
            const std::vector<Body> bodies = FallingBodies();
            std::vector<Shape*> shapes;
            const float spacing = 3.0f;
            const float wide = float(bodies.size()) * spacing;
            const float deep = float(last - first + 1) * spacing;
            // Room for the round ones to roll.
            const float half = std::ceil(std::max(wide, deep) / 2.0f) + 24.0f;
            MakeFloor(floor, half);
            for (size_t b = 0; b < bodies.size(); ++b) shapes.push_back(bodies[b].make());
            for (int height = first; height <= last; ++height)
                for (size_t b = 0; b < bodies.size(); ++b)
                {
                    const float x = float(b) * spacing - wide / 2.0f;
                    const float z = float(height - first) * spacing - deep / 2.0f;
                    // Even heights on a sample point, odd ones between them.
                    const float off = (height % 2 == 0) ? 0.0f : 0.5f;
                    Add(bodies[b], shapes[b], Vec3(x + off, float(height), z + off * 0.6f));
                }
            // The fall from the last height takes √(2h/g) seconds.
            Steps(int(std::sqrt(2.0f * float(last) / 9.8f) * 60.0f) + 90);
            for (const Drop& drop : drops)
            {
                SCOPED_TRACE(LandingTest::Describe(drop, floor));
                const Vec3 p = drop.pivot->GetPosition(true);
                // One that tumbled over the floor's edge fell past it, not
                // through it: what falls through drops straight down.
                if (std::fabs(p.x) > half || std::fabs(p.z) > half) continue;
                EXPECT_GE(p.y, drop.body->lowest - 0.1f);
            }
            Release(shapes);
        }

        // What ends where after a table of flat drops onto the floor.
        struct Landing
        {
            float turn;
            float drift;
            float height;
            bool upright;
        };

        // Boxes let go flat, square and turned, from 0.1 to 90 units, at
        // several places.
        std::vector<Landing> DropFlat(Floor floor)
        {
            // Kept for the drops' descriptions after the table is done.
            static const std::vector<Body> bodies = {
                {"flat box", [] { return Shape::Box(); }, Vec3(0, 0, 0), 0.5f, 0.5f},
                {"turned flat box", [] { return Shape::Box(); }, Vec3(0, 30, 0), 0.5f, 0.5f},
            };
            const float heights[] = {0.1f, 0.3f, 0.6f, 1.0f, 1.6f, 3.0f, 6.0f, 10.0f, 20.0f, 40.0f, 60.0f, 90.0f};
            const Vec2 places[] = {Vec2(0.3f, 0.7f), Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0.5f, 0.5f),
                                   Vec2(1.7f, 0.4f)};
            const float spacing = 4.0f;
            const int columns = int(bodies.size()) * int(std::size(places));
            MakeFloor(floor, float(columns) * spacing / 2.0f + 4.0f);
            std::vector<Shape*> shapes;
            for (const Body& body : bodies) shapes.push_back(body.make());
            int row = 0;
            for (const float height : heights)
            {
                int column = 0;
                for (size_t b = 0; b < bodies.size(); ++b)
                    for (const Vec2& place : places)
                    {
                        const float x = float(column++ - columns / 2) * spacing + place.x;
                        const float z = float(row - int(std::size(heights)) / 2) * spacing + place.y;
                        Add(bodies[b], shapes[b], Vec3(x, height + bodies[b].highest, z));
                    }
                ++row;
            }
            Settle(1200);
            std::vector<Landing> landings;
            for (const Drop& drop : drops)
            {
                const Mat4 end = drop.pivot->GetMatrix(true);
                const Vec3 p = drop.pivot->GetPosition(true);
                const bool upright = std::max({std::fabs(end[0][1]), std::fabs(end[1][1]), std::fabs(end[2][1])}) > 0.999f;
                landings.push_back(Landing{Turn(drop.start, end), Drift(drop.from, p), p.y, upright});
            }
            Release(shapes);
            return landings;
        }

        // Each drop of the table on the floor and the same drop on a box
        // floor: a box let go flat lands flat where it was let go, turned
        // under a tenth of a degree and moved under a hundredth. As it
        // bounced off, the friction its landing left in its corners' points
        // stayed on them though they pushed no more: it left spinning, and
        // lay turned up to 0.99° and 0.06 aside on every floor but a hull.
        void LandsAsOnABox(Floor floor)
        {
            const std::vector<Landing> box = DropFlat(Floor::Box);
            world->Release();
            world = World::Create();
            drops.clear();
            const std::vector<Landing> here = DropFlat(floor);
            ASSERT_EQ(here.size(), box.size());
            for (size_t i = 0; i < here.size(); ++i)
            {
                SCOPED_TRACE(Describe(drops[i], floor));
                EXPECT_TRUE(here[i].upright);
                EXPECT_NEAR(here[i].height, 0.5f, 0.03f);
                EXPECT_LT(std::max(here[i].turn, box[i].turn), 0.1f);
                EXPECT_LT(std::max(here[i].drift, box[i].drift), 0.01f);
            }
        }
    };
}

TEST_F(LandingTest, BoxesLandFlatOnAHullFloorAsOnABox) { LandsAsOnABox(Floor::Hull); }

TEST_F(LandingTest, BoxesLandFlatOnAMeshFloorAsOnABox) { LandsAsOnABox(Floor::Mesh); }

TEST_F(LandingTest, BoxesLandFlatOnAHeightFieldAsOnABox) { LandsAsOnABox(Floor::Field); }

TEST_F(LandingTest, EveryShapeFromLowHeightsLandsOnABoxFloor) { DropFromEveryHeight(Floor::Box, 5, 52); }

TEST_F(LandingTest, EveryShapeFromHighHeightsLandsOnABoxFloor) { DropFromEveryHeight(Floor::Box, 53, 100); }

TEST_F(LandingTest, EveryShapeFromLowHeightsLandsOnAHullFloor) { DropFromEveryHeight(Floor::Hull, 5, 52); }

TEST_F(LandingTest, EveryShapeFromHighHeightsLandsOnAHullFloor) { DropFromEveryHeight(Floor::Hull, 53, 100); }

TEST_F(LandingTest, EveryShapeFromLowHeightsLandsOnAMeshFloor) { DropFromEveryHeight(Floor::Mesh, 5, 52); }

TEST_F(LandingTest, EveryShapeFromHighHeightsLandsOnAMeshFloor) { DropFromEveryHeight(Floor::Mesh, 53, 100); }

TEST_F(LandingTest, EveryShapeFromLowHeightsLandsOnAHeightField) { DropFromEveryHeight(Floor::Field, 5, 52); }

TEST_F(LandingTest, EveryShapeFromHighHeightsLandsOnAHeightField) { DropFromEveryHeight(Floor::Field, 53, 100); }


// Bodies of elasticity 0 let go from 2 to 60 units stop dead on every kind
// of floor: once they touch, nothing rises faster than 0.02 units a second,
// and they come to rest. A body that fast is stopped a little way into the
// floor where it first touches it; pushed out of that overlap as velocity,
// each rose off the floor at 0.12 to 0.24 units a second for a third of a
// second without leaving it.
TEST_F(LandingTest, BodiesOfElasticityZeroStopDeadOnEveryFloor)
{
    const std::vector<Dropped> bodies = {
        {"box", [] { return Shape::Box(); }, Vec3(0, 0, 0), 0.5f, 0.5f},
        {"sphere", [] { return Shape::Sphere(); }, Vec3(0, 0, 0), 0.5f, 0.5f},
        {"upright cylinder", [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); }, Vec3(0, 0, 0), 0.5f,
         0.5f},
        {"lying cylinder", [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); }, Vec3(0, 0, 90), 0.25f,
         0.25f},
        {"cone", [] { return Shape::Cone(); }, Vec3(0, 0, 0), 0.5f, 0.5f},
        {"hull",
         [] {
             return Shape::ConvexHull({-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f,
                                       0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f});
         },
         Vec3(0, 30, 0), 0.5f, 0.5f},
    };
    for (const Floor floor : {Floor::Box, Floor::Hull, Floor::Mesh, Floor::Field})
    {
        world->Release();
        world = World::Create();
        drops.clear();
        MakeFloor(floor, 24);
        std::vector<Shape*> shapes;
        for (const Dropped& body : bodies) shapes.push_back(body.make());
        int column = 0;
        for (const float height : {0.3f, 0.5f, 1.0f, 2.0f, 5.0f, 20.0f, 60.0f})
            for (size_t b = 0; b < bodies.size(); ++b)
            {
                const Vec3 at(-18.0f + 4.0f * float(column % 10) + 0.3f, height + bodies[b].highest,
                              -18.0f + 8.0f * float(column / 10) + 0.2f);
                Add(bodies[b], shapes[b], at)->SetElasticity(0);
                ++column;
            }
        // The fastest each rises once it has touched the floor (when it
        // stops falling freely: 25/60 faster each step).
        std::vector<float> falling(drops.size(), 0.0f), rising(drops.size(), 0.0f);
        std::vector<bool> touched(drops.size(), false);
        for (int step = 0; step < 360; ++step)
        {
            Steps(1);
            for (size_t i = 0; i < drops.size(); ++i)
            {
                const float v = drops[i].pivot->GetVelocity(true).y;
                if (step > 0 && v > falling[i] - 0.3f) touched[i] = true;
                if (touched[i]) rising[i] = std::max(rising[i], v);
                falling[i] = v;
            }
        }
        for (size_t i = 0; i < drops.size(); ++i)
        {
            SCOPED_TRACE(Describe(drops[i], floor));
            EXPECT_TRUE(touched[i]);
            EXPECT_LT(rising[i], 0.02f);
            EXPECT_FALSE(drops[i].pivot->Active());
        }
        Release(shapes);
    }
}

// A ball let go from 2 units above the floor, its elasticity e and the
// floor's 1, rises after its first bounce to e² of its drop (the contact
// takes the product of the two); one of elasticity 1 goes on bouncing to
// that height and never higher, on every kind of floor.
TEST_F(LandingTest, ABallBouncesBackToItsElasticitySquaredTimesTheDropAndNeverHigher)
{
    const float drop = 2.0f;
    for (const Floor floor : {Floor::Box, Floor::Mesh, Floor::Field})
        for (const float e : {0.4f, 0.8f, 1.0f})
        {
            SCOPED_TRACE(std::string("elasticity ") + std::to_string(e) + " on the " + FloorName(floor));
            world->Release();
            world = World::Create();
            MakeFloor(floor, 4)->SetElasticity(1);
            Shape* sphere = Shape::Sphere();
            Pivot* ball = Pivot::Create();
            ball->SetShape(sphere);
            sphere->Release();
            ball->SetPosition(0.3f, 0.5f + drop, 0.2f);
            ball->SetMass(1);
            ball->SetCollisionType(Collision::Prop);
            ball->SetElasticity(e);
            // Each apex over the drop, by the highest place between bounces.
            std::vector<float> apexes;
            float last = 0.5f + drop, rising = 0.0f;
            for (int step = 0; step < (e < 1.0f ? 90 : 600); ++step)
            {
                Steps(1);
                const float y = ball->GetPosition(true).y;
                if (rising > 0.0f && y <= last) apexes.push_back((last - 0.5f) / drop);
                rising = y - last;
                last = y;
            }
            ASSERT_FALSE(apexes.empty());
            EXPECT_NEAR(apexes[0], e * e, 0.05f * e * e);
            for (const float apex : apexes) EXPECT_LE(apex, 1.0f);
            if (e == 1.0f)
            {
                EXPECT_GE(apexes.size(), 10u);
            }
        }
}

namespace
{
}

// Thin plates (boxes and flat hull tetrahedra) set down on, or let go a unit
// above, meshes of fine and coarse cells wound either way and the terrain,
// and boxes and cylinders tilted about every axis let go over them: none
// ends under the floor. Past the middle of a plate a triangle's nearer side
// is the one underneath.
TEST_F(LandingTest, ThinPlatesAndTiltedBodiesStayOnMeshesOfAnyCellAndWindingAndOnTheTerrain)
{
    struct Ground
    {
        const char* name;
        float cell;   // 0: the terrain
        bool downward;
    };
    const Ground grounds[] = {{"1-unit cells", 1, false},
                              {"2-unit cells wound downward", 2, true},
                              {"one 40-unit cell", 40, false},
                              {"terrain", 0, false}};
    for (const Ground& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        world->Release();
        world = World::Create();
        drops.clear();
        Pivot* floor = Pivot::Create();
        Shape* shape = nullptr;
        if (ground.cell > 0)
            shape = FlatMesh(20, ground.cell, ground.downward);
        else
        {
            const std::vector<uint16_t> samples(40 * 40, 0);
            shape = PhysicsDriver::GetCurrent()->HeightfieldShape(40, samples.data(), 1.0f, 100.0f, 1.0f, 0);
        }
        floor->SetShape(shape);
        shape->Release();
        floor->SetCollisionType(Collision::Scene);
        std::vector<Dropped> bodies;
        for (const float h : {0.01f, 0.02f, 0.04f})
        {
            bodies.push_back({"plate", [h] { return Shape::Box(0, 0, 0, 0, 0, 0, 1, h, 1); }, Vec3(0, 0, 0), h / 2, h / 2});
            bodies.push_back({"flat tetrahedron",
                              [h] { return Shape::ConvexHull({0, 0, 0, 1, 0, 0, 0, 0, 1, 0.3f, 2 * h, 0.3f}); },
                              Vec3(0, 0, 0), 0.0f, 0.0f});
        }
        bodies.push_back({"tilted box", [] { return Shape::Box(); }, Vec3(17, 31, 7), 0.5f, 0.5f});
        bodies.push_back({"tilted cylinder", [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1); },
                          Vec3(17, 31, 7), 0.5f, 0.5f});
        std::vector<Shape*> shapes;
        int column = 0;
        for (const Dropped& body : bodies)
        {
            shapes.push_back(body.make());
            // Tilted, a unit body reaches about 0.8 below its centre.
            const bool tilted = body.rotation.x != 0.0f;
            for (const float above : tilted ? std::vector<float>{1.0f, 6.0f} : std::vector<float>{0.05f, 1.0f})
            {
                const float x = -15.0f + 2.5f * float(column % 13) + 0.37f;
                const float z = -12.0f + 8.0f * float(column / 13) + 0.61f;
                Add(body, shapes.back(), Vec3(x, above + body.highest, z));
                ++column;
            }
        }
        Steps(150);
        for (const Drop& drop : drops)
        {
            SCOPED_TRACE(Describe(drop, Floor::Mesh));
            EXPECT_GT(drop.pivot->GetPosition(true).y, -0.05f);
        }
        Release(shapes);
    }
}

// Upright cylinders and cones let go flat onto a mesh floor land on their
// bases and stand where they landed.
TEST_F(LandingTest, UprightCylindersAndConesLandOnTheirBasesOnAMeshWhereTheyFell)
{
    for (const Floor floor : {Floor::Mesh})
    {
        world->Release();
        world = World::Create();
        drops.clear();
        MakeFloor(floor, 40);
        const std::vector<Dropped> bodies = {
            {"upright cylinder", [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1); }, Vec3(0, 0, 0), 0.5f, 0.5f},
            {"upright cone", [] { return Shape::Cone(); }, Vec3(0, 0, 0), 0.5f, 0.5f},
        };
        std::vector<Shape*> shapes;
        for (const Dropped& body : bodies) shapes.push_back(body.make());
        int column = 0;
        for (const float height : {1.0f, 5.0f, 10.0f, 20.0f})
            for (size_t b = 0; b < bodies.size(); ++b)
            {
                Add(bodies[b], shapes[b], Vec3(-30.0f + 8.0f * float(column) + 0.3f, height + 0.5f, 0.7f * float(b)));
                ++column;
            }
        Steps(600);
        for (const Drop& drop : drops)
        {
            SCOPED_TRACE(Describe(drop, floor));
            const Mat4 end = drop.pivot->GetMatrix(true);
            const Vec3 up = Vec3(end[1].x, end[1].y, end[1].z).Normalize();
            // Landing square on its base it is pushed straight up.
            EXPECT_GT(up.y, std::cos(1.0f * float(M_PI) / 180.0f));
            EXPECT_LT(Drift(drop.from, drop.pivot->GetPosition(true)), 0.01f);
        }
        Release(shapes);
    }
}

// Capsules and cylinders let go lying level, from 0.3 to 20 units, on a
// cell's face, across its diagonal and over a corner where cells meet, turned
// every way about the vertical, land on their sides along their whole length
// and lie still where they fell (elasticity 0: they stop dead) on a box, a
// hull, a mesh of fine or coarse cells and the terrain. A capsule's lowest
// point alone is one of its ends: met there, one landing on a mesh or the
// terrain spun at up to 14 radians a second and rocked up off the floor by
// most of a unit; met anywhere along its side, as Bullet's nearest points
// on a hull gave it, one spun at up to 37 and stood up on its end. Each is
// looked at half a second after it touched, and must be asleep a few
// seconds on: at rest on the terrain turned 30° or 45°, a capsule tipped
// into a roll after half a second and rolled on.
TEST_F(LandingTest, LyingCapsulesAndCylindersLandOnTheirSidesAndLieStill)
{
    struct Ground
    {
        Floor floor;
        float cell;   // the floor's cells (the mesh's own, the field's samples)
        float top;    // how far above its corners it is met (a hull's margin)
        const char* name;
    };
    const Ground grounds[] = {{Floor::Box, 2, 0, "box"},
                              {Floor::Hull, 2, 0.01f, "hull"},
                              {Floor::Mesh, 2, 0, "mesh"},
                              {Floor::Mesh, 8, 0, "coarse mesh"},
                              {Floor::Field, 1, 0, "height field"}};
    const std::vector<Dropped> bodies = {
        {"lying capsule", [] { return Shape::Capsule(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); }, Vec3(0, 0, 90), 0.25f, 0.25f},
        {"lying cylinder", [] { return Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 1, 0.5f); }, Vec3(0, 0, 90), 0.25f,
         0.25f},
    };
    // On a face, across the diagonal, over a corner: parts of a cell.
    const Vec2 places[] = {Vec2(0.75f, 0.25f), Vec2(0.5f, 0.5f), Vec2(0, 0)};
    const float yaws[] = {0, 30, 45, 90};
    std::vector<Dropped> turned;
    for (const Dropped& body : bodies)
        for (const float yaw : yaws)
            turned.push_back({body.name, body.make, Vec3(body.rotation.x, yaw, body.rotation.z), body.lowest, body.highest});
    for (const Ground& ground : grounds)
    {
        world->Release();
        world = World::Create();
        drops.clear();
        const float spacing = std::max(4.0f, ground.cell);
        MakeFloor(ground.floor, 15.0f * spacing, ground.floor == Floor::Mesh ? ground.cell : 0.0f);
        std::vector<Shape*> shapes;
        for (const Dropped& body : bodies) shapes.push_back(body.make());
        int column = 0;
        for (const float height : {0.3f, 2.0f, 20.0f})
            for (size_t b = 0; b < turned.size(); ++b)
                for (const Vec2& place : places)
                {
                    const Vec3 at(spacing * float(column % 24 - 12) + place.x * ground.cell, height + turned[b].highest,
                                  spacing * float(column / 24 - 4) + place.y * ground.cell);
                    Add(turned[b], shapes[b / std::size(yaws)], at)->SetElasticity(0);
                    ++column;
                }
        // How far each rises once it has touched (above the lowest it has
        // been since) and its fastest spin, over the half second after; how
        // fast it moves then, and where it lies; and whether it has gone to
        // sleep three seconds after the last has landed. The fall from 20
        // units takes 76 steps.
        constexpr int after = 30, settle = 180;
        std::vector<float> falling(drops.size(), 0.0f), lowest(drops.size(), 0.0f), rising(drops.size(), 0.0f),
            spin(drops.size(), 0.0f), speed(drops.size(), 1.0f);
        std::vector<int> since(drops.size(), -1);
        std::vector<Mat4> lying(drops.size());
        for (int step = 0; step < 76 + after + settle; ++step)
        {
            Steps(1);
            for (size_t i = 0; i < drops.size(); ++i)
            {
                Pivot* pivot = drops[i].pivot;
                const float v = pivot->GetVelocity(true).y;
                if (since[i] < 0 && step > 0 && v > falling[i] - 0.3f) since[i] = 0;
                falling[i] = v;
                const float y = pivot->GetPosition(true).y;
                if (since[i] < 0 || since[i] > after)
                {
                    lowest[i] = y;
                    continue;
                }
                lowest[i] = std::min(lowest[i], y);
                rising[i] = std::max(rising[i], y - lowest[i]);
                spin[i] = std::max(spin[i], pivot->GetOmega(true).Length());
                if (++since[i] <= after) continue;
                speed[i] = pivot->GetVelocity(true).Length();
                lying[i] = pivot->GetMatrix(true);
            }
        }
        for (size_t i = 0; i < drops.size(); ++i)
        {
            const Drop& drop = drops[i];
            SCOPED_TRACE(Describe(drop, ground.floor) + " (" + ground.name + ") turned " +
                         std::to_string(int(drop.body->rotation.y)));
            ASSERT_GT(since[i], after);
            // Pushed out of the little it sank in, and no more.
            EXPECT_LT(rising[i], 0.02f + ground.top);
            EXPECT_LT(spin[i], 0.1f);
            EXPECT_LT(speed[i], 0.01f);
            EXPECT_FALSE(drop.pivot->Active());
            EXPECT_LT(Turn(drop.start, lying[i]), 0.1f);
            const Vec3 at(lying[i][3].x, lying[i][3].y, lying[i][3].z);
            EXPECT_LT(Drift(drop.from, at), 0.002f);
            EXPECT_NEAR(at.y, 0.25f + ground.top, 0.01f);
        }
        Release(shapes);
    }
}
