// A body spinning free in empty space keeps its angular momentum while it
// tumbles: a box spun about its middle axis flips over and back (the tennis
// racket's turn) as the textbook has it, with neither its momentum nor its
// energy lost at each flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drivers/bullet/bulletbody.h"
#include "physics/collision.h"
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
