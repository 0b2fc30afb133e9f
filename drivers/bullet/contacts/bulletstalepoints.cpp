#include "drivers/bullet/contacts/bulletstalepoints.h"

namespace Orvane
{
    void BulletStalePoints::Drop(const btManifoldArray& manifolds)
    {
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0) continue;
            if (!manifold->getBody0()->isActive() && !manifold->getBody1()->isActive()) continue;
            manifold->refreshContactPoints(manifold->getBody0()->getWorldTransform(),
                                           manifold->getBody1()->getWorldTransform());
        }
    }
}
