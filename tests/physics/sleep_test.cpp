// Stacks and piles at rest fall asleep: on a box or hull floor anywhere on
// it, on a triangle mesh over its faces, edges and corners, and on a floor
// of hull tiles laid edge to edge (a server's brushes). Solved in the same
// order pass after pass, a tower of ten swayed by tenths of a unit a second
// for good and a pile over the tiles kept nine in ten awake.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "drivers/bullet/bulletsimulation.h"
#include "math/math.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Ten seconds of steps.
    constexpr int TenSeconds = 600;

    class SleepTest : public PhysicsTest
    {
    protected:
        enum class Ground
        {
            Box,     // one 40 × 40 box
            Hull,    // one 40 × 40 hull
            Mesh,    // a slab of 2-unit mesh cells
            Tiles,   // 6 × 6 hull tiles of 10 × 1 × 10, edge to edge
        };

        // The ground's top at y = 0, centred on the origin.
        void Lay(Ground ground)
        {
            if (ground == Ground::Tiles)
            {
                std::vector<float> corners;
                for (int k = 0; k < 8; ++k)
                    corners.insert(corners.end(),
                                   {(k & 1) ? 5.0f : -5.0f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 5.0f : -5.0f});
                Shape* tile = Shape::ConvexHull(corners);
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j)
                        Static(tile, Vec3(-25.0f + 10.0f * float(i), -0.5f, -25.0f + 10.0f * float(j)));
                tile->Release();
                return;
            }
            if (ground == Ground::Hull)
            {
                MakeFloor(Floor::Hull, 20);
                return;
            }
            const bool mesh = ground == Ground::Mesh;
            Shape* slab = mesh ? GridSlab(20, 0.0f) : Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
            Static(slab, Vec3(0, mesh ? 0.0f : -0.5f, 0));
            slab->Release();
        }

        void Static(Shape* shape, const Vec3& at)
        {
            Pivot* pivot = Pivot::Create();
            pivot->SetShape(shape);
            pivot->SetPosition(at.x, at.y, at.z);
            pivot->SetCollisionType(Collision::Scene);
        }

        void Box(const Vec3& at, float yaw)
        {
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box();
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(at.x, at.y, at.z);
            box->SetRotation(0, yaw, 0);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);
            bodies.push_back(box);
        }

        // Ten unit boxes one on another, the lowest its lift above the
        // ground, each a gap above the one below, shifted and turned a
        // little by up to the jitter (units) and the yaw (degrees).
        void Stack(float x, float z, float gap, float lift, float jitter, float yaw)
        {
            for (int i = 0; i < 10; ++i)
                Box(Vec3(x + jitter * float((i * 7) % 5 - 2) / 2, 0.5f + lift + float(i) * (1 + gap),
                         z + jitter * float((i * 3) % 5 - 2) / 2),
                    yaw * float((i * 5) % 7 - 3) / 3);
        }

        // A world of its own for each case.
        void Fresh()
        {
            world->Release();
            world = World::Create();
            bodies.clear();
        }

        // A body of a pile: a box, sphere, cylinder, cone, capsule or (5) a
        // hull of a unit cube and three points out past its faces.
        static Pivot* PileBody(int kind)
        {
            std::vector<float> points;
            for (int k = 0; k < 8; ++k)
                points.insert(points.end(), {(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f});
            points.insert(points.end(), {0.0f, 0.8f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, -0.7f, 0.2f});
            Shape* shape = kind == 0   ? Shape::Box()
                           : kind == 1 ? Shape::Sphere()
                           : kind == 2 ? Shape::Cylinder()
                           : kind == 3 ? Shape::Cone()
                           : kind == 4 ? Shape::Capsule(0, 0, 0, 0, 0, 0, 1, 2, 1)
                                       : Shape::ConvexHull(points);
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            return body;
        }

        // A pile dropped in layers of 25 over the origin: bodies of the six
        // primitive kinds and a hull in turn (or boxes and hulls alone), of
        // mass 1 or of masses spread evenly over 0.1 … 100 on a log scale.
        void Pile(int count, bool everyshape, bool mixedmass)
        {
            for (int i = 0; i < count; ++i)
            {
                const int layer = i / 25, cell = i % 25;
                const int kind = everyshape ? (i * 7 + layer) % 6 : (i * 7 + layer) % 2 == 0 ? 0 : 5;
                Pivot* body = PileBody(kind);
                body->SetPosition(float(cell % 5) * 1.6f - 3.2f + 0.3f * float(layer % 2), 3.0f + 2.2f * float(layer),
                                  float(cell / 5) * 1.6f - 3.2f + 0.1f * float(layer % 3));
                body->SetRotation(0, float((i * 37) % 90), 0);
                body->SetMass(mixedmass ? 0.1f * std::pow(1000.0f, float((i * 37) % 100) / 99.0f) : 1.0f);
                body->SetCollisionType(Collision::Prop);
                bodies.push_back(body);
            }
        }

        // A bowl of triangles: y = r² / 20 over ±9 (four units deep at
        // the rim), its bottom at the origin, of 1-unit cells.
        void Bowl()
        {
            constexpr int Cells = 18;
            constexpr float Half = 9.0f;
            std::vector<float> positions;
            std::vector<int> corners;
            for (int j = 0; j <= Cells; ++j)
                for (int i = 0; i <= Cells; ++i)
                {
                    const float x = -Half + float(i), z = -Half + float(j);
                    positions.insert(positions.end(), {x, (x * x + z * z) / 20.0f, z});
                }
            for (int j = 0; j < Cells; ++j)
                for (int i = 0; i < Cells; ++i)
                {
                    const int a = j * (Cells + 1) + i, b = a + Cells + 1;
                    corners.insert(corners.end(), {a, b, b + 1, a, b + 1, a + 1});
                }
            Shape* bowl = PhysicsDriver::GetCurrent()->PolyMesh(positions, corners, nullptr);
            ASSERT_NE(bowl, nullptr);
            Static(bowl, Vec3(0, 0, 0));
            bowl->Release();
        }

        // A hundred bodies of the six primitive kinds and a hull, as many of
        // each, of masses 0.5 … 20 (spread on a log scale), their places in
        // the four layers of 25 over the origin and their turns shuffled by
        // the seed: the same drop run after run.
        void ShuffledPile(uint32_t seed)
        {
            constexpr int Count = 100;
            std::mt19937 random(seed);
            const auto unit = [&random]() { return float(random() % 100000u) / 100000.0f; };
            std::vector<int> order(Count);
            for (int i = 0; i < Count; ++i) order[size_t(i)] = i;
            for (int i = Count - 1; i > 0; --i) std::swap(order[size_t(i)], order[random() % uint32_t(i + 1)]);
            for (int i = 0; i < Count; ++i)
            {
                const int place = order[size_t(i)], layer = place / 25, cell = place % 25;
                const int kind = i % 6;
                Pivot* body = PileBody(kind);
                body->SetPosition(float(cell % 5) * 1.6f - 3.2f, 3.0f + 2.2f * float(layer),
                                  float(cell / 5) * 1.6f - 3.2f);
                body->SetRotation(unit() * 360.0f, unit() * 360.0f, unit() * 360.0f);
                body->SetMass(0.5f * std::pow(40.0f, unit()));
                body->SetCollisionType(Collision::Prop);
                bodies.push_back(body);
            }
        }

        // Bodies awake that touch another body that moves (a ball that rolled
        // clear and rolls on alone is not counted).
        int AwakeInThePile() const
        {
            auto* simulation = dynamic_cast<BulletSimulation*>(world->simulation);
            if (simulation == nullptr) return -1;
            std::set<const btCollisionObject*> touching;
            btDispatcher* dispatcher = simulation->GetDynamicsWorld()->getDispatcher();
            for (int m = 0; m < dispatcher->getNumManifolds(); ++m)
            {
                const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
                if (manifold->getBody0()->isStaticOrKinematicObject() ||
                    manifold->getBody1()->isStaticOrKinematicObject())
                    continue;
                for (int p = 0; p < manifold->getNumContacts(); ++p)
                    if (manifold->getContactPoint(p).getDistance() < 0.02f)
                    {
                        touching.insert(manifold->getBody0());
                        touching.insert(manifold->getBody1());
                    }
            }
            int n = 0;
            for (const btCollisionObject* body : touching) n += body->isActive() ? 1 : 0;
            return n;
        }

        // A pile dropped on a box floor, a mesh of 7-unit cells or the
        // terrain: at most one in ten of its bodies that touch another awake
        // when the steps are over.
        struct PileCase
        {
            const char* what;
            Floor floor;
            float cell;
            int count;
            bool everyshape, mixedmass;
            int steps;
            bool tiles = false;   // on the hull tiles rather than the floor
            uint32_t bowl = 0;    // the seed of a shuffled pile let go into the bowl, if not 0
            uint32_t shuffled = 0;  // the seed of a shuffled pile let go onto the floor, if not 0
        };

        void Settle(const PileCase& c)
        {
            SCOPED_TRACE(c.what);
            Fresh();
            if (c.bowl != 0)
            {
                Bowl();
                ShuffledPile(c.bowl);
            }
            else
            {
                if (c.tiles)
                    Lay(Ground::Tiles);
                else
                    MakeFloor(c.floor, 35, c.cell);
                if (c.shuffled != 0)
                    ShuffledPile(c.shuffled);
                else
                    Pile(c.count, c.everyshape, c.mixedmass);
            }
            world->Update();
            Steps(c.steps);
            EXPECT_LE(AwakeInThePile(), c.count / 10);
        }

        int Awake() const
        {
            int n = 0;
            for (Pivot* body : bodies) n += body->Active() ? 1 : 0;
            return n;
        }

        std::vector<Pivot*> bodies;
    };
}

// Stacks of ten that swayed on for good: on the mesh at a cell's corner,
// over a cell and across an edge inside the flat top, and set down
// touching five units off the centre of a box floor and on a hull floor.
TEST_F(SleepTest, StacksOfTenSleepWithinTenSecondsWhereverTheyStand)
{
    struct Case
    {
        const char* where;
        Ground ground;
        float x, z, gap, lift, jitter, yaw;
    };
    const Case cases[] = {
        {"mesh, on the corner of four cells", Ground::Mesh, 0, 0, 0, 0, 0, 0},
        {"mesh, over a cell", Ground::Mesh, 1, 1, 0.2f, 1, 0.1f, 10},
        {"mesh, across an edge", Ground::Mesh, 1, 0, 0.2f, 1, 0.1f, 10},
        {"box floor, five off the centre", Ground::Box, 5, 0, 0, 0, 0, 0},
        {"hull floor, at the centre", Ground::Hull, 0, 0, 0, 0, 0, 0},
        {"hull floor, off the centre", Ground::Hull, 5, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        Fresh();
        Lay(c.ground);
        Stack(c.x, c.z, c.gap, c.lift, c.jitter, c.yaw);
        world->Update();
        Steps(TenSeconds);
        EXPECT_EQ(Awake(), 0);
    }
}

// A hundred boxes dropped from five units up over the corner where four
// tiles meet, turned every way about the vertical, twice (the second drop
// shifted and turned a little): at most ten of them awake ten seconds on.
// Solved in the same order every pass, the second pile kept nine in ten
// awake however its contacts pushed out.
TEST_F(SleepTest, AHundredBoxesDroppedOverTheJunctionOfHullTilesSleep)
{
    for (int drop = 0; drop < 2; ++drop)
    {
        SCOPED_TRACE(testing::Message() << "drop " << drop);
        Fresh();
        Lay(Ground::Tiles);
        for (int i = 0; i < 100; ++i)
        {
            const int layer = i / 25, cell = i % 25;
            const float x = float(cell % 5) * 1.1f - 2.2f + 0.3f * float(layer % 2) + 0.13f * float(drop);
            const float z = float(cell / 5) * 1.1f - 2.2f + 0.1f * float(layer % 3) - 0.07f * float(drop);
            Box(Vec3(x, 5.0f + float(layer) * 1.5f, z), float((i * 37 + drop * 11) % 90));
        }
        world->Update();
        Steps(TenSeconds);
        EXPECT_LE(Awake(), 10);
    }
}

// Fifty bodies of every shape, of mass 1, ten seconds on: round bodies rolled
// slowly in the pile for good and kept it awake (over 30 of 50).
TEST_F(SleepTest, PilesOfEveryShapeSleep)
{
    const PileCase cases[] = {
        {"every shape, box floor", Floor::Box, 0, 50, true, false, TenSeconds},
        {"every shape, 7-unit mesh", Floor::Mesh, 7, 50, true, false, TenSeconds},
        {"every shape, terrain", Floor::Field, 0, 50, true, false, TenSeconds},
    };
    for (const PileCase& c : cases) Settle(c);
}

// A hundred of every shape and of masses 0.1 … 100, fifteen seconds on: heavy
// round bodies rolled on in the pile as if on ice and kept it awake (72 and
// 66 of 100).
TEST_F(SleepTest, APileOfEveryShapeAndMassSleeps)
{
    const PileCase cases[] = {
        {"every shape, masses 0.1 to 100, box floor", Floor::Box, 0, 100, true, true, TenSeconds * 3 / 2},
        {"every shape, masses 0.1 to 100, 7-unit mesh", Floor::Mesh, 7, 100, true, true, TenSeconds * 3 / 2},
    };
    for (const PileCase& c : cases) Settle(c);
}

// The same pile on the terrain: a light box with a heavy cylinder leaning on
// it rocked with it on the box's edge for good: weighed for the solve only
// while a heavy body beside it touched it, the box moved the pair's centre of
// weight across the edge at each touch and back between (68 awake). A cone
// thrown clear rolls round its tip beside the pile, brushes it after the
// pile has gone to sleep and wakes it; it sleeps again within the half
// second after.
TEST_F(SleepTest, APileOfEveryShapeAndMassSleepsOnTheTerrain)
{
    Settle({"every shape, masses 0.1 to 100, terrain", Floor::Field, 0, 100, true, true,
            TenSeconds * 3 / 2 + TenSeconds / 20});
}

// A hundred boxes and hulls of masses 0.1 … 100, fifteen seconds on: light
// bodies under heavy ones kept sinking and being pushed out (64 awake). On a
// box floor and on hull tiles the pile crept on by hundredths a second, its
// columns of light under heavy rocking (75 and 71 awake).
TEST_F(SleepTest, APileOfMixedMassesSleeps)
{
    const PileCase cases[] = {
        {"masses 0.1 to 100, box floor", Floor::Box, 0, 100, false, true, TenSeconds * 3 / 2},
        {"masses 0.1 to 100, hull tiles", Floor::Box, 0, 100, false, true, TenSeconds * 3 / 2, true},
    };
    for (const PileCase& c : cases) Settle(c);
}

// The same pile on the terrain, on its own: each of the three piles takes
// most of a test's time on a checked build.
TEST_F(SleepTest, APileOfMixedMassesSleepsOnTheTerrain)
{
    Settle({"masses 0.1 to 100, terrain", Floor::Field, 0, 100, false, true, TenSeconds * 3 / 2});
}

// A hundred shuffled bodies of every shape, of masses 0.5 … 20, let go into a
// bowl, fifteen seconds on: a cone thrown clear rocks round its tip on the
// bowl's wall beside the pile, its box over the pile's edge, touching none of
// it. Bullet's islands, joined where boxes overlap, kept the pile at rest
// awake with it (97 of 100 in each drop).
TEST_F(SleepTest, AShuffledPileInABowlSleepsBesideAConeRockingOnTheWall)
{
    const PileCase cases[] = {
        {"shuffled pile in a bowl, seed 8", Floor::Mesh, 0, 100, true, true, TenSeconds * 3 / 2, false, 8},
        {"shuffled pile in a bowl, seed 20", Floor::Mesh, 0, 100, true, true, TenSeconds * 3 / 2, false, 20},
    };
    for (const PileCase& c : cases) Settle(c);
}

// The same drop, other shuffles: cones lying on the bowl's wall at the
// pile's edge, leaning on bodies at rest, rocked round their tips at up to a
// unit a second and kept the pile awake (98 and 97 of 100): on a slope
// steeper than the pile's rolling resistance holds a ball on, a round body
// standing on one thing is let roll, and so were they.
TEST_F(SleepTest, AShuffledPileInABowlSleepsWithConesLyingOnItsEdge)
{
    const PileCase cases[] = {
        {"shuffled pile in a bowl, seed 9", Floor::Mesh, 0, 100, true, true, TenSeconds * 3 / 2, false, 9},
        {"shuffled pile in a bowl, seed 17", Floor::Mesh, 0, 100, true, true, TenSeconds * 3 / 2, false, 17},
        {"shuffled pile in a bowl, seed 21", Floor::Mesh, 0, 100, true, true, TenSeconds * 3 / 2, false, 21},
    };
    for (const PileCase& c : cases) Settle(c);
}

// The shuffled pile let go onto a floor: asleep within eight seconds, then
// met by a ball or a capsule that rolled clear of it and rolls on alone at a
// quarter of a unit a second, a second or so before the fifteen are up. The
// roller stops against the pile and nothing in the pile moves, but the pile
// had been made to serve the whole sleep interval again from the touch,
// every body of it (70 and 74 of 100 awake).
TEST_F(SleepTest, AShuffledPileMetByALoneRollerSleepsAgainAtOnce)
{
    const PileCase cases[] = {
        {"shuffled pile on a hull floor, seed 1", Floor::Hull, 0, 100, true, true, TenSeconds * 3 / 2, false, 0, 1},
        {"shuffled pile on a 7-unit mesh, seed 11", Floor::Mesh, 7, 100, true, true, TenSeconds * 3 / 2, false, 0, 11},
    };
    for (const PileCase& c : cases) Settle(c);
}

// Other shuffles, on a test of their own (each drop takes most of a minute
// on a checked build): a body rolling or rocking at 0.15 to 0.54 units a
// second stops against the pile a second or two before the fifteen are up
// (on the hull floor knocking a pile body 0.04 on). Still, it kept the pile
// awake until its own sleep interval was over (61 and 69 of 100).
TEST_F(SleepTest, AShuffledPileSleepsWithTheRollerThatStoppedAgainstIt)
{
    const PileCase cases[] = {
        {"shuffled pile on a hull floor, seed 35", Floor::Hull, 0, 100, true, true, TenSeconds * 3 / 2, false, 0, 35},
        {"shuffled pile on a box floor, seed 24", Floor::Box, 0, 100, true, true, TenSeconds * 3 / 2, false, 0, 24},
    };
    for (const PileCase& c : cases) Settle(c);
}

// The shuffled pile let go onto the terrain: a cone lying on a pile body's
// level top rolls round its tip, circling at half a unit a second. Judged a
// round body rolling on over level ground, it was let roll free, slowed by
// under one per cent a second, and kept the pile awake (59 of 100 at 15 s
// and at 40 s).
TEST_F(SleepTest, AShuffledPileSleepsUnderAConeRollingRoundItsTipOnIt)
{
    Settle({"shuffled pile on the terrain, seed 6", Floor::Field, 0, 100, true, true, TenSeconds * 3 / 2, false, 0, 6});
}

// Two balls or two capsules touching side by side across a box floor tilted
// 1.5° to 5°, of mass 0.5 to 50, let go just above it: nothing holds them
// back (neither leans on the other down the slope), so each rolls down as a
// lone one let go beside them does, a ball at 5/7 g sin a. Taken for a pile
// leaning on a still neighbour, each pair was held by its rolling
// resistance and lay still (a lone ball rolls 2.1 units in three seconds on
// 1.5°).
TEST_F(SleepTest, RoundBodiesSideBySideOnASlopeRollDownAsALoneOneDoes)
{
    struct Case
    {
        bool capsule;
        float mass;
        float angle;
    };
    const Case cases[] = {{false, 0.5f, 1.5f}, {false, 5, 1.5f}, {false, 50, 1.5f}, {true, 50, 1.5f},
                          {false, 1, 3}, {true, 1, 3}, {false, 1, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.capsule ? "capsules" : "balls") << " of mass " << c.mass << " on "
                                        << c.angle << " degrees");
        const Ramp ramp = TiltedRamp(c.angle);
        std::vector<Pivot*> round;
        std::vector<Vec3> starts;
        // The pair, and a lone one far beside it.
        for (float side : {-1.0f, 1.0f, 12.0f})
        {
            Shape* shape = c.capsule ? Shape::Capsule(0, 0, 0, 0, 0, 0, 1, 2, 1) : Shape::Sphere();
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            // A capsule lies across the slope, its ends touching.
            if (c.capsule) body->SetRotation(90, 0, 0);
            const Vec3 at = ramp.up * 1.0f + Vec3(0, 0, side * (c.capsule ? 1.0f : 0.5f));
            body->SetPosition(at.x, at.y, at.z);
            body->SetMass(c.mass);
            body->SetCollisionType(Collision::Prop);
            round.push_back(body);
            starts.push_back(at);
        }
        world->Update();
        Steps(180);
        const float lone = (round[2]->GetPosition(true) - starts[2]).Dot(ramp.down);
        // From rest on the slope (semi-implicit steps: n (n + 1) / 2 steps of
        // a dt²); a capsule rolls a little slower than a ball.
        const float a = 25.0f * std::sin(Math::Radians(c.angle)) * 5.0f / 7.0f;
        EXPECT_GT(lone, (c.capsule ? 0.9f : 0.95f) * a * (180.0f * 181.0f / 2.0f) / 3600.0f);
        for (size_t i = 0; i < 2; ++i)
        {
            const Vec3 gone = round[i]->GetPosition(true) - starts[i];
            EXPECT_NEAR(gone.Dot(ramp.down), lone, 0.02f * lone) << "body " << i;
            EXPECT_LT(std::fabs(gone.z), 0.05f) << "body " << i;
        }
    }
}

// A cone let go lying on its side onto a slab of mass 5 that rests on a ramp:
// a pile of two. The cone rolls round its tip, to and fro across the slope.
// The pile's rolling resistance let it roll on any slope steeper than it
// would hold a ball on, as it lets a ball roll down one, and the cone rocked
// on for good and kept the slab awake (0.25 and 1.28 units a second after
// fifteen seconds on 8 and 15 degrees; on 22 it walked off the slab and
// went down the ramp). A cone never rolls away: its tip stays put.
TEST_F(SleepTest, AConeLyingOnAPileBodyOnASlopeComesToRestAndSleeps)
{
    for (float angle : {8.0f, 15.0f, 22.0f})
    {
        SCOPED_TRACE(testing::Message() << "ramp of " << angle << " degrees");
        const Ramp ramp = TiltedRamp(angle);
        bodies.clear();
        Pivot* slab = Pivot::Create();
        Shape* plate = Shape::Box(0, 0, 0, 0, 0, 0, 4, 0.5f, 4);
        slab->SetShape(plate);
        plate->Release();
        const Vec3 under = ramp.up * 0.75f;
        slab->SetPosition(under.x, under.y, under.z);
        slab->SetRotation(0, 0, angle);
        slab->SetMass(5);
        slab->SetCollisionType(Collision::Prop);
        bodies.push_back(slab);
        Pivot* cone = PileBody(3);
        const Vec3 at = ramp.up * 1.6f;
        cone->SetPosition(at.x, at.y, at.z);
        cone->SetRotation(90, 30, angle);
        cone->SetMass(1);
        cone->SetCollisionType(Collision::Prop);
        bodies.push_back(cone);
        world->Update();
        Steps(TenSeconds * 3 / 2);
        EXPECT_EQ(Awake(), 0) << "the cone at " << cone->GetVelocity(true).Length() << " units a second";
        // It lies on the slab still.
        EXPECT_LT((cone->GetPosition(true) - slab->GetPosition(true)).Length(), 2.0f);
    }
}
