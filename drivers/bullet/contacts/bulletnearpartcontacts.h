#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <btBulletCollisionCommon.h>

#include "drivers/bullet/contacts/bulletconvexcreatefunc.h"

namespace Orvane
{
    // A convex shape that has no contacts of its own with a box or a hull (a
    // capsule, or a ball against a hull) meets it as Bullet meets them, its
    // nearest points found on the part of the box or hull within its reach
    // (BulletNearPart): on a floor thousands of units wide they are known
    // on the whole only to tenths. A capsule's side landing level on the
    // face is met under its centre of mass, as on a mesh.
    class BulletNearPartContacts : public btConvexConvexAlgorithm
    {
    public:
        BulletNearPartContacts(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                               const btCollisionObjectWrapper* body1, btConvexPenetrationDepthSolver* solver,
                               int perturbations, int fewestPoints);

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

        using CreateFunc = BulletConvexCreateFunc<BulletNearPartContacts>;
    };
}
