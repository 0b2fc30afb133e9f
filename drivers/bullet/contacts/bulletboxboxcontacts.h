#pragma once

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <btBulletCollisionCommon.h>

namespace Orvane
{
    // Two boxes. Bullet's box-box detector meets them, and where a face
    // lies on a face it clips one against the other; the clipped polygon
    // of two faces turned against each other has up to eight corners, of
    // which the detector keeps four, the first the deepest. As a tower of
    // turned boxes rocks by a hair the deepest corner moves round the
    // polygon, another four are kept, and the box stands on new points each
    // step: the tower sways for good and never sleeps. Here, where the
    // detector would drop corners, the four kept are chosen by a line fixed
    // in the first box, not by depth (the corner that came first keeps its
    // place until another lies clearly farther): the same four step after
    // step, which the manifold knows again with the impulses they carry.
    // Four corners or fewer, and an edge on an edge, are the detector's as
    // it gives them, but between two boxes face flat on face that travel
    // together, one dragging the other along (a stack pushed along): those
    // are met at the corners of the clipped polygon, sunk in or within the
    // manifold's reach, the same four step after step. Two free boxes that
    // meet face on face in a blow, one turned off the other by a hair, are
    // met at every corner of the shared face, not only at those sunk in.
    class BulletBoxBoxContacts : public btActivatingCollisionAlgorithm
    {
    public:
        BulletBoxBoxContacts(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                             const btCollisionObjectWrapper* body1);
        ~BulletBoxBoxContacts() override;

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

        btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                       btManifoldResult*) override
        {
            return 1;
        }

        void getAllContactManifolds(btManifoldArray& manifolds) override
        {
            if (manifold != nullptr) manifolds.push_back(manifold);
        }

        struct CreateFunc : public btCollisionAlgorithmCreateFunc
        {
            btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                           const btCollisionObjectWrapper* body0,
                                                           const btCollisionObjectWrapper* body1) override;
        };

    private:
        btPersistentManifold* manifold = nullptr;
        // Whether the last step met the pair at a point or more.
        bool met = false;

        // The manifold's points refreshed on the pair's places, as the
        // library's result does it (see BulletStalePoints::Refresh).
        void Refresh(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1);
    };
}
