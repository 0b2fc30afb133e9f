// Bodies moving over the kinds of flat ground a level is made of, side by
// side: a box floor, flat meshes of 2- and 7-unit cells and the terrain (a
// height field), each with its top at y = 0. The box floor is swept and met
// whole; the others triangle by triangle, and a body moves over them as it
// does over the box floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "physics/body.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Where the body stands after the library's last step.
    Vec3 Place(Pivot* pivot)
    {
        const Mat4 m = pivot->body->GetLibraryMatrix();
        return Vec3(m[3].x, m[3].y, m[3].z);
    }

    // Which way the body's first axis points about the vertical (radians).
    float Heading(Pivot* pivot)
    {
        const Mat4 m = pivot->body->GetLibraryMatrix();
        return std::atan2(m[0].z, m[0].x);
    }

    struct Ground
    {
        const char* name;
        float cell;   // 0: the terrain; below 0: a box floor
    };

    const Ground Grounds[] = {{"box floor", -1}, {"mesh of 2-unit cells", 2}, {"mesh of 7-unit cells", 7}, {"terrain", 0}};

    // Spans ±half, its top at y = 0.
    Pivot* MakeGround(const Ground& ground, float half)
    {
        if (ground.cell < 0) return MakeFloor(Floor::Box, half);
        return MakeTriangleGround(TriangleGround{ground.name, ground.cell, false}, half);
    }

    struct Slider
    {
        const char* name;
        std::vector<float> hull;   // corners of a hull; none: a unit box
    };

    Shape* MakeShape(const Slider& slider)
    {
        return slider.hull.empty() ? Shape::Box() : Shape::ConvexHull(slider.hull);
    }

    // The unit cube as a hull.
    std::vector<float> UnitHull()
    {
        std::vector<float> corners;
        for (int k = 0; k < 8; ++k)
            corners.insert(corners.end(), {(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f});
        return corners;
    }

    // How a body slid flat for a second.
    struct Slide
    {
        float distance = 0;
        float speed = 0;
    };

    // How a body let go tilted left its landing: its velocity and spin a
    // few steps after it first touched, past the first corner or edge that
    // met the ground and the next one.
    struct Tumble
    {
        Vec3 velocity;
        Vec3 spin;
        float travel = 0;   // along the ground from where it first touched, in the 4 s after
    };

    class GroundKindsTest : public PhysicsTest
    {
    protected:
        Tumble LandOn(const Ground& ground, Shape* shape, const Vec3& tilt, float height)
        {
            world->Release();
            world = World::Create();
            MakeGround(ground, 40);
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            body->SetPosition(0.3f, height, 0.2f);
            body->SetRotation(tilt.x, tilt.y, tilt.z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            float last = 0;
            for (int step = 0; step < 400; ++step)
            {
                Steps(1);
                const float fall = body->GetVelocity(true).y;
                // Falling freely it speeds up by 25/60 a step.
                const bool touched = step > 0 && fall > last - 0.3f;
                last = fall;
                if (!touched) continue;
                const Vec3 from = Place(body);
                Steps(6);
                Tumble tumble{body->GetVelocity(true), body->GetOmega(true)};
                Steps(234);
                const Vec3 moved = Place(body) - from;
                tumble.travel = std::sqrt(moved.x * moved.x + moved.z * moved.z);
                return tumble;
            }
            ADD_FAILURE() << "never landed";
            return Tumble{};
        }

        // The body let go resting flat on the ground, then set sliding along
        // the direction at the speed for 60 steps.
        Slide SlideOn(const Ground& ground, const Slider& slider, const Vec3& direction, float speed)
        {
            world->Release();
            world = World::Create();
            MakeGround(ground, 120);
            Pivot* body = Pivot::Create();
            Shape* shape = MakeShape(slider);
            body->SetShape(shape);
            shape->Release();
            // Off the lines where cells and samples meet.
            const Vec3 at = direction * -60.0f + Vec3(0.3f, 0.5f, 0.2f);
            body->SetPosition(at.x, at.y, at.z);
            body->SetMass(1);
            body->SetCollisionType(Collision::Prop);
            Steps(10);
            const Vec3 from = Place(body);
            body->SetVelocity(direction * speed);
            Steps(60);
            Slide slide;
            slide.distance = (Place(body) - from).Dot(direction);
            slide.speed = body->GetVelocity(true).Dot(direction);
            return slide;
        }
    };
}

// A unit box or hull sliding flat at 45 or 75 units a second, along the
// cells or across their diagonals, slides as far over a mesh or the terrain
// as over a box floor, and the box floor as far as the textbook has it: v·t −
// ½·μ·g·t², the pair's kinetic friction 0.5 under gravity 25. Swept triangle
// by triangle, the fast body's stop at what it first touches met the edge of
// each next triangle of the ground it slid on, and stopped it there while it
// kept its speed: a hull at 75 covered 42 units of a 2-unit mesh and 31 of
// the terrain in the second it covered 71 of a box floor.
TEST_F(GroundKindsTest, FastBodiesSlideAsFarOnMeshesAndTheTerrainAsOnABoxFloor)
{
    const Slider sliders[] = {{"hull", UnitHull()}, {"box", {}}};
    const Vec3 directions[] = {Vec3(1, 0, 0), Vec3(0.6f, 0, 0.8f)};
    for (const Slider& slider : sliders)
        for (const float speed : {45.0f, 75.0f})
            for (const Vec3& direction : directions)
            {
                std::ostringstream what;
                what << slider.name << " at " << speed << " along (" << direction.x << ", " << direction.z << ")";
                SCOPED_TRACE(what.str());
                const Slide box = SlideOn(Grounds[0], slider, direction, speed);
                const float textbook = speed - 0.5f * 0.5f * 25.0f;
                EXPECT_NEAR(box.distance, textbook, 0.05f * textbook);
                for (const Ground& ground : Grounds)
                {
                    SCOPED_TRACE(ground.name);
                    const Slide slide = &ground == &Grounds[0] ? box : SlideOn(ground, slider, direction, speed);
                    EXPECT_NEAR(slide.distance, box.distance, 0.02f * box.distance);
                    EXPECT_NEAR(slide.speed, box.speed, 0.02f * box.speed);
                }
            }
}

// Bodies let go tilted onto each kind of ground land alike: a few steps
// after they first touch, past that corner or edge and the next one to come
// down, their velocity and spin lie within 5 % of each other (of at least 2
// units a second, or radians), let go from 5, 20 or 50. A box tilted (23, 47,
// 11) let go from 20 lands on one corner and tips onto the next a hundredth
// over the ground, closing at 14 units a second: a mesh's triangle and the
// terrain met that corner in the same step, and the box left at (3.9, 4.5,
// −5.1); a box floor met only the corner already in it, then the next one
// alone a step later and deep, and the box left at (2.1, 5.1, −10.2), with
// nearly twice the energy. A cone (held about its centre of mass, a
// compound of one part) on the terrain (a compound too) left at speeds of
// its own: Bullet's pair of two compounds answered none of its points, and
// the pair's friction and bounce never reached them. A hull tilted (70, 5,
// 35) let go from 50 tips onto its next corner 0.018 over a triangle beside
// the first, its face within 15 degrees of the ground: clipped the
// triangle's way, that corner lay past the reach along the face's tilted
// normal, and the hull left spinning 10 % apart from the box floor. A
// capsule tilted (70, 5, 35) let go from 50 sinks across a 2-unit mesh's
// cell edge: the triangle whose edge it crossed gave a point off its lowest
// one and deeper, and the capsule left spinning 7 % faster. A box tilted
// (23, 47, 11) let go from 50 onto the terrain, one corner in, swept its
// next corner onto a corner of the terrain's cells within the step: the
// sweep's normal there leans half way to the ground's, the touch was taken
// for something other than the ground it stood on, and the box was stopped
// short at seven eighths of its step. A cylinder tilted (70, 5, 35) let go
// from 5 comes down on its side's line across a cell's edge, its far end
// high and turning down fast: where the edge cut the line, out of reach, the
// line closed on the ground within the step and touched there as well as at
// its low end, a point a box floor (met by the line whole) does not have,
// and the cylinder left 6 % apart.
//
// Tumbling on after its landing, a body goes as far on a mesh or the
// terrain as on a box floor (within 5 %, or 0.2 units). Bullet's nearest points
// between a box and a triangle now and then miss a corner a few hundredths
// over the face (a degenerate search), and the corner was met a step late
// and deep: a box tilted (23, 47, 11) let go from 50 went 27.6 on the
// triangles and 31.4 on the box floor, one tilted (12, 80, 52) 23.3 against
// 17.7. A hull tilted (23, 47, 11) let go from 20 went 8.6 on the terrain
// against 7.6: its next corner, swept onto the diagonal of a cell, was met
// along the edge's normal, tilted toward the way the corner came, and
// stopped at 0.55 of the step where the box floor stops it at 0.61. A
// cylinder tilted (12, 80, 52) let go from 50 went 6.1 on a 2-unit mesh and
// the terrain against 5.5: its end's rim, coming down across a cell's
// diagonal, touched ahead where the diagonal cut it, and it left its bounce
// with seven times the box floor's turn about the vertical. A hull tilted
// (23, 47, 11) let go from 50 went 37.5 on the terrain against 39.8: a
// corner swinging down to 0.005 over the ground and up again within the
// step was met there, through the hull's skin, as if coming straight on,
// where a box floor meets nothing until the hull is in.
TEST_F(GroundKindsTest, TumblingBodiesLandAlikeOnABoxFloorAMeshAndTheTerrain)
{
    struct Kind
    {
        const char* name;
        Shape* shape;
    };
    const Kind kinds[] = {{"box", Shape::Box()},
                          {"hull", Shape::ConvexHull(UnitHull())},
                          {"ball", Shape::Sphere()},
                          {"cylinder", Shape::Cylinder()},
                          {"capsule", Shape::Capsule(0, 0, 0, 0, 0, 0, 0.6f, 1.6f, 0.6f)},
                          {"cone", Shape::Cone()}};
    const Vec3 tilts[] = {Vec3(23, 47, 11), Vec3(70, 5, 35), Vec3(12, 80, 52)};
    for (const Kind& kind : kinds)
        for (const Vec3& tilt : tilts)
            for (const float height : {5.0f, 20.0f, 50.0f})
            {
                std::ostringstream what;
                what << kind.name << " tilted (" << tilt.x << ", " << tilt.y << ", " << tilt.z << ") let go from "
                     << height;
                SCOPED_TRACE(what.str());
                const Tumble box = LandOn(Grounds[0], kind.shape, tilt, height);
                for (const Ground& ground : Grounds)
                {
                    if (&ground == &Grounds[0]) continue;
                    SCOPED_TRACE(ground.name);
                    const Tumble tumble = LandOn(ground, kind.shape, tilt, height);
                    EXPECT_LT((tumble.velocity - box.velocity).Length(),
                              0.05f * std::max(box.velocity.Length(), 2.0f))
                        << "velocity " << tumble.velocity.x << ", " << tumble.velocity.y << ", " << tumble.velocity.z
                        << " against " << box.velocity.x << ", " << box.velocity.y << ", " << box.velocity.z;
                    EXPECT_LT((tumble.spin - box.spin).Length(), 0.05f * std::max(box.spin.Length(), 2.0f))
                        << "spin " << tumble.spin.x << ", " << tumble.spin.y << ", " << tumble.spin.z << " against "
                        << box.spin.x << ", " << box.spin.y << ", " << box.spin.z;
                    EXPECT_NEAR(tumble.travel, box.travel, std::max(0.05f * box.travel, 0.2f)) << "went on";
                }
            }
    for (const Kind& kind : kinds) kind.shape->Release();
}

namespace
{
    // The ground a ledge or rim is made of: a box table (cell below 0), a
    // mesh of square cells, or the terrain (cell 0, its samples a unit
    // apart). Its flat top at y = 0 ends at x = 0 on a grid line: past it
    // the ground drops by the drop within the next cell, or, given no drop,
    // a mesh simply ends there (the box table always ends in its side).
    struct Edge
    {
        const char* name;
        float cell;
        float drop;
    };

    constexpr float EdgeHalf = 30.0f;

    void MakeEdge(const Edge& edge)
    {
        Pivot* ground = Pivot::Create();
        Shape* shape = nullptr;
        float y = 0;
        if (edge.cell < 0)
        {
            shape = Shape::Box(0, 0, 0, 0, 0, 0, 2 * EdgeHalf, 10, 2 * EdgeHalf);
            ground->SetPosition(-EdgeHalf, -5, 0);
        }
        else if (edge.cell > 0)
        {
            std::vector<float> positions;
            std::vector<int> corners;
            const int rows = int(std::lround(2 * EdgeHalf / edge.cell));
            const int columns = edge.drop > 0 ? rows : rows / 2;
            for (int j = 0; j <= rows; ++j)
                for (int i = 0; i <= columns; ++i)
                {
                    const float x = -EdgeHalf + edge.cell * float(i);
                    positions.insert(positions.end(), {x, x > 0 ? -edge.drop : 0.0f, -EdgeHalf + edge.cell * float(j)});
                }
            const int row = columns + 1;
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < columns; ++i)
                {
                    const int a = j * row + i, b = a + row, c = a + row + 1, d = a + 1;
                    corners.insert(corners.end(), {a, b, c, a, c, d});
                }
            shape = PhysicsDriver::GetCurrent()->PolyMesh(positions, corners, nullptr);
        }
        else
        {
            // The samples span 0 to 100; the top stands at 50.
            const int resolution = int(2 * EdgeHalf);
            std::vector<uint16_t> samples(size_t(resolution) * size_t(resolution));
            for (int z = 0; z < resolution; ++z)
                for (int x = 0; x < resolution; ++x)
                {
                    const float height = x > resolution / 2 ? 50.0f - edge.drop : 50.0f;
                    samples[size_t(z) * size_t(resolution) + size_t(x)] =
                        uint16_t(std::lround(height / 100.0f * 65535.0f));
                }
            shape = PhysicsDriver::GetCurrent()->HeightfieldShape(resolution, samples.data(), 1.0f, 100.0f, 1.0f, 0);
            y = -float(samples[0]) / 65535.0f * 100.0f;
        }
        ASSERT_NE(shape, nullptr);
        ground->SetShape(shape);
        shape->Release();
        if (edge.cell >= 0) ground->SetPosition(0, y, 0);
        ground->SetCollisionType(Collision::Scene);
    }

    Pivot* MakeBall(float x, float y, float z)
    {
        Pivot* ball = Pivot::Create();
        Shape* shape = Shape::Sphere();
        ball->SetShape(shape);
        shape->Release();
        ball->SetPosition(x, y, z);
        ball->SetMass(1);
        ball->SetCollisionType(Collision::Prop);
        return ball;
    }

    // Across the edge: on a grid line, with a box's side on one, and
    // between.
    const float EdgePlaces[] = {0.0f, 0.5f, 0.37f};

    // Where along the edge the k-th body goes, three units from the last.
    float Lane(int k, float place) { return -EdgeHalf + 3.0f + 3.0f * float(k) + place; }
}

// A unit box set down with its middle 0.03 to 0.3 inside a ledge, its top
// ending in a 76- or 79-degree drop within the next cell of a mesh or the
// terrain, rests there as on a box table: its weight lies over the top.
// Met at the corner where a cell's edge meets the ridge along the slope's
// face, three quarters of a unit deep, a box over that corner was pushed
// off and fell, or crept a tenth of a unit and stopped. A ball set down
// with its middle 0.05 to 0.4 past the rim of a mesh that ends there, or
// past a ledge of the terrain, falls as off a box table: met at the rim
// along the face wherever a cell's edge ran in from the rim or a diagonal
// passed within a tenth of a unit, it stood on nothing as if the top went
// on. A ball rolled off the rim leaves it where it leaves a box table's
// edge (its middle passes a unit under the top within 0.05 of where it does
// there): on a grid line it went on 0.12 farther, and one rolled up to the
// terrain's ledge was met from behind the slope's plane and thrown back.
TEST_F(GroundKindsTest, BodiesAtTheEdgeOfAMeshOrTheTerrainStayOrFallAsAtABoxTable)
{
    const Edge ledges[] = {{"box table", -1, 0},
                           {"mesh of 2-unit cells, 79 degrees", 2, 10},
                           {"mesh of 2-unit cells, 76 degrees", 2, 8},
                           {"mesh of 1-unit cells, 79 degrees", 1, 5},
                           {"mesh of 0.5-unit cells, 76 degrees", 0.5f, 2},
                           {"terrain, 79 degrees", 0, 5},
                           {"terrain, 76 degrees", 0, 4}};
    for (const Edge& ledge : ledges)
    {
        SCOPED_TRACE(ledge.name);
        world->Release();
        world = World::Create();
        MakeEdge(ledge);
        std::vector<Pivot*> boxes;
        std::vector<Vec3> set;
        int k = 0;
        for (const float inside : {0.3f, 0.1f, 0.03f})
            for (const float place : EdgePlaces)
            {
                set.push_back(Vec3(-inside, 0.5f, Lane(k++, place)));
                boxes.push_back(MakeUnitBox(set.back().x, set.back().y, set.back().z));
            }
        Steps(180);
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const Vec3 at = boxes[i]->GetPosition(true);
            EXPECT_LT((at - set[i]).Length(), 0.01f)
                << "box set at (" << set[i].x << ", " << set[i].z << ") is at (" << at.x << ", " << at.y << ", " << at.z
                << ")";
        }
    }

    const Edge rims[] = {{"box table", -1, 0},
                         {"mesh of 2-unit cells", 2, 0},
                         {"mesh of 1-unit cells", 1, 0},
                         {"mesh of 0.5-unit cells", 0.5f, 0},
                         {"terrain", 0, 20}};
    float left[2] = {0, 0};
    for (const Edge& rim : rims)
    {
        SCOPED_TRACE(rim.name);
        world->Release();
        world = World::Create();
        MakeEdge(rim);
        std::vector<Pivot*> balls;
        int k = 0;
        for (const float past : {0.05f, 0.1f, 0.2f, 0.4f})
            for (const float place : EdgePlaces) balls.push_back(MakeBall(past, 0.5f, Lane(k++, place)));
        std::vector<Pivot*> rolling;
        for (const float speed : {1.0f, 3.0f})
            for (const float place : EdgePlaces)
            {
                rolling.push_back(MakeBall(-3.3f, 0.5f, Lane(k++, place)));
                rolling.back()->SetVelocity(speed, 0, 0);
                rolling.back()->SetOmega(0, 0, -speed / 0.5f);
            }
        std::vector<float> leaves(rolling.size(), 0.0f);
        for (int step = 0; step < 300; ++step)
        {
            Steps(1);
            if (step == 59)
            {
                for (Pivot* ball : balls)
                    EXPECT_LT(ball->GetPosition(true).y, -1.0f) << "ball set at z " << ball->GetPosition(true).z;
            }
            for (size_t i = 0; i < rolling.size(); ++i)
                if (leaves[i] == 0 && rolling[i]->GetPosition(true).y < -1) leaves[i] = rolling[i]->GetPosition(true).x;
        }
        for (size_t i = 0; i < rolling.size(); ++i)
        {
            const int speed = int(i / 3);
            if (rim.cell < 0 && i % 3 == 0) left[speed] = leaves[i];
            EXPECT_NEAR(leaves[i], left[speed], 0.05f) << "ball rolled at " << (speed == 0 ? 1 : 3) << " along z "
                                                       << rolling[i]->GetPosition(true).z;
        }
    }
}

namespace
{
    // How a blow between two boxes left them.
    struct Hit
    {
        float striker = 0;   // along the blow
        float struck = 0;
        float spin = 0;      // the striker's, about the vertical
    };

    // Where the struck box stands (x, z) and how far the striker slides
    // before it meets it: on the lines where cells and samples meet, and off
    // them after a longer slide.
    struct Approach
    {
        float x, z, run;
    };
}

// A unit box slid over a frictionless floor face on into another at rest
// (elasticity 1) leaves it as on a box floor and as the textbook has it: at
// 1:1 it stops and the other goes on at its speed, at 1:10 it comes back at
// 9/11 of it, the other goes at 2/11; neither spins. Sliding over a mesh or
// the terrain the box turns by millionths to thousandths of a radian about
// the vertical, and met face to face on the corners of its leading edge
// alone (those sunk in), it took the blow on that edge: at 15 on the lines
// of the cells a 2-unit mesh gave 2.81 / 12.19 and the terrain 1.27 /
// 13.73, the striker spinning at 10.4 and 11.7 radians a second, and at
// 1:10 the mesh −8.75 / 2.38 spinning at 22.7. Slid 40 units, the striker
// keeps its heading up to the blow, as on a box floor: each step's normals
// a ten-thousandth off the triangles' face turned it by up to 0.11 radians
// over the terrain at 3 units a second, and met as a turned box it left
// spinning at up to 1.8 radians a second.
TEST_F(GroundKindsTest, ABoxSlidIntoAnotherOnAFrictionlessFloorHitsItFaceOnAsOnABoxFloor)
{
    const Ground grounds[] = {Grounds[0], Grounds[1], Grounds[3]};
    const Approach approaches[] = {{0, 0, 2}, {0.3f, 0.2f, 8}, {0, 0, 40}, {0.3f, 0.2f, 40}};
    for (const Approach& approach : approaches)
        for (const float mass : {1.0f, 10.0f})
            for (const float speed : {3.0f, 5.0f, 8.0f, 11.0f, 15.0f, 20.0f})
            {
                const float textbook[2] = {speed * (1 - mass) / (1 + mass), speed * 2 / (1 + mass)};
                Hit hits[3];
                for (int g = 0; g < 3; ++g)
                {
                    std::ostringstream what;
                    what << grounds[g].name << ", from (" << approach.x << ", " << approach.z << ") after " << approach.run
                         << ", 1:" << mass << " at " << speed;
                    SCOPED_TRACE(what.str());
                    world->Release();
                    world = World::Create();
                    MakeGround(grounds[g], 60)->SetFriction(0, 0);
                    Pivot* striker = MakeUnitBox(approach.x - 1 - approach.run, 0.5f, approach.z);
                    Pivot* struck = MakeUnitBox(approach.x, 0.5f, approach.z, mass);
                    for (Pivot* box : {striker, struck})
                    {
                        box->SetFriction(0, 0);
                        box->SetElasticity(1);
                    }
                    Steps(10);
                    const float heading = Heading(striker);
                    striker->SetVelocity(speed, 0, 0);
                    // Up to the other, its heading kept; into it and a half
                    // second on.
                    const int slide = int(60 * approach.run / speed);
                    Steps(slide - 2);
                    EXPECT_LT(std::fabs(Heading(striker) - heading), 1e-3f) << "heading before the blow";
                    Steps(32);
                    Hit& hit = hits[g];
                    hit = Hit{striker->GetVelocity(true).x, struck->GetVelocity(true).x, striker->GetOmega(true).y};
                    EXPECT_NEAR(hit.striker + mass * hit.struck, speed, 0.01f * speed) << "momentum";
                    EXPECT_LT(std::fabs(hit.spin), 0.1f) << "spin";
                    EXPECT_NEAR(hit.striker, hits[0].striker, 0.02f * speed) << "against " << hits[0].striker;
                    EXPECT_NEAR(hit.struck, hits[0].struck, 0.02f * speed) << "against " << hits[0].struck;
                    EXPECT_NEAR(hit.striker, textbook[0], 0.02f * speed);
                    EXPECT_NEAR(hit.struck, textbook[1], 0.02f * speed);
                }
            }
}
