/*
 * Takes one broadphase pair at a time from the last solve's contacts to points ready for the next.
 * The last impulse is read and stale points dropped before the library's near callback runs; then
 * each manifold between two of the owner's bodies has its points tidied, given friction and
 * bounce, and reported if they touch. Manifolds that bounced off a static or kinematic body
 * collect in a list over the step, which Solved hands on after the solve.
 */
#include "drivers/bullet/contacts/bulletpaircontacts.h"

#include <algorithm>

#include "drivers/bullet/contacts/bulletbounce.h"
#include "drivers/bullet/contacts/bulletrolledpoints.h"
#include "drivers/bullet/contacts/bulletslidefriction.h"
#include "drivers/bullet/contacts/bulletstalepoints.h"

namespace Orvane
{
    namespace
    {
        // Points nearer than this count as touching.
        constexpr btScalar TouchDistance = 0.001f;
    }

    void BulletPairContacts::Manifolds(btBroadphasePair& pair)
    {
        // Emptying the array keeps its storage for the next pair. A pair without an algorithm yet,
        // as when first met, leaves it empty.
        manifolds.resize(0);
        if (pair.m_algorithm != nullptr) pair.m_algorithm->getAllContactManifolds(manifolds);
    }

    btVector3 BulletPairContacts::Find(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                       const btDispatcherInfo& info)
    {
        // What the pair's contacts did in the last solve, before the library
        // refreshes them.
        Manifolds(pair);
        const btCollisionObject* first = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const btVector3 between = BulletFriction::Impulse(manifolds, first);
        BulletStalePoints::Drop(manifolds);
        dispatcher.defaultNearCallback(pair, dispatcher, info);
        return between;
    }

    void BulletPairContacts::Collide(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                     const btDispatcherInfo& info, btScalar bouncespeed, bool report)
    {
        const btVector3 between = Find(pair, dispatcher, info);
        // Listed again because the near callback may have given the pair its algorithm and new
        // manifolds since Find filled the array.
        Manifolds(pair);
        const btScalar seconds = info.m_timeStep;
        BulletBounce bounce(seconds, bouncespeed);
        btScalar restitution = 0;
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            const btRigidBody* first = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* second = btRigidBody::upcast(manifold->getBody1());
            // The upcast gives null for anything but a rigid body, so such manifolds are passed
            // over, as are those with a body the owner does not claim.
            if (first == nullptr || second == nullptr || !calls.ours(first) || !calls.ours(second)) continue;
            edges.Level(manifold);
            // Has to come before friction and bounce: it can move points or remove them, and what
            // follows should work on those that stay.
            BulletRolledPoints::Drop(manifold);
            // Find answers for the pair's first object, but a manifold may hold the two the other
            // way round. An impulse of (0, 5, 0) on the pair's first object is then (0, -5, 0) on
            // the manifold's first body.
            const btVector3 impulse = first == pair.m_pProxy0->m_clientObject ? between : -between;
            friction.Apply(manifold, first, second, impulse,
                           std::min(calls.staticfriction(first), calls.staticfriction(second)),
                           std::min(calls.kineticfriction(first), calls.kineticfriction(second)), seconds);
            BulletSlideFriction::Direct(manifold);
            // The product is the same in either order of the bodies, so the last manifold's value
            // serves the whole pair in Finish below. Elasticities of 0.5 and 0.8 give 0.4.
            restitution = calls.elasticity(first) * calls.elasticity(second);
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                btManifoldPoint& point = manifold->getContactPoint(p);
                // Called before the report test, so points that go unreported are readied too.
                const btScalar speed = bounce.Ready(point, first, second, restitution);
                // An overlap has a negative distance and so passes: -0.02 and 0.0005 are reported,
                // 0.002 is not.
                if (!report || point.getDistance() > TouchDistance) continue;
                calls.touch(first, second, point.getPositionWorldOnB(), point.m_normalWorldOnB, speed);
            }
        }
        bounce.Finish(manifolds, restitution);
        if (!bounce.Met()) return;
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            // True when exactly one of the two is static or kinematic; two moving bodies give
            // equal answers and are left out.
            if (manifold->getBody0()->isStaticOrKinematicObject() != manifold->getBody1()->isStaticOrKinematicObject())
                bounced.push_back(manifold);
        }
    }

    // The list holds bare pointers gathered by the Collide calls since BeginStep emptied it, so
    // this has to run before the next BeginStep.
    void BulletPairContacts::Solved(btDispatcher* dispatcher) { BulletBounce::LetOthersAct(bounced, dispatcher); }
}
