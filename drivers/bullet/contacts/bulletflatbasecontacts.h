#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <btBulletCollisionCommon.h>

#include "drivers/bullet/contacts/bulletconvexcreatefunc.h"

namespace Orvane
{
    // A cylinder or a cone against a convex shape. Bullet meets the pair at
    // its nearest points, turned a little each way for more (its multipoint
    // search). A flat end lying on a box's or a hull's face touches it all
    // over, and those points fall anywhere on the end, at times all on one
    // side of the body's middle: landing on them, it is pushed up off
    // centre, spins and tips over. An end met face to face (within 15
    // degrees) is clipped against the other shape's face instead (Bullet's
    // face clipping, as it meets two boxes), and stands on its rim all
    // round; landing a little tilted, the rim corners that reach the face
    // within the step touch in it, so the landing does not spin it up. A
    // cylinder or a cone lying on its side against a face meets it along the
    // line of its side (a cone's from its tip to its base's rim), clipped
    // the same way: two points, one each side of its middle, so that it does
    // not roll away. Tilted between the two, it stands on one point of its
    // rim (a cone tipping over, or on its tip), met there alone.
    class BulletFlatBaseContacts : public btConvexConvexAlgorithm
    {
    public:
        BulletFlatBaseContacts(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                               const btCollisionObjectWrapper* body1, btConvexPenetrationDepthSolver* solver,
                               int perturbations, int fewestPoints);

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

        using CreateFunc = BulletConvexCreateFunc<BulletFlatBaseContacts>;
    };
}
