#include "drivers/bullet/contacts/bulletnearpartcontacts.h"

#include "drivers/bullet/contacts/bulletnearpair.h"

namespace Orvane
{
    BulletNearPartContacts::BulletNearPartContacts(const btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1,
                                                   btConvexPenetrationDepthSolver* solver, int perturbations,
                                                   int fewestPoints)
        : btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, solver, perturbations, fewestPoints)
    {
    }

    void BulletNearPartContacts::processCollision(const btCollisionObjectWrapper* body0,
                                                  const btCollisionObjectWrapper* body1,
                                                  const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        const BulletNearPair pair(body0, body1, BulletNearPart::Cuts(body0->getCollisionShape()));
        btConvexConvexAlgorithm::processCollision(pair.First(), pair.Second(), dispatchInfo, resultOut);
    }
}
