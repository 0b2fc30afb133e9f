/*
 * Lends spinning friction to one point of each contact between a moving body and a fixed one, for
 * the length of one solve. Hold picks the points and remembers them, and Let sets their frictions
 * back to zero. The list holds pointers into the manifolds, so Let has to run while those points
 * are still in place.
 */
#include "drivers/bullet/contacts/bullettwisthold.h"

#include <algorithm>

namespace Orvane
{
    void BulletTwistHold::Hold(btPersistentManifold** manifolds, int manifoldcount)
    {
        twisted.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            const int points = manifold->getNumContacts();
            // A single point has no reach about its own middle, and a pair of two moving bodies is
            // not a ground contact.
            if (points < 2 ||
                manifold->getBody0()->isStaticOrKinematicObject() == manifold->getBody1()->isStaticOrKinematicObject())
                continue;
            btVector3 middle(0, 0, 0);
            int most = 0;
            bool rolls = false;
            for (int p = 0; p < points; ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                middle += point.getPositionWorldOnB();
                if (point.m_appliedImpulse > manifold->getContactPoint(most).m_appliedImpulse) most = p;
                rolls = rolls || point.m_combinedRollingFriction > 0 || point.m_combinedSpinningFriction > 0;
            }
            // A pile's rolling resistance is left as it is.
            if (rolls) continue;
            middle /= btScalar(points);
            btScalar reach = 0;
            for (int p = 0; p < points; ++p)
                reach = std::max(reach, (manifold->getContactPoint(p).getPositionWorldOnB() - middle).length());
            // Two points 2 units apart have a reach of 1, so a friction of 0.5 and a push of 4
            // give 0.5 × 1 × 4 = 2. A push under 1 counts as 1.
            btManifoldPoint& point = manifold->getContactPoint(most);
            // Bullet holds a spinning row within its friction times the push,
            // but never past the friction itself.
            point.m_combinedSpinningFriction =
                point.m_combinedFriction * reach * std::max(btScalar(1), point.m_appliedImpulse);
            point.m_combinedRollingFriction = SIMD_EPSILON;
            twisted.push_back(&point);
        }
    }

    void BulletTwistHold::Let()
    {
        for (btManifoldPoint* point : twisted)
        {
            point->m_combinedSpinningFriction = 0;
            point->m_combinedRollingFriction = 0;
        }
        twisted.clear();
    }
}
