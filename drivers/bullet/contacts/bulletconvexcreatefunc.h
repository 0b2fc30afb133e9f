#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <btBulletCollisionCommon.h>

#include <new>

namespace Orvane
{
    // Makes one of our pairs of two convex shapes (a btConvexConvexAlgorithm
    // of our own) where Bullet would make its own, with the same depth
    // solver and multipoint search.
    template <class Algorithm>
    struct BulletConvexCreateFunc : public btConvexConvexAlgorithm::CreateFunc
    {
        explicit BulletConvexCreateFunc(btConvexPenetrationDepthSolver* solver)
            : btConvexConvexAlgorithm::CreateFunc(solver)
        {
        }

        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override
        {
            // The dispatcher's pool holds algorithms of Bullet's own sizes.
            static_assert(sizeof(Algorithm) == sizeof(btConvexConvexAlgorithm),
                          "our pair must fit where Bullet's would");
            void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Algorithm));
            return new (memory) Algorithm(info, body0, body1, m_pdSolver, m_numPerturbationIterations,
                                          m_minimumPointsPerturbationThreshold);
        }
    };
}
