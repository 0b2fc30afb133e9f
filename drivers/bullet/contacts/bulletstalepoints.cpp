/*
 * Re-places and ages the points manifolds already hold, then removes those parted or slid too far.
 * Drop picks the manifolds and hands Refresh each body's current transform; Refresh edits the
 * manifold in place.
 */
#include "drivers/bullet/contacts/bulletstalepoints.h"

namespace Orvane
{
    void BulletStalePoints::Drop(const btManifoldArray& manifolds)
    {
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0) continue;
            // One awake body is enough to shift the points; only a pair wholly at rest is skipped,
            // its points not aged.
            if (!manifold->getBody0()->isActive() && !manifold->getBody1()->isActive()) continue;
            Refresh(manifold, manifold->getBody0()->getWorldTransform(), manifold->getBody1()->getWorldTransform());
        }
    }

    // Each call ages a point by one, which BulletStopPush::Lands counts on: found after Drop, it
    // reaches 1 at the next refresh and 2 at the following Drop.
    void BulletStalePoints::Refresh(btPersistentManifold* manifold, const btTransform& placeA,
                                    const btTransform& placeB)
    {
        // As the library does it, step for step: every point placed first,
        // then each tested from the last, as a removal moves the last point
        // into the gap.
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i)
        {
            btManifoldPoint& point = manifold->getContactPoint(i);
            point.m_positionWorldOnA = placeA(point.m_localPointA);
            point.m_positionWorldOnB = placeB(point.m_localPointB);
            point.m_distance1 = (point.m_positionWorldOnA - point.m_positionWorldOnB).dot(point.m_normalWorldOnB);
            point.m_lifeTime++;
        }
        const btScalar reach = manifold->getContactBreakingThreshold();
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i)
        {
            btManifoldPoint& point = manifold->getContactPoint(i);
            // Negated so that a NaN distance fails the test and is removed too.
            if (!(point.m_distance1 <= reach))
            {
                manifold->removeContactPoint(i);
                continue;
            }
            // Slid off along the face by the breaking distance.
            const btVector3 under = point.m_positionWorldOnA - point.m_normalWorldOnB * point.m_distance1;
            // Only the sideways part is left, compared squared to spare a root: at a reach of
            // 0.02, a slide of 0.03 gives 0.0009 > 0.0004 and the point goes.
            const btVector3 off = point.m_positionWorldOnB - under;
            if (off.dot(off) > reach * reach)
                manifold->removeContactPoint(i);
            else if (gContactProcessedCallback != nullptr)
                (*gContactProcessedCallback)(point, const_cast<btCollisionObject*>(manifold->getBody0()),
                                             const_cast<btCollisionObject*>(manifold->getBody1()));
        }
    }
}
