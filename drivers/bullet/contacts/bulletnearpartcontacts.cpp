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

    // The dispatcher's pool holds algorithms of Bullet's own sizes.
    static_assert(sizeof(BulletNearPartContacts) == sizeof(btConvexConvexAlgorithm),
                  "a near part's contact must fit where Bullet's would");

    btCollisionAlgorithm* BulletNearPartContacts::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletNearPartContacts));
        return new (memory) BulletNearPartContacts(info, body0, body1, m_pdSolver, m_numPerturbationIterations,
                                                   m_minimumPointsPerturbationThreshold);
    }
}
