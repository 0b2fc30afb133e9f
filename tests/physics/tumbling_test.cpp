// A body spinning free in empty space keeps its angular momentum while it
// tumbles: a box spun about its middle axis flips over and back (the tennis
// racket's turn) as the textbook has it, with neither its momentum nor its
// energy lost at each flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
}

// A 1 × 2 × 3 box spun at 3 or 6 radians a second about any of its axes (the
// middle one a little off, so that it tumbles) for ten seconds without
// gravity. Bullet's implicit step of the turning term lost 2.3 % of the
// spin and 4.6 % of the energy at each flip about the middle axis, and at 6
// radians a second 8.8 % of the momentum in ten seconds.
TEST_F(TumblingTest, AFreeBodyKeepsItsAngularMomentumWhileItTumbles)
{
    struct Case
    {
        Vec3 omega;
        bool tumbles;
    };
    const Case cases[] = {{Vec3(0.01f, 3, 0.01f), true},
                          {Vec3(0.01f, 6, 0.01f), true},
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
        btVector3 start;
        btScalar energy0;
        Spin(box, start, energy0);
        float worst = 0, worstenergy = 0, turned = 0, lowest = 1;
        for (int step = 0; step < 600; ++step)
        {
            Steps(1);
            btVector3 momentum;
            btScalar energy;
            Spin(box, momentum, energy);
            worst = std::max(worst, float(std::fabs(momentum.length() / start.length() - 1)));
            turned = std::max(turned, float(momentum.angle(start)));
            worstenergy = std::max(worstenergy, float(std::fabs(energy / energy0 - 1)));
            const Mat4 m = box->GetMatrix(true);
            const int axis = c.omega.y > 1 ? 1 : c.omega.x > 1 ? 0 : 2;
            lowest = std::min(lowest, Vec3(m[axis].x, m[axis].y, m[axis].z).Normalize().Dot(c.omega.Normalize()));
        }
        EXPECT_LT(worst, 0.01f);
        EXPECT_LT(worstenergy, 0.01f);
        // The implicit step turns the momentum a little in the world.
        EXPECT_LT(turned, 0.05f);
        if (c.tumbles)
            EXPECT_LT(lowest, -0.9f);
        else
            EXPECT_GT(lowest, 0.99f);
    }
}
