// Bounces against the textbook, and bodies that land hard, tilted or swept,
// on every kind of static floor a level is made of: a box, a hull, a
// triangle mesh and a height field, each with its top at y = 0. Every body
// of a world falls at once, far enough from the others to meet nothing but
// the floor, and the world steps fixed game time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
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
    const Floor Floors[] = {Floor::Box, Floor::Hull, Floor::Mesh, Floor::Field};

    // Where the body stands after the library's last step (not the place
    // drawn between steps).
    Vec3 Place(Pivot* pivot)
    {
        const Mat4 m = pivot->body->GetLibraryMatrix();
        return Vec3(m[3].x, m[3].y, m[3].z);
    }

    // How far below its centre a box of the half sizes reaches as it stands.
    float Reach(Pivot* pivot, const Vec3& half)
    {
        const Mat4 m = pivot->body->GetLibraryMatrix();
        float reach = 0.0f;
        for (int i = 0; i < 3; ++i) reach += half[i] * std::fabs(m[i].y) / Vec3(m[i].x, m[i].y, m[i].z).Length();
        return reach;
    }

    // A ball let go from rest and the tops of its flight after each bounce,
    // as shares of its drop (the height of its lowest point over the floor
    // when let go).
    struct Ball
    {
        Pivot* pivot;
        float radius;
        float drop;
        bool swept;
        float last;
        float rising = 0.0f;
        std::vector<float> apexes;

        void Look()
        {
            const float y = Place(pivot).y;
            if (rising > 0.0f && y <= last) apexes.push_back((last - radius) / drop);
            rising = y - last;
            last = y;
        }

        std::string Describe(Floor floor) const
        {
            std::ostringstream text;
            text << "ball of radius " << radius << " let go " << drop << " above the " << FloorName(floor)
                 << (swept ? ", swept" : "");
            return text.str();
        }
    };

    // Shapes let go tilted onto a floor. A landing cone or hull is also
    // moved by the flat-landing contacts, which hold it by other amounts on
    // a mesh and on a box floor.
    struct Kind
    {
        const char* name;
        Shape* shape;
        bool held;
    };

    const Vec3 LandingTilts[] = {Vec3(17, 31, 7), Vec3(40, 10, 65), Vec3(5, 60, 20)};
    const float LandingHeights[] = {20.5f, 40, 72};
    // More tilts, let go from lower down too: a box tilted (23, 47, 11)
    // tips onto its next corner a hair over the floor.
    const Vec3 MoreLandingTilts[] = {Vec3(23, 47, 11), Vec3(70, 5, 35), Vec3(12, 80, 52)};
    const float MoreLandingHeights[] = {5, 20};

    std::string Describe(const Kind& kind, const Vec3& tilt, float height)
    {
        std::ostringstream text;
        text << kind.name << " tilted (" << tilt.x << ", " << tilt.y << ", " << tilt.z << ") let go from " << height;
        return text.str();
    }

    // The body's height, velocity and spin at the first two steps it
    // touches, and its velocity and spin once it flies free after the
    // bounce (or eight steps on, when it stays down).
    struct Landing
    {
        float y[2] = {0, 0};
        Vec3 velocity[2];
        Vec3 spin[2];
        int seen = 0;
        Vec3 leaving;
        Vec3 turning;

        // What holds the body back in the step after it first touches,
        // besides its velocity: the sweep of a fast body stopping it where
        // it touches something new.
        float Held() const { return y[1] - y[0] - velocity[1].y / 60.0f; }
    };

    // Leaving the first bounce alike: the same velocity, spin and energy of
    // motion within 5 % (of at least 2 units a second, or radians).
    void ExpectAlike(const Landing& landing, const Landing& against)
    {
        const float speed = against.leaving.Length(), turn = against.turning.Length();
        EXPECT_LT((landing.leaving - against.leaving).Length(), 0.05f * std::max(speed, 2.0f))
            << "velocity " << landing.leaving.x << ", " << landing.leaving.y << ", " << landing.leaving.z
            << " against " << against.leaving.x << ", " << against.leaving.y << ", " << against.leaving.z;
        EXPECT_LT((landing.turning - against.turning).Length(), 0.05f * std::max(turn, 2.0f))
            << "spin " << landing.turning.x << ", " << landing.turning.y << ", " << landing.turning.z
            << " against " << against.turning.x << ", " << against.turning.y << ", " << against.turning.z;
        EXPECT_NEAR(landing.leaving.Dot(landing.leaving), speed * speed, 0.05f * std::max(speed * speed, 4.0f));
    }

    class BounceTest : public PhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        Pivot* Drop(Shape* shape, const Vec3& at, const Vec3& turn, bool swept)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(at.x, at.y, at.z);
            pivot->SetRotation(turn.x, turn.y, turn.z);
            pivot->SetMass(1);
            pivot->SetCollisionType(Collision::Prop);
            pivot->SetSweptCollisionMode(swept);
            return pivot;
        }

        std::vector<Kind> Kinds()
        {
            return {{"box", Shape::Box(), true},
                    {"sphere", Shape::Sphere(), true},
                    {"cylinder", Shape::Cylinder(), true},
                    {"capsule", Shape::Capsule(0, 0, 0, 0, 0, 0, 0.6f, 1.6f, 0.6f), true},
                    {"cone", Shape::Cone(), false},
                    {"wedge",
                     Shape::ConvexHull({-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f,
                                        0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f}),
                     false},
                    {"hull",
                     Shape::ConvexHull({-0.5f, -0.4f, -0.3f, 0.6f, -0.5f, -0.2f, 0.1f, 0.6f, -0.4f, -0.3f, -0.5f, 0.5f,
                                        0.4f, 0.3f, 0.5f, -0.5f, 0.5f, 0.2f, 0.2f, -0.1f, -0.6f}),
                     false}};
        }

        // The shape let go tilted over the same spot of the floor the
        // function makes, alone in a world of its own.
        Landing Land(Shape* shape, const Vec3& tilt, float height, const std::function<void()>& floor)
        {
            Fresh();
            floor();
            Pivot* pivot = Drop(shape, Vec3(0.3f, height, 0.2f), tilt, false);
            Landing landing;
            Vec3 last(0, 0, 0), lastspin(0, 0, 0);
            int touched = -1;
            for (int step = 0; step < 160; ++step)
            {
                Steps(1);
                const Vec3 v = pivot->GetVelocity(true);
                const Vec3 w = pivot->GetOmega(true);
                // Falling freely it speeds up by 25/60 a step and keeps its
                // spin.
                if (landing.seen < 2 && (landing.seen > 0 || (step > 0 && v.y > last.y - 0.3f)))
                {
                    if (landing.seen == 0) touched = step;
                    landing.y[landing.seen] = Place(pivot).y;
                    landing.velocity[landing.seen] = v;
                    landing.spin[landing.seen] = w;
                    ++landing.seen;
                }
                const bool free = std::fabs(v.y - (last.y - 25.0f / 60.0f)) < 0.01f &&
                                  (v - Vec3(last.x, v.y, last.z)).Length() < 0.01f && (w - lastspin).Length() < 0.01f;
                last = v;
                lastspin = w;
                if (touched >= 0 && step > touched && (free || step >= touched + 8))
                {
                    landing.leaving = v;
                    landing.turning = w;
                    break;
                }
            }
            EXPECT_EQ(landing.seen, 2);
            return landing;
        }

        // Balls of the elasticity, swept and not, each alone over its part
        // of the floor (whose elasticity is 1), watched for the steps.
        std::vector<Ball> Bounce(Floor floor, float elasticity, const std::vector<float>& radii,
                                 const std::vector<float>& drops, int steps)
        {
            Fresh();
            const float spacing = 6.0f;
            const int count = int(radii.size() * drops.size()) * 2;
            MakeFloor(floor, std::ceil(float(count) * spacing / 2.0f) + 4.0f)->SetElasticity(1);
            std::vector<Ball> balls;
            for (const bool swept : {false, true})
                for (const float radius : radii)
                    for (const float drop : drops)
                    {
                        // Off the lines where the mesh's cells and the height
                        // field's samples meet.
                        const float x = float(balls.size()) * spacing - float(count) * spacing / 2.0f + 0.3f;
                        Shape* sphere = Shape::Sphere(0, 0, 0, 0, 0, 0, 2 * radius, 2 * radius, 2 * radius);
                        Pivot* pivot = Drop(sphere, Vec3(x, radius + drop, 0.2f), Vec3(0, 0, 0), swept);
                        sphere->Release();
                        pivot->SetElasticity(elasticity);
                        balls.push_back(Ball{pivot, radius, drop, swept, radius + drop, 0.0f, {}});
                    }
            for (int step = 0; step < steps; ++step)
            {
                Steps(1);
                for (Ball& ball : balls) ball.Look();
            }
            return balls;
        }
    };
}

// The contact takes the product of the elasticities: a ball of elasticity e
// on a floor of 1 rises after its first bounce to e² of its drop, after its
// second to e⁴, swept or not, on every kind of floor. A ball sunk in the
// floor when it bounces leaves from its surface, not from where it sank to.
TEST_F(BounceTest, ABallRisesToItsElasticitySquaredTimesItsDropOnEveryFloor)
{
    for (const Floor floor : Floors)
        for (const float e : {0.4f, 0.8f})
            for (const Ball& ball : Bounce(floor, e, {0.5f}, {2.0f, 5.0f}, 150))
            {
                SCOPED_TRACE(ball.Describe(floor) + ", elasticity " + std::to_string(e));
                ASSERT_GE(ball.apexes.size(), 2u);
                EXPECT_NEAR(ball.apexes[0], e * e, 0.05f * e * e);
                if (e > 0.5f)
                {
                    EXPECT_NEAR(ball.apexes[1], e * e * e * e, 0.05f * e * e * e * e);
                }
            }
}

// A ball or a box of small elasticity e on a floor of 1, let go from 0.05 to
// 2 units, leaves its bounce at e times the speed it met the floor with, and
// no faster, on every kind of floor. Too slow to be stopped where it first
// touched, each lands a little way into the floor; Bullet pushes that
// overlap out as velocity, and the push outran the bounce: a body of
// elasticity 0.01 left at up to 0.14 of its speed (plain Bullet: the same).
TEST_F(BounceTest, ABodyOfSmallElasticityLeavesAtElasticityTimesItsSpeedOnEveryFloor)
{
    for (const Floor floor : Floors)
        for (const float e : {0.01f, 0.05f})
            for (const bool box : {false, true})
            {
                Fresh();
                MakeFloor(floor, 16)->SetElasticity(1);
                const float drops[] = {0.05f, 0.1f, 0.3f, 1.0f, 2.0f};
                std::vector<Pivot*> bodies;
                for (size_t d = 0; d < std::size(drops); ++d)
                {
                    Shape* shape = box ? Shape::Box() : Shape::Sphere();
                    bodies.push_back(Drop(shape, Vec3(-10.7f + 5.0f * float(d), 0.5f + drops[d], 0.2f), Vec3(0, 0, 0), false));
                    shape->Release();
                    bodies.back()->SetElasticity(e);
                }
                // Its fall's speed the step before it touches, and the
                // fastest it rises in the few steps after.
                std::vector<float> falling(bodies.size(), 0.0f), closing(bodies.size(), 0.0f), leaving(bodies.size(), 0.0f);
                std::vector<int> touched(bodies.size(), -1);
                for (int step = 0; step < 60; ++step)
                {
                    Steps(1);
                    for (size_t i = 0; i < bodies.size(); ++i)
                    {
                        const float v = bodies[i]->GetVelocity(true).y;
                        if (touched[i] < 0 && step > 0 && v > falling[i] - 0.3f)
                        {
                            touched[i] = step;
                            closing[i] = -falling[i];
                        }
                        if (touched[i] >= 0 && step < touched[i] + 6) leaving[i] = std::max(leaving[i], v);
                        falling[i] = v;
                    }
                }
                for (size_t i = 0; i < bodies.size(); ++i)
                {
                    SCOPED_TRACE(std::string(box ? "box" : "ball") + " of elasticity " + std::to_string(e) +
                                 " let go " + std::to_string(drops[i]) + " above the " + FloorName(floor));
                    ASSERT_GE(touched[i], 0);
                    // The speed it met the floor with grows a little within
                    // the step it meets it.
                    EXPECT_LT(leaving[i], 1.1f * e * closing[i] + 0.005f);
                }
            }
}

// A ball of elasticity 1 on a floor of 1 bounces back to its drop, and
// never higher, bounce after bounce for 30 seconds: no push out of the floor
// becomes speed, no bounce spends speed on a gap.
TEST_F(BounceTest, ABallOfElasticityOneBouncesBackToItsDropForThirtySeconds)
{
    for (const Floor floor : Floors)
        for (const Ball& ball : Bounce(floor, 1.0f, {0.5f, 1.0f}, {2.0f, 3.5f}, 1800))
        {
            SCOPED_TRACE(ball.Describe(floor));
            ASSERT_GE(ball.apexes.size(), 15u);
            for (size_t i = 0; i < ball.apexes.size(); ++i)
            {
                SCOPED_TRACE("bounce " + std::to_string(i + 1));
                EXPECT_GT(ball.apexes[i], 0.95f);
                // The drop, to what sampling the flight a step at a time
                // misses of its top.
                EXPECT_LT(ball.apexes[i], 1.005f);
            }
        }
}

// A ball rolling at v into a frictionless wall of elasticity e bounces off
// it at once, its spin kept; the floor's friction then turns it to rolling
// at (2 - 5e) v / 7 (what it turns about its point on the floor is kept):
// back at 3/7 of its speed for e = 1, at 1/7 for e = 0.6, on every kind of
// floor. Solved in one step with the floor's friction, the bounce held the
// ball to its leaving speed while that step's friction stayed in its spin:
// it rolled back at -1.17 for 2, -2.41 for 5 and -4.55 for 10.
TEST_F(BounceTest, ABallRolledIntoAFrictionlessWallRollsBackAsItsSpinLetsIt)
{
    for (const Floor floor : Floors)
        for (const float e : {1.0f, 0.6f})
            for (const float speed : {2.0f, 5.0f, 10.0f})
            {
                SCOPED_TRACE(testing::Message() << "on the " << FloorName(floor) << " floor, elasticity " << e
                                                << ", rolled at " << speed);
                Fresh();
                MakeFloor(floor, 30);
                Pivot* wall = MakeStaticBox(1, 4, 10, 4, 2, 0.3f);
                wall->SetFriction(0, 0);
                wall->SetElasticity(1);
                Shape* sphere = Shape::Sphere();
                Pivot* ball = Drop(sphere, Vec3(0, 0.5f, 0.3f), Vec3(0, 0, 0), false);
                sphere->Release();
                ball->SetElasticity(e);
                world->Update();
                Steps(10);
                ball->SetVelocity(speed, 0, 0);
                ball->SetOmega(0, 0, -speed / 0.5f);
                Steps(150);
                const float textbook = (2 - 5 * e) * speed / 7;
                EXPECT_NEAR(ball->GetVelocity(true).x, textbook, 0.03f * speed);
                EXPECT_NEAR(ball->GetOmega(true).z, -textbook / 0.5f, 0.06f * speed);
            }
}

// Boxes of several sizes let go tilted about every axis from 20 to 72 units,
// swept and not, land hard on a corner, bounce and tumble on every kind of
// floor: none ends under the floor, and none sinks into it by more than a
// step of its tumble. Five-unit boxes let go flat from 120 land on it
// without sinking. A unit box spinning at 20 radians a second let go 2 over
// the floor, and a 4 × 0.5 × 1 slab spinning at 10 or 30 let go 0.5 over it,
// come down on an end that falls two to four times as fast as their middle,
// and sink no more than 0.04 as they first land: stopped where the middle's
// speed had them touch, they sank 0.04 to 0.1 into it.
TEST_F(BounceTest, BoxesLetGoTiltedOrSweptLandOnTheFloorAndDoNotSinkIntoIt)
{
    for (const Floor floor : Floors)
    {
        SCOPED_TRACE(FloorName(floor));
        Fresh();
        const float half = 60.0f;
        MakeFloor(floor, half);
        struct Dropped
        {
            Pivot* pivot;
            Vec3 half;
            const char* how;
            float spin;
            float from;
            float sinks;   // the deepest it may sink
            float deepest;
            int touched = -1;
        };
        std::vector<Dropped> drops;
        std::vector<Shape*> shapes;
        // Each alone on its part of the floor, off the lines where the hull's
        // faces might meet.
        const auto spot = [](int place, float height) {
            return Vec3(-48.0f + 12.0f * float(place % 9) + 0.37f, height, -48.0f + 16.0f * float(place / 9) + 0.61f);
        };
        int place = 0;
        for (const bool swept : {false, true})
        {
            for (const float size : {1.0f, 2.0f})
            {
                shapes.push_back(Shape::Box(0, 0, 0, 0, 0, 0, size, size, size));
                for (const float height : {20.0f, 33.0f, 46.0f, 59.0f, 72.0f})
                {
                    Pivot* pivot = Drop(shapes.back(), spot(place++, height), Vec3(17, 31, 7), swept);
                    drops.push_back(Dropped{pivot, Vec3(size / 2), "tilted", 0, height, 0.45f, 0, -1});
                }
            }
            if (!swept) continue;
            shapes.push_back(Shape::Box(0, 0, 0, 0, 0, 0, 5, 5, 5));
            for (int i = 0; i < 2; ++i)
            {
                const Vec3 at = spot(place++, 122.5f);
                drops.push_back(Dropped{Drop(shapes.back(), at, Vec3(0, 0, 0), true), Vec3(2.5f), "flat", 0, 120, 0.05f, 0, -1});
            }
        }
        struct Spinning
        {
            Vec3 size;
            float spin;
            float from;   // its lowest point over the floor as it turns
        };
        const Spinning spinning[] = {{Vec3(1, 1, 1), 20, 2}, {Vec3(4, 0.5f, 1), 10, 0.5f}, {Vec3(4, 0.5f, 1), 30, 0.5f}};
        for (const Spinning& spin : spinning)
        {
            shapes.push_back(Shape::Box(0, 0, 0, 0, 0, 0, spin.size.x, spin.size.y, spin.size.z));
            const float reach = std::hypot(spin.size.x, spin.size.y) / 2;
            Pivot* pivot = Drop(shapes.back(), spot(place++, reach + spin.from), Vec3(0, 0, 0), false);
            pivot->SetOmega(0, 0, spin.spin);
            drops.push_back(Dropped{pivot, spin.size / 2, "spinning", spin.spin, spin.from, 0.04f, 0, -1});
        }
        for (int step = 0; step < 240; ++step)
        {
            Steps(1);
            for (Dropped& drop : drops)
            {
                const Vec3 p = Place(drop.pivot);
                const float over = p.y - Reach(drop.pivot, drop.half);
                if (drop.touched < 0 && over < 0.002f) drop.touched = step;
                // A spinning one is held to its first landing.
                if (drop.spin > 0 && drop.touched >= 0 && step > drop.touched + 6) continue;
                if (std::fabs(p.x) < half - 3.0f && std::fabs(p.z) < half - 3.0f)
                    drop.deepest = std::min(drop.deepest, over);
            }
        }
        for (const Dropped& drop : drops)
        {
            std::ostringstream text;
            text << "box of size " << 2 * drop.half.x << " × " << 2 * drop.half.y << " × " << 2 * drop.half.z << " "
                 << drop.how;
            if (drop.spin > 0) text << " at " << drop.spin;
            text << " let go from " << drop.from << (drop.pivot->GetSweptCollisionMode() ? ", swept" : "");
            SCOPED_TRACE(text.str());
            const Vec3 p = Place(drop.pivot);
            if (std::fabs(p.x) > half || std::fabs(p.z) > half) continue;
            EXPECT_GT(p.y - Reach(drop.pivot, drop.half), -0.1f);
            EXPECT_GT(drop.deepest, -drop.sinks);
        }
        for (Shape* shape : shapes) shape->Release();
    }
}

// Newton's cradle: spheres of elasticity 1 touching in a row, without
// gravity or friction, struck at one end by another at 5 units a second
// (or by two touching ones). The blow passes along the row: as many leave
// the far end at 5 as struck it, and the others stay,
// however many touch, wherever within its step the striker meets the row,
// and when the row's spheres stand a little apart, momentum and energy kept.
TEST_F(BounceTest, NewtonsCradlePassesTheBlowAlongTheRow)
{
    struct Case
    {
        int count;      // spheres in the row, the strikers among them
        float gap;      // between the spheres of the row
        float start;    // the striker's distance from the row
        int strikers;   // touching one another, at the same speed
    };
    // Touching rows: the overlap of the blow, pushed out as speed because
    // the row backed the first sphere, left the striker at -0.12 and the
    // first sphere at 0.12 once the last had left; in rows of four and five
    // the push out of that overlap drove the first sphere into the second,
    // and the others ended at -0.23 … 0.11 (two strikers on a row of three
    // left -0.23 … 0.22 in the three that stay).
    const Case cases[] = {{3, 0, 2, 1},     {3, 0, 2.04f, 1},    {3, 0, 1.97f, 1}, {4, 0, 2, 1},
                          {5, 0, 2, 1},     {5, 0, 2.03f, 1},    {5, 0, 1.97f, 1}, {5, 0, 2, 2},
                          {5, 0, 1.97f, 2}, {3, 0.01f, 2, 1},    {5, 0.05f, 2, 1}};
    for (const Case& c : cases)
    {
        std::ostringstream name;
        name << c.count << " spheres " << c.gap << " apart, " << c.strikers << " of them struck from " << c.start;
        SCOPED_TRACE(name.str());
        Fresh();
        Shape* sphere = Shape::Sphere(0, 0, 0, 0, 0, 0, 1, 1, 1);
        std::vector<Pivot*> row;
        for (int i = 0; i < c.count; ++i)
        {
            const float x = i < c.strikers ? -c.start - float(c.strikers - i) : float(i - c.strikers) * (1.0f + c.gap);
            Pivot* pivot = Drop(sphere, Vec3(x, 5, 0), Vec3(0, 0, 0), false);
            pivot->SetGravityMode(false);
            pivot->SetFriction(0, 0);
            pivot->SetElasticity(1);
            row.push_back(pivot);
        }
        sphere->Release();
        for (int i = 0; i < c.strikers; ++i) row[size_t(i)]->SetVelocity(5, 0, 0);
        Steps(60);
        float momentum = 0, energy = 0;
        for (int i = 0; i < c.count; ++i)
        {
            const Vec3 v = row[size_t(i)]->GetVelocity(true);
            momentum += v.x;
            energy += v.Dot(v);
            EXPECT_NEAR(v.y, 0.0f, 0.01f) << "sphere " << i;
            EXPECT_NEAR(v.z, 0.0f, 0.01f) << "sphere " << i;
            if (i + c.strikers < c.count)
            {
                EXPECT_NEAR(v.x, 0.0f, 0.01f) << "sphere " << i;
            }
            else
            {
                EXPECT_NEAR(v.x, 5.0f, 0.25f) << "sphere " << i;
            }
        }
        EXPECT_NEAR(momentum, 5.0f * float(c.strikers), 0.05f);
        EXPECT_NEAR(energy, 25.0f * float(c.strikers), 0.5f);
    }
}

// A flat mesh of 2-unit cells, wound either way, and a flat box floor, their
// tops at y = 0: bodies let go tilted from 20 to 72 units onto each are held
// back alike in the step after they first touch, as they tip onto their next
// corner or edge: by nothing. A mesh swept triangle by triangle must not stop
// them short there where they reach the next triangle of the same flat ground
// (a box landing on a corner then met the rest of its edge a step late,
// alone, and left with three times the energy it left the box floor with).
// And they leave the first bounce alike: the same velocity, spin and energy
// of motion within 5 % (of at least 2 units a second, or radians), met at
// the same points: the corners of a landing face within reach of the floor,
// the deepest first and then round them, whichever floor it is. A tip or a
// rim touching the box floor as a step begins is found touching it there,
// as on the mesh, however far off the floor's own corners lie (a cone's
// tip touching it was found clear of it and its rim stopped short).
TEST_F(BounceTest, AFlatMeshHoldsALandingBodyBackAsAFlatBoxFloorDoes)
{
    std::vector<std::pair<Vec3, float>> drops;
    for (const Vec3& tilt : LandingTilts)
        for (const float height : LandingHeights) drops.emplace_back(tilt, height);
    for (const Vec3& tilt : MoreLandingTilts)
        for (const float height : MoreLandingHeights) drops.emplace_back(tilt, height);
    const std::vector<Kind> kinds = Kinds();
    for (const Kind& kind : kinds)
        for (const auto& [tilt, height] : drops)
        {
            SCOPED_TRACE(Describe(kind, tilt, height));
            const Landing box = Land(kind.shape, tilt, height, [] { MakeFloor(Floor::Box, 40); });
            for (const bool downward : {false, true})
            {
                SCOPED_TRACE(downward ? "mesh wound down" : "mesh wound up");
                const Landing mesh = Land(kind.shape, tilt, height, [downward] {
                    MakeTriangleGround(TriangleGround{"mesh", 2, downward}, 40);
                });
                if (kind.held)
                {
                    EXPECT_NEAR(mesh.Held(), box.Held(), 0.005f);
                }
                ExpectAlike(mesh, box);
            }
        }
    for (const Kind& kind : kinds) kind.shape->Release();
}

// The same landings on a box or hull floor 8 units wide and on ones 2,000
// and 4,000 units wide: the floor's width changes nothing where the body
// lands. Bullet stops refining the gap between a body and a box or a hull
// once it is under about a thousandth of the solid's size, and takes what it
// has: a cone's tip or rim, a hull's corner or a cylinder's rim was found
// clear of a wide floor where it touched it, or touching where it was
// clear, by the sweep that stops a fast body and by the contacts, and the
// landing left up to 90 % apart.
TEST_F(BounceTest, AWideFloorHoldsALandingBodyBackAsANarrowOneDoes)
{
    const std::vector<Kind> kinds = Kinds();
    for (const Floor floor : {Floor::Box, Floor::Hull})
        for (const Kind& kind : kinds)
            for (const Vec3& tilt : LandingTilts)
                for (const float height : LandingHeights)
                {
                    SCOPED_TRACE(Describe(kind, tilt, height) + " onto a " + FloorName(floor));
                    const Landing narrow = Land(kind.shape, tilt, height, [floor] { MakeFloor(floor, 4); });
                    for (const float half : {1000.0f, 2000.0f})
                    {
                        SCOPED_TRACE(testing::Message() << "a floor " << 2 * half << " wide");
                        const Landing wide = Land(kind.shape, tilt, height, [floor, half] { MakeFloor(floor, half); });
                        EXPECT_NEAR(wide.Held(), narrow.Held(), 0.005f);
                        ExpectAlike(wide, narrow);
                    }
                }
    for (const Kind& kind : kinds) kind.shape->Release();
}
