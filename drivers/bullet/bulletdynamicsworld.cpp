#include "drivers/bullet/bulletdynamicsworld.h"

#include <LinearMath/btTransformUtil.h>

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // A body is at rest while its speed (units a second) and its turn
        // (radians a second) stay under these. Held through the sleep interval
        // they also bound its acceleration: anything that speeds up by more
        // than a few hundredths a second squared leaves the bounds before the
        // interval is over.
        constexpr btScalar RestSpeed = 0.05f;
        constexpr btScalar RestTurn = 0.05f;
        // The speeds are those of the body's place, averaged over about a
        // quarter of a second: the solver's velocities of a resting pile
        // swing by tenths from step to step while the bodies stay put.
        constexpr btScalar Smoothing = 0.25f;

        // Ten iterations leave a tower of ten boxes under gravity unsolved:
        // the error left over each step rocks it and walks it sideways until
        // it falls, and a rocking tower never comes to rest. Thirty settle it
        // within a second of landing.
        constexpr int SolverIterations = 30;

        bool Below(const btVector3& v, btScalar bound) { return v.length2() < bound * bound; }

        // A contact keeps the point where it first touched while friction
        // holds it, so that static friction pulls a body back to where it
        // stands instead of letting the solver's error creep it along.
        void Anchor(btRigidBody* body)
        {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_HAS_FRICTION_ANCHOR);
        }
    }

    BulletDynamicsWorld::BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                             btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
    {
        getSolverInfo().m_numIterations = SolverIterations;
    }

    void BulletDynamicsWorld::addRigidBody(btRigidBody* body)
    {
        Anchor(body);
        btDiscreteDynamicsWorld::addRigidBody(body);
    }

    void BulletDynamicsWorld::addRigidBody(btRigidBody* body, int group, int mask)
    {
        Anchor(body);
        btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    }

    void BulletDynamicsWorld::removeRigidBody(btRigidBody* body)
    {
        motions.erase(body);
        btDiscreteDynamicsWorld::removeRigidBody(body);
    }

    void BulletDynamicsWorld::AddVehicle(btActionInterface* vehicle)
    {
        if (std::find(vehicles.begin(), vehicles.end(), vehicle) == vehicles.end()) vehicles.push_back(vehicle);
    }

    void BulletDynamicsWorld::RemoveVehicle(btActionInterface* vehicle)
    {
        vehicles.erase(std::remove(vehicles.begin(), vehicles.end(), vehicle), vehicles.end());
    }

    void BulletDynamicsWorld::internalSingleStepSimulation(btScalar seconds)
    {
        for (btActionInterface* vehicle : vehicles) vehicle->updateAction(this, seconds);
        btDiscreteDynamicsWorld::internalSingleStepSimulation(seconds);
    }

    bool BulletDynamicsWorld::AtRest(const btRigidBody* body, btScalar seconds)
    {
        const btTransform& place = body->getWorldTransform();
        auto found = motions.find(body);
        if (found == motions.end())
        {
            motions.emplace(body, Motion{place, body->getLinearVelocity(), body->getAngularVelocity()});
            return false;
        }
        Motion& motion = found->second;
        if (seconds > 0)
        {
            btVector3 linear, angular;
            btTransformUtil::calculateVelocity(motion.place, place, seconds, linear, angular);
            const btScalar share = std::min(btScalar(1), seconds / Smoothing);
            motion.linear += (linear - motion.linear) * share;
            motion.angular += (angular - motion.angular) * share;
        }
        motion.place = place;
        return Below(motion.linear, RestSpeed) && Below(motion.angular, RestTurn);
    }

    // Bullet's own pass with the rest test in place of its speed test: a body
    // at rest for the sleep interval wants to sleep, and the islands whose
    // bodies all want to sleep go to sleep together.
    void BulletDynamicsWorld::updateActivationState(btScalar seconds)
    {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body == nullptr || body->getActivationState() == DISABLE_DEACTIVATION) continue;
            if (body->getActivationState() != ISLAND_SLEEPING)
            {
                if (AtRest(body, seconds))
                    body->setDeactivationTime(body->getDeactivationTime() + seconds);
                else
                {
                    body->setDeactivationTime(0);
                    body->setActivationState(ACTIVE_TAG);
                }
            }
            if (!body->wantsSleeping())
            {
                body->setActivationState(ACTIVE_TAG);
                continue;
            }
            if (body->isStaticOrKinematicObject())
            {
                body->setActivationState(ISLAND_SLEEPING);
                continue;
            }
            if (body->getActivationState() == ACTIVE_TAG) body->setActivationState(WANTS_DEACTIVATION);
            if (body->getActivationState() == ISLAND_SLEEPING)
            {
                body->setAngularVelocity(btVector3(0, 0, 0));
                body->setLinearVelocity(btVector3(0, 0, 0));
            }
        }
    }
}
