#include "drivers/bullet/contacts/bulletbounce.h"

#include <algorithm>
#include <cmath>

#include "drivers/bullet/contacts/bulletfriction.h"

namespace Orvane
{
    btScalar BulletBounce::Ready(btManifoldPoint& point, const btRigidBody* first, const btRigidBody* second,
                                 btScalar restitution)
    {
        point.m_combinedRestitution = restitution;
        point.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
        // The normal points toward the first body.
        const btVector3& normal = point.m_normalWorldOnB;
        const float closing = float(BulletFriction::RelativeVelocity(first, second, point).dot(normal));
        if (Bounces(restitution, closing)) Meet(point, closing, Pull(first, second, normal));
        return closing;
    }

    void BulletBounce::Finish(const btManifoldArray& manifolds, btScalar restitution) const
    {
        if (!met) return;
        const btScalar share = Share(restitution);
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            const btRigidBody* first = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* second = btRigidBody::upcast(manifold->getBody1());
            if (first == nullptr || second == nullptr) continue;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                btManifoldPoint& point = manifold->getContactPoint(p);
                const btScalar closing =
                    BulletFriction::RelativeVelocity(first, second, point).dot(point.m_normalWorldOnB);
                if (Bounces(restitution, closing)) Apply(point, closing, share);
            }
        }
    }

    btScalar BulletBounce::Pull(const btRigidBody* first, const btRigidBody* second, const btVector3& normal)
    {
        const btVector3 pull =
            second->getTotalForce() * second->getInvMass() - first->getTotalForce() * first->getInvMass();
        return pull.dot(normal);
    }

    bool BulletBounce::Bounces(btScalar restitution, btScalar closing) const
    {
        return restitution > 0 && closing > bouncespeed && seconds > 0;
    }

    void BulletBounce::Meet(const btManifoldPoint& point, btScalar closing, btScalar pull)
    {
        if (met && !(point.getDistance() < height)) return;
        met = true;
        height = point.getDistance();
        speed = closing;
        this->pull = pull;
    }

    btScalar BulletBounce::Share(btScalar restitution) const
    {
        if (!met || !(speed > 0)) return restitution;
        // Not met within the step: the bounce is the next step's.
        if (height > 0 && (speed + std::max(pull, btScalar(0)) * seconds) * seconds < height) return 0;
        // Sunk in, as from the meeting.
        const btScalar gap = std::max(height, btScalar(0));
        const btScalar step = pull * seconds;
        const btScalar came = speed * speed + step * speed + 2 * pull * gap;
        const btScalar kept = restitution * restitution * came - 2 * pull * gap;
        // The speed w that leaves w² + a·t·w of it.
        const btScalar leaving = kept > 0 ? (std::sqrt(step * step + 4 * kept) - step) / 2 : 0;
        return leaving / speed;
    }

    void BulletBounce::Apply(btManifoldPoint& point, btScalar closing, btScalar share) const
    {
        const btScalar height = point.getDistance();
        if (height > 0)
        {
            point.m_combinedRestitution = share > 0 ? share + height / seconds / closing : 0;
            return;
        }
        point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
        point.m_contactERP = 0;
    }
}
