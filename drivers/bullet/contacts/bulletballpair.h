#pragma once

#include <BulletCollision/CollisionDispatch/btSphereSphereCollisionAlgorithm.h>
#include <btBulletCollisionCommon.h>

namespace Orvane
{
    // Two spheres met as Bullet meets them, keeping a point while they touch.
    //
    // Bullet's pair of spheres clears its manifold every step and adds a
    // point only while they overlap, so two balls that touch without sinking
    // (two strikers rolling in together, the instant after a blow has left
    // them side by side) hand the solver nothing between them: the floor's
    // friction sped the back striker into the front one within the step, and
    // the next step passed that speed down the row as a fresh blow (the ball
    // behind the two that leave a row of five rolled on at 0.27 of the blow,
    // where the textbook stops it). Within the manifold's breaking distance
    // the pair keeps its point at its true (positive) distance, as a convex
    // pair's manifold does: the solver lets the gap close within the step
    // and pushes nothing until it has, so the point adds no energy.
    class BulletBallPair : public btSphereSphereCollisionAlgorithm
    {
    public:
        BulletBallPair(btPersistentManifold* manifold, const btCollisionAlgorithmConstructionInfo& info,
                       const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1);

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& info, btManifoldResult* result) override;

        struct CreateFunc : public btCollisionAlgorithmCreateFunc
        {
            btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                           const btCollisionObjectWrapper* body0,
                                                           const btCollisionObjectWrapper* body1) override;
        };
    };
}
