#include "drivers/bullet/bulletislands.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "drivers/bullet/contacts/bulletmotion.h"

namespace Orvane
{
    namespace
    {
        // A pair closes on a point within the step when its closing speed
        // covers the gap in this many steps: the solve turns the speeds it
        // starts from, and a point it meets must not be met one-sided.
        constexpr btScalar ClosingSteps = 2;

        // Asleep, or at rest through the sleep interval, or woken by Bullet's
        // island (a body it met woke it: it wants to sleep from the moment it
        // woke, and loses that once it moves) and still now. Made to serve
        // the interval again, a pile brushed by a lone ball rolling into it
        // stayed awake two seconds more, all of it, though none of it moved;
        // still now, as well as by its average: a body whose support was
        // struck away falls faster than the sleep speed within its first
        // step, before its average shows it.
        bool Resting(const btCollisionObject* body)
        {
            const int state = body->getActivationState();
            if (state == ISLAND_SLEEPING) return true;
            if (state != WANTS_DEACTIVATION) return false;
            if (body->getDeactivationTime() > gDeactivationTime) return true;
            const btRigidBody* rigid = btRigidBody::upcast(body);
            return rigid != nullptr && BulletMotion::AtRest(rigid, BulletMotion::Asleep);
        }

        // Counting its rest this long (seconds) before it may rest with
        // bodies at rest beside it: a body a script's force wakes each step
        // (a push its grip holds) counts one step at most, and stays awake
        // under the push; put to sleep with the row it pressed on, the row
        // slid off at 1.8-3.8 units/s.
        constexpr btScalar StoppedFor = btScalar(0.1);

        // Not yet through the sleep interval, but still now and at rest by
        // its average for StoppedFor. Beside bodies at rest it rests with
        // them, as one Bullet's island woke does: a lone roller that stopped
        // against a pile kept all of it awake until its own interval ran out
        // (60 of 100, 2.5 s after the last of it moved). Alone it serves the
        // interval: a body rolling away may roll on.
        bool Stopped(const btCollisionObject* body)
        {
            if (body->getActivationState() != ACTIVE_TAG || body->getDeactivationTime() <= StoppedFor)
                return false;
            const btRigidBody* rigid = btRigidBody::upcast(body);
            return rigid != nullptr && BulletMotion::AtRest(rigid, BulletMotion::Asleep);
        }

        btVector3 VelocityAt(const btCollisionObject* body, const btVector3& point)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            if (rigid == nullptr) return btVector3(0, 0, 0);
            return rigid->getVelocityInLocalPoint(point - rigid->getCenterOfMassPosition());
        }
    }

    bool BulletIslands::Meets(const btPersistentManifold* manifold, btScalar seconds)
    {
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            const btScalar gap = point.getDistance();
            // In, or pushed in the last solve (a stack's points asleep keep
            // the push that bore its weight).
            if (gap <= 0 || point.getAppliedImpulse() > 0) return true;
            // The normal points from the second body toward the first.
            const btScalar closing = -(VelocityAt(a, point.getPositionWorldOnA()) -
                                       VelocityAt(b, point.getPositionWorldOnB()))
                                          .dot(point.m_normalWorldOnB);
            if (closing * seconds * ClosingSteps >= gap) return true;
        }
        return false;
    }

    bool BulletIslands::Meets(btBroadphasePair& pair, btScalar seconds)
    {
        if (pair.m_algorithm == nullptr) return false;
        manifolds.resize(0);
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m)
            if (Meets(manifolds[m], seconds)) return true;
        return false;
    }

    void BulletIslands::updateActivationState(btCollisionWorld* world, btDispatcher*)
    {
        // Bullet's own numbering of the bodies that move (each its own
        // island to begin with; static and kinematic ones join none), then
        // its unions in its order, pair by pair, but for a sleeping body and
        // an awake one that do not meet.
        int index = 0;
        btCollisionObjectArray& objects = world->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
        {
            btCollisionObject* object = objects[i];
            if (!object->isStaticOrKinematicObject()) object->setIslandTag(index++);
            object->setCompanionId(-1);
            object->setHitFraction(btScalar(1.));
        }
        initUnionFind(index);
        const btScalar seconds = world->getDispatchInfo().m_timeStep;
        btOverlappingPairCache* cache = world->getPairCache();
        btBroadphasePair* pairs = cache->getOverlappingPairArrayPtr();
        for (int i = 0; i < cache->getNumOverlappingPairs(); ++i)
        {
            btBroadphasePair& pair = pairs[i];
            const btCollisionObject* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            const btCollisionObject* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            if (a == nullptr || b == nullptr || !a->mergesSimulationIslands() || !b->mergesSimulationIslands()) continue;
            const bool asleep0 = a->getActivationState() == ISLAND_SLEEPING;
            const bool asleep1 = b->getActivationState() == ISLAND_SLEEPING;
            if (asleep0 != asleep1 && !Meets(pair, seconds)) continue;
            getUnionFind().unite(a->getIslandTag(), b->getIslandTag());
        }
    }

    // Bullet gives gravity to the bodies awake when the step begins, and
    // wakes a sleeping body only in its solve, once the body's island holds
    // one awake (a body a script pushed, say): in that step the woken body
    // weighed nothing, pressed its ground with nothing and so had no grip
    // on it. A row of boxes asleep, its rear box pushed at 0.95 of the
    // row's grip, let the boxes before it slide off weightless at 0.23
    // units/s, and on the kinetic friction from then on the row reached
    // 17.8 units/s in 2 s. Such a body takes its gravity for the step as
    // the awake ones did (the same rule as Bullet's wake: an island with a
    // body active or never deactivated in it).
    void BulletIslands::storeIslandActivationState(btCollisionWorld* world)
    {
        btSimulationIslandManager::storeIslandActivationState(world);
        const btCollisionObjectArray& objects = world->getCollisionObjectArray();
        waking.assign(size_t(getUnionFind().getNumElements()), 0);
        for (int i = 0; i < objects.size(); ++i)
        {
            const btCollisionObject* object = objects[i];
            const int tag = object->getIslandTag();
            const int state = object->getActivationState();
            if (tag < 0 || size_t(tag) >= waking.size() || (state != ACTIVE_TAG && state != DISABLE_DEACTIVATION))
                continue;
            waking[size_t(tag)] = 1;
        }
        for (int i = 0; i < objects.size(); ++i)
        {
            btRigidBody* body = btRigidBody::upcast(objects[i]);
            if (body == nullptr || body->getActivationState() != ISLAND_SLEEPING) continue;
            const int tag = body->getIslandTag();
            if (tag >= 0 && size_t(tag) < waking.size() && waking[size_t(tag)] != 0) body->applyGravity();
        }
    }

    void BulletIslands::SleepTogether(btDynamicsWorld& world)
    {
        btCollisionObjectArray& objects = world.getCollisionObjectArray();
        const int count = objects.size();
        resting.reset(count);
        stirred.assign(size_t(count), 0);
        const btScalar seconds = world.getDispatchInfo().m_timeStep;
        // The pair's two bodies at rest (or stopped) join; one at rest is
        // stirred by one that moves and meets it.
        const auto join = [this](const btCollisionObject* a, const btCollisionObject* b, const auto& meet) {
            if (!a->mergesSimulationIslands() || !b->mergesSimulationIslands()) return;
            const bool resta = Resting(a) || Stopped(a), restb = Resting(b) || Stopped(b);
            if (resta && restb)
                resting.unite(a->getWorldArrayIndex(), b->getWorldArrayIndex());
            else if (resta != restb && meet())
                stirred[size_t((resta ? a : b)->getWorldArrayIndex())] = 1;
        };
        btDispatcher* dispatcher = world.getDispatcher();
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m)
        {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            if (manifold->getNumContacts() == 0) continue;
            join(manifold->getBody0(), manifold->getBody1(), [manifold, seconds]() { return Meets(manifold, seconds); });
        }
        for (int c = 0; c < world.getNumConstraints(); ++c)
        {
            const btTypedConstraint* joint = world.getConstraint(c);
            if (joint->isEnabled()) join(&joint->getRigidBodyA(), &joint->getRigidBodyB(), []() { return true; });
        }
        // A group sleeps when none of it is stirred; its stopped bodies only
        // with a body at rest in it.
        for (int i = 0; i < count; ++i)
            if (stirred[size_t(i)] != 0) stirred[size_t(resting.find(i))] = 1;
        anchored.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            if (Resting(objects[i])) anchored[size_t(resting.find(i))] = 1;
        for (int i = 0; i < count; ++i)
        {
            btCollisionObject* object = objects[i];
            const int group = resting.find(i);
            const bool rests = object->getActivationState() == WANTS_DEACTIVATION && Resting(object);
            const bool stopped = Stopped(object) && anchored[size_t(group)] != 0;
            if ((!rests && !stopped) || stirred[size_t(group)] != 0) continue;
            object->setActivationState(ISLAND_SLEEPING);
            btRigidBody* body = btRigidBody::upcast(object);
            if (body == nullptr) continue;
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
        }
    }
}
