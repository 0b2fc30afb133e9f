// A body spinning free in empty space keeps its angular momentum while it
// tumbles: a box spun about its middle axis flips over and back (the tennis
// racket's turn) as the textbook has it, with neither its momentum nor its
// energy lost at each flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drivers/bullet/bulletbody.h"
#include "math/transform.h"
#include "physics/collision.h"
#include "physics/joint.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class TumblingTest : public PhysicsTest
    {
    protected:
        void Fresh()
        {
            world->Release();
            world = World::Create();
        }

        // The body's angular momentum and its energy of turning, as the
        // library holds its inertia.
        static void Spin(Entity* entity, btVector3& momentum, btScalar& energy)
        {
            btRigidBody* body = static_cast<BulletBody*>(entity->body)->GetRigidBody();
            const btMatrix3x3& turn = body->getWorldTransform().getBasis();
            const btVector3 w = body->getAngularVelocity();
            const btVector3 local = turn.transpose() * w;
            momentum = turn * (body->getLocalInertia() * local);
            energy = momentum.dot(w) / 2;
        }
    };

    // The textbook's tumbling: the momentum in the body's own frame turns as
    // dL/dt = L × I⁻¹ L, stepped finely in doubles. The times (seconds) at
    // which its part along the axis changes sign, the body's axis then
    // crossing the plane square to the momentum: the flips.
    std::vector<double> TextbookFlips(const btVector3& momentum, const btVector3& inertia, int axis, double seconds)
    {
        double l[3] = {momentum.x(), momentum.y(), momentum.z()};
        const double inverse[3] = {1.0 / inertia.x(), 1.0 / inertia.y(), 1.0 / inertia.z()};
        const auto rate = [&](const double* at, double* out) {
            const double w[3] = {at[0] * inverse[0], at[1] * inverse[1], at[2] * inverse[2]};
            out[0] = at[1] * w[2] - at[2] * w[1];
            out[1] = at[2] * w[0] - at[0] * w[2];
            out[2] = at[0] * w[1] - at[1] * w[0];
        };
        std::vector<double> flips;
        const double h = 1e-4;
        const int count = int(seconds / h + 0.5);
        for (int n = 0; n < count; ++n)
        {
            double k1[3], k2[3], k3[3], k4[3], t[3];
            rate(l, k1);
            for (int i = 0; i < 3; ++i) t[i] = l[i] + k1[i] * h / 2;
            rate(t, k2);
            for (int i = 0; i < 3; ++i) t[i] = l[i] + k2[i] * h / 2;
            rate(t, k3);
            for (int i = 0; i < 3; ++i) t[i] = l[i] + k3[i] * h;
            rate(t, k4);
            const double before = l[axis];
            for (int i = 0; i < 3; ++i) l[i] += (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) * h / 6;
            if ((before < 0) != (l[axis] < 0)) flips.push_back((n + 1) * h);
        }
        return flips;
    }
}

// A 1 × 2 × 3 box spun at 3 or 6 radians a second about any of its axes (the
// middle one a little off, so that it tumbles) for ten seconds without
// gravity: its angular momentum stays put in the world, its energy is kept,
// and about the middle axis it flips when the textbook has it flip. Bullet's
// implicit step of the turning term lost 2.3 % of the spin and 4.6 % of the
// energy at each flip about the middle axis, and at 6 radians a second 8.8 %
// of the momentum in ten seconds; with the size of the momentum held through
// the solve, its direction still swung 0.016 and 0.038 radians.
TEST_F(TumblingTest, AFreeBodyKeepsItsAngularMomentumWhileItTumbles)
{
    struct Case
    {
        Vec3 omega;
        bool tumbles;
    };
    const Case cases[] = {{Vec3(0.06f, 3, 0), true},
                          {Vec3(0.12f, 6, 0), true},
                          {Vec3(6, 0.01f, 0.01f), false},
                          {Vec3(0.01f, 0.01f, 6), false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "spun at " << c.omega.x << ", " << c.omega.y << ", " << c.omega.z);
        Fresh();
        Pivot* box = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 1, 2, 3);
        box->SetShape(shape);
        shape->Release();
        box->SetMass(1);
        box->SetCollisionType(Collision::Prop);
        box->SetGravityMode(false);
        box->SetOmega(c.omega);
        Steps(1);
        btRigidBody* body = static_cast<BulletBody*>(box->body)->GetRigidBody();
        btVector3 start;
        btScalar energy0;
        Spin(box, start, energy0);
        const int axis = c.omega.y > 1 ? 1 : c.omega.x > 1 ? 0 : 2;
        const btVector3 local = body->getWorldTransform().getBasis().transpose() * start;
        const std::vector<double> textbook = TextbookFlips(local, body->getLocalInertia(), axis, 10.0);
        const btVector3 along = start.normalized();
        std::vector<double> flips;
        float worst = 0, worstenergy = 0, lowest = 1;
        float before = local[axis];
        // Three steps a call (the frames of 17, 17 and 16 ms).
        for (int step = 3; step <= 600; step += 3)
        {
            Steps(3);
            btVector3 momentum;
            btScalar energy;
            Spin(box, momentum, energy);
            worst = std::max(worst, float((momentum - start).length() / start.length()));
            worstenergy = std::max(worstenergy, float(std::fabs(energy / energy0 - 1)));
            const Mat4 m = box->GetMatrix(true);
            const float facing =
                Vec3(m[axis].x, m[axis].y, m[axis].z).Normalize().Dot(Vec3(along.x(), along.y(), along.z()));
            lowest = std::min(lowest, facing);
            if ((before < 0) != (facing < 0)) flips.push_back(step / 60.0);
            before = facing;
        }
        EXPECT_LT(worst, 0.01f);
        EXPECT_LT(worstenergy, 0.01f);
        if (c.tumbles)
            EXPECT_LT(lowest, -0.9f);
        else
            EXPECT_GT(lowest, 0.99f);
        // Sampled every 3 steps (0.05 s).
        EXPECT_EQ(flips.size(), textbook.size());
        for (size_t i = 0; i < std::min(flips.size(), textbook.size()); ++i)
            EXPECT_NEAR(flips[i], textbook[i], 0.1) << "flip " << i;
    }
}

namespace
{
    // What stands beside the tumbling body: its broadphase box overlaps the
    // body's as it turns, and nothing of it ever touches the body.
    enum class Beside
    {
        Nothing,
        StaticBall,
        RestingBox
    };

    struct FreeCase
    {
        const char* name;
        Vec3 size;           // of the box
        bool explicitinertia;
        Vec3 inertia;        // per unit mass, when explicit
        Vec3 omega;
        Beside beside;
        int steps;
        bool symmetric;      // a symmetric top: |w| is kept as well
        Vec3 turn{};         // pitch, yaw, roll in degrees, before the spin
    };
}

// A body touching nothing, whatever its inertia and whatever stands near it,
// keeps its angular momentum and its energy. Handed to Bullet's step for no
// more than a neighbour's box overlapping its own, a tumbling 1 x 2 x 3 box
// lost a third of its momentum in ten seconds beside a static ball and a
// fifth beside a resting box, and one spun at 212 radians a second was flung
// to thousands; symmetric tops of inertia (k, 1, k) spun about their easy
// axis (a torque-free top keeps |w|) stopped dead at k = 1e12; an inertia no
// body has, (1, 1, 1e4), ran away to 30,000 radians a second, and is carried
// as the nearest one a body has, (1, 1, 2). Turned, a top's float turn of
// length 1 only to 1e-7 set the momentum read through it and the energy
// kept apart, and a top of (1e12, 1, 1e12) spun at (1, 1, 1) ran to 17,000.
TEST_F(TumblingTest, AFreeBodyNearOthersKeepsItsMomentumAtEveryInertiaItTakes)
{
    const FreeCase cases[] = {
        {"tumbling alone", Vec3(1, 2, 3), false, Vec3(), Vec3(0.12f, 6, 0), Beside::Nothing, 600, false},
        {"tumbling beside a static ball", Vec3(1, 2, 3), false, Vec3(), Vec3(0.12f, 6, 0), Beside::StaticBall, 600,
         false},
        {"tumbling beside a resting box", Vec3(1, 2, 3), false, Vec3(), Vec3(0.12f, 6, 0), Beside::RestingBox, 600,
         false},
        {"212 rad/s beside a resting box", Vec3(1, 2, 3), false, Vec3(), Vec3(0.5f, 212, 0.3f), Beside::RestingBox, 60,
         false},
        {"top k 1e4", Vec3(1, 1, 1), true, Vec3(1e4f, 1, 1e4f), Vec3(0.01f, 13.96f, 0), Beside::Nothing, 60, true},
        {"top k 1e6", Vec3(1, 1, 1), true, Vec3(1e6f, 1, 1e6f), Vec3(0.01f, 13.96f, 0), Beside::RestingBox, 60, true},
        {"top k 1e12", Vec3(1, 1, 1), true, Vec3(1e12f, 1, 1e12f), Vec3(0.01f, 13.96f, 0), Beside::Nothing, 60, true},
        {"top k 1e12 beside a ball", Vec3(1, 1, 1), true, Vec3(1e12f, 1, 1e12f), Vec3(0.3f, 13.96f, 0.2f),
         Beside::StaticBall, 60, true},
        {"inertia (1, 1, 1e4)", Vec3(1, 1, 1), true, Vec3(1, 1, 1e4f), Vec3(1, 2, 3), Beside::Nothing, 600, false},
        {"top k 1e12 turned", Vec3(1, 1, 1), true, Vec3(1e12f, 1, 1e12f), Vec3(1, 1, 1), Beside::Nothing, 60, true,
         Vec3(10, 20, 30)},
        {"top (1e-6, 1e6, 1e6) turned", Vec3(1, 1, 1), true, Vec3(1e-6f, 1e6f, 1e6f), Vec3(1, 1, 1), Beside::Nothing,
         60, true, Vec3(10, 20, 30)},
    };
    for (const FreeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fresh();
        world->SetGravity(0, 0, 0);
        Pivot* box = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, c.size.x, c.size.y, c.size.z);
        box->SetShape(shape);
        shape->Release();
        box->SetPosition(0, 5, 0);
        box->SetCollisionType(Collision::Prop);
        if (c.explicitinertia)
            box->SetMass(1, 0, 0, 0, c.inertia.x, c.inertia.y, c.inertia.z);
        else
            box->SetMass(1);
        box->SetRotation(c.turn.x, c.turn.y, c.turn.z);
        // Out of reach of the box's farthest corner (1.87 from its centre)
        // in every turn, inside its broadphase box in many.
        Pivot* neighbour = nullptr;
        if (c.beside == Beside::StaticBall)
        {
            neighbour = Pivot::Create();
            Shape* ball = Shape::Sphere();
            neighbour->SetShape(ball);
            ball->Release();
            neighbour->SetPosition(1.9f, 6.9f, 0);
            neighbour->SetCollisionType(Collision::Scene);
        }
        else if (c.beside == Beside::RestingBox)
            neighbour = MakeUnitBox(2, 7, 0, 1);
        box->SetOmega(c.omega);
        Steps(1);
        btVector3 start;
        btScalar energy0;
        Spin(box, start, energy0);
        const float omega0 = box->GetOmega().Length();
        float worst = 0, worstenergy = 0, worstomega = 0;
        for (int step = 0; step < c.steps; ++step)
        {
            Steps(1);
            btVector3 momentum;
            btScalar energy;
            Spin(box, momentum, energy);
            worst = std::max(worst, float((momentum - start).length() / start.length()));
            worstenergy = std::max(worstenergy, float(std::fabs(energy / energy0 - 1)));
            worstomega = std::max(worstomega, std::fabs(box->GetOmega().Length() / omega0 - 1));
        }
        EXPECT_LT(worst, 0.01f);
        EXPECT_LT(worstenergy, 0.01f);
        if (c.symmetric)
        {
            EXPECT_LT(worstomega, 0.001f) << "spins at " << box->GetOmega().Length();
        }
        if (neighbour != nullptr)
        {
            EXPECT_LT((neighbour->GetPosition(true) - (c.beside == Beside::StaticBall ? Vec3(1.9f, 6.9f, 0)
                                                                                     : Vec3(2, 7, 0)))
                          .Length(),
                      1e-4f);
            EXPECT_LT(neighbour->GetOmega().Length(), 1e-4f);
        }
        EXPECT_LT((box->GetPosition(true) - Vec3(0, 5, 0)).Length(), 1e-4f);
    }
}

// A shapeless body, given an inertia tiny on one axis (and vast on another,
// held by a joint), let go, turned and spun, turns as the nearest body there
// is: a thin rod, keeping its angular momentum, its energy and (its two
// other axes equal) |w|. Its free turn stays a number of substeps (one of
// the inertia's turns was 2.4e28 radians a step, past what an int holds);
// and where its tiny axis was carried as given, the rounding of its turn
// read over that axis's inertia was a spin of 1e30 radians a second (1e12
// at 1e-20), and the body was stopped dead in its first free step.
TEST_F(TumblingTest, AFreeBodyOfAnInertiaNoBodyHasTurnsAsTheNearestOneABodyHas)
{
    struct RodCase
    {
        Vec3 inertia;
        bool jointed;    // held by a ball joint until let go
    };
    const RodCase cases[] = {{Vec3(1e-38f, 1, 1e19f), true},
                             {Vec3(1e-38f, 1, 1), false},
                             {Vec3(1e-20f, 1, 1), false},
                             {Vec3(1e-6f, 1, 1), false}};
    for (const RodCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "inertia " << c.inertia.x << ", " << c.inertia.y << ", " << c.inertia.z
                                        << (c.jointed ? ", jointed" : ""));
        Fresh();
        world->SetGravity(0, 0, 0);
        Pivot* box = Pivot::Create();
        box->SetPosition(0, 5, 0);
        Joint* joint = c.jointed ? Joint::Ball(0, 6, 0, box) : nullptr;
        if (c.jointed)
        {
            ASSERT_NE(joint, nullptr);
        }
        box->SetMass(1, 0, 0, 0, c.inertia.x, c.inertia.y, c.inertia.z);
        Steps(2);
        if (joint != nullptr) joint->Release();
        box->Turn(10, 20, 30);
        box->SetOmega(1, 1, 1);
        btVector3 start;
        btScalar energy0;
        Spin(box, start, energy0);
        const float omega0 = box->GetOmega().Length();
        float worst = 0, worstenergy = 0, worstomega = 0;
        for (int step = 0; step < 60; ++step)
        {
            Steps(1);
            btVector3 momentum;
            btScalar energy;
            Spin(box, momentum, energy);
            worst = std::max(worst, float((momentum - start).length() / start.length()));
            worstenergy = std::max(worstenergy, float(std::fabs(energy / energy0 - 1)));
            worstomega = std::max(worstomega, std::fabs(box->GetOmega().Length() / omega0 - 1));
        }
        EXPECT_LT(worst, 0.01f);
        EXPECT_LT(worstenergy, 0.01f);
        // A symmetric top keeps |w| as well.
        EXPECT_LT(worstomega, 0.01f) << "spins at " << box->GetOmega().Length();
        const Vec3 omega = box->GetOmega();
        EXPECT_TRUE(std::isfinite(omega.x) && std::isfinite(omega.y) && std::isfinite(omega.z));
        EXPECT_GT(omega.Length(), 0.5f);
        const Mat4 m = box->GetMatrix(true);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m[i][j]));
        EXPECT_LE(omega.Length(), 1e5f);
    }
}

// A torque-free body spinning about a principal axis keeps that spin: its
// axis stays put in the world and its angular velocity with it, whatever
// the body's turn and its scale. Its turn's rounding, taken as a drift of
// its energy to be undone, nudged a cube or a 1 × 3 × 0.5 box pitched 90°
// by up to a tenth of a radian off its axis every few steps: the cube
// turned 1.07 radians in a second at 1 rad/s, and the box, spun about its
// hardest axis, was knocked into a wobble 0.12 rad/s across its spin.
TEST_F(TumblingTest, AFreeBodySpinningAboutAPrincipalAxisKeepsIt)
{
    struct AxisCase
    {
        const char* name;
        Vec3 size;
        Vec3 scale;
        Vec3 turn;    // pitch, yaw, roll in degrees
        Vec3 axis;    // in the body's own space, a principal one
    };
    const AxisCase cases[] = {
        {"cube, pitch 90", Vec3(1, 1, 1), Vec3(2, 2, 2), Vec3(90, 0, 0), Vec3(0, 0, -1)},
        {"cube, any turn", Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(31, -127, 64), Vec3(0.6f, 0, 0.8f)},
        {"flat box, hardest axis", Vec3(1, 1, 1), Vec3(1, 3, 0.5f), Vec3(90, 0, 0), Vec3(0, 0, -1)},
    };
    for (const AxisCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fresh();
        world->SetGravity(0, 0, 0);
        Pivot* box = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, c.size.x, c.size.y, c.size.z);
        box->SetShape(shape);
        shape->Release();
        box->SetPosition(0, 5, 0);
        box->SetMass(1);
        box->SetScale(c.scale.x, c.scale.y, c.scale.z);
        box->SetRotation(c.turn.x, c.turn.y, c.turn.z);
        box->SetOmega(c.axis, false);
        const Vec3 omega = box->GetOmega(true);
        const Vec3 along = Transform::Vector(c.axis, box, nullptr).Normalize();
        Steps(60);
        const Vec3 omegaend = box->GetOmega(true);
        const Vec3 alongend = Transform::Vector(c.axis, box, nullptr).Normalize();
        EXPECT_LT((omegaend - omega).Length(), 1e-4f) << "spins at " << omegaend.x << ", " << omegaend.y << ", "
                                                      << omegaend.z;
        EXPECT_LT((alongend - along).Length(), 1e-4f) << "its axis moved";
        box->Release();
    }
}

// A torque held on a free body for a second, without gravity, spins it up
// to the torque over its inertia about its centre of mass, the solid's own
// as the textbook has it: a unit box 1/6, a ball of radius 0.5 1/10, a
// cylinder of radius 0.5 and height 1 1/8 about its axis and 7/48 across
// it, and a cone of that size 3/40 about either (3/10 m r² along, 3/20 m r²
// + 3/80 m h² across, about the point a quarter of its height over its
// base). The cone took the inertia of the box round it, 0.19 each way, and
// spun up to 0.83 radians a second where the textbook has 2.09.
TEST_F(TumblingTest, AFreeBodyHeldToATorqueSpinsUpAsItsSolidsInertiaLetsIt)
{
    struct SolidCase
    {
        const char* name;
        Shape* shape;
        float along;    // about the vertical axis (a cylinder's or a cone's own)
        float across;   // about a level one through the centre of mass
    };
    const SolidCase cases[] = {
        {"box", Shape::Box(), 1.0f / 6.0f, 1.0f / 6.0f},
        {"ball", Shape::Sphere(), 0.1f, 0.1f},
        {"cylinder", Shape::Cylinder(), 0.125f, 7.0f / 48.0f},
        {"cone", Shape::Cone(), 0.075f, 0.075f},
    };
    // Held for 60 steps: one second. Given in degrees, the spin read in radians.
    const float torque = 9.0f;
    for (const SolidCase& c : cases)
        for (const bool upright : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (upright ? " about its axis" : " across it"));
            Fresh();
            world->SetGravity(0, 0, 0);
            Pivot* body = Pivot::Create();
            body->SetShape(c.shape);
            body->SetPosition(0, 5, 0);
            body->SetMass(1);
            for (int step = 0; step < 60; ++step)
            {
                if (upright)
                    body->AddTorque(0, torque, 0);
                else
                    body->AddTorque(torque, 0, 0);
                Steps(1);
            }
            const Vec3 omega = body->GetOmega(true);
            const float expected = torque * float(M_PI) / 180.0f / (upright ? c.along : c.across);
            EXPECT_NEAR(upright ? omega.y : omega.x, expected, 0.01f * expected);
            body->Release();
        }
    for (const SolidCase& c : cases) c.shape->Release();
}
