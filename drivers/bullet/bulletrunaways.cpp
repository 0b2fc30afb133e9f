/*
 * Keeps one physics step free of velocities and places that are too large or not finite. Begin
 * notes each awake dynamic body with its place, and Solved and End then look only at those noted
 * bodies, so the three run in that order within a step. Velocities are tested at each stage,
 * places only at the end. The notes hold plain body pointers and last until End clears them.
 */
#include "drivers/bullet/bulletrunaways.h"

#include <algorithm>
#include <cmath>

#include "scene/physicsnumbers.h"

namespace Orvane
{
    namespace
    {
        bool Finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

        bool Finite(const btTransform& t)
        {
            const btMatrix3x3& basis = t.getBasis();
            return Finite(t.getOrigin()) && Finite(basis[0]) && Finite(basis[1]) && Finite(basis[2]);
        }
    }

    bool BulletRunaways::Sane(const btVector3& velocity)
    {
        // A NaN or infinite part, or squares that overflow, make the sum NaN
        // or infinite, and both fail the comparison.
        const btScalar most = PhysicsNumbers::MaxSpeed;
        return velocity.length2() <= most * most;
    }

    void BulletRunaways::Begin(const btAlignedObjectArray<btRigidBody*>& bodies, btScalar seconds)
    {
        starts.clear();
        for (int i = 0; i < bodies.size(); ++i)
        {
            btRigidBody* body = bodies[i];
            if (body == nullptr || body->isStaticOrKinematicObject() || !body->isActive()) continue;
            // Noted before the tests below, so a body stopped here is still checked by Solved and
            // End.
            starts.push_back(Start{body, body->getWorldTransform()});
            const btVector3& linear = body->getLinearVelocity();
            const btVector3& angular = body->getAngularVelocity();
            if (!Sane(linear) || !Sane(angular))
            {
                Stop(body);
                continue;
            }
            // What the solver will add for the forces (gravity among them).
            const btVector3 pushed = linear + body->getTotalForce() * body->getInvMass() * seconds;
            const btVector3 turned = angular + body->getInvInertiaTensorWorld() * body->getTotalTorque() * seconds;
            // A force of 600 on a mass of 2 over 1/60 s adds 600 * 0.5 / 60 = 5. If either sum
            // fails, force and torque both go, but the velocity stays.
            if (!Sane(pushed) || !Sane(turned)) body->clearForces();
        }
    }

    void BulletRunaways::Solved()
    {
        for (const Start& start : starts)
            if (!Sane(start.body->getLinearVelocity()) || !Sane(start.body->getAngularVelocity())) Stop(start.body);
    }

    void BulletRunaways::End()
    {
        for (const Start& start : starts)
        {
            btRigidBody* body = start.body;
            if (!Finite(body->getWorldTransform()) || !Sane(body->getLinearVelocity()) ||
                !Sane(body->getAngularVelocity()))
                Restore(start);
        }
        starts.clear();
    }

    // Must come before the body is deleted, since Solved and End follow the noted pointers.
    void BulletRunaways::Forget(const btRigidBody* body)
    {
        starts.erase(std::remove_if(starts.begin(), starts.end(), [body](const Start& s) { return s.body == body; }),
                     starts.end());
    }

    void BulletRunaways::Stop(btRigidBody* body)
    {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->clearForces();
    }

    void BulletRunaways::Restore(const Start& start)
    {
        btRigidBody* body = start.body;
        Stop(body);
        body->setWorldTransform(start.place);
        // Bullet works out the transform it hands to motion states from the interpolation values,
        // so a bad number left there would still show.
        body->setInterpolationWorldTransform(start.place);
        body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
        body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    }
}
