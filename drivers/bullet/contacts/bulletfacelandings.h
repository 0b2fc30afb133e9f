#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <btBulletCollisionCommon.h>

#include "drivers/bullet/contacts/bulletconvexcreatefunc.h"

namespace Orvane
{
    // A box or a hull against a hull that does not move (a brush), met as
    // Bullet meets them (their faces clipped), except in the step a face of
    // the box or hull lands flat on the brush: then the landing is met at
    // one point (see BulletLanding). Met at the corners of the face, the
    // solver's uneven share of the landing's push tipped a slender box
    // over on the bounce.
    class BulletFaceLandings : public btConvexConvexAlgorithm
    {
    public:
        BulletFaceLandings(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                           const btCollisionObjectWrapper* body1, btConvexPenetrationDepthSolver* solver,
                           int perturbations, int fewestPoints);

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

        using CreateFunc = BulletConvexCreateFunc<BulletFaceLandings>;
    };
}
