#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <btBulletCollisionCommon.h>

namespace Orvane
{
    // A convex shape against a triangle mesh or a height field. Bullet meets
    // each triangle under the shape apart, and all of them feed the pair's
    // one manifold of four points: a box landing flat across two triangles
    // brings six corners and the points where their edges cross it, and the
    // manifold keeps whichever four its insertion order leaves, often three
    // corners on one side, and the landing kicks the box over. A triangle
    // whose edge only grazes the box gives a contact pointing along the
    // ground. Here every triangle's points are gathered first; a normal from
    // an edge inside flat ground is held to what the ground allows (Bullet's
    // internal-edge fix for a mesh), and a box or hull meets such a triangle
    // clipped along that normal, as Bullet meets any other; the four points
    // that span the most of the contact go to the manifold, in order round
    // its edge. A triangle is met from the side the body is on, which the
    // pair keeps from step to step. A cylinder's or a cone's flat end lying
    // on the ground stands on its rim, clipped to the triangles under it as
    // to a box's face (see BulletFlatEnd); lying on its side, it meets the
    // ground along its side's line, clipped the same way, and tilted between
    // the two, at the one point of its rim nearest the ground.
    class BulletMeshContacts : public btConvexConcaveCollisionAlgorithm
    {
    public:
        BulletMeshContacts(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                           const btCollisionObjectWrapper* body1, bool swapped);

        void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

        // The sides of the triangles the pair's last step held the body on:
        // a triangle has no inside, and a body sunk into the ground is met
        // again from the side it was held on.
        struct Held
        {
            btVector3 facing;   // the triangle's face normal on the body's side
            int part;
            int index;
        };
        static constexpr int MostHeld = 4;

        struct CreateFunc : public btCollisionAlgorithmCreateFunc
        {
            btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                           const btCollisionObjectWrapper* body0,
                                                           const btCollisionObjectWrapper* body1) override;
        };

        struct SwappedCreateFunc : public btCollisionAlgorithmCreateFunc
        {
            btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                           const btCollisionObjectWrapper* body0,
                                                           const btCollisionObjectWrapper* body1) override;
        };

    private:
        Held held[MostHeld];
        int heldcount = 0;
    };
}
