#pragma once

#include <btBulletCollisionCommon.h>

namespace Orvane
{
    // Two compound shapes. Bullet's pair of two compounds walks both their
    // trees of parts; when one of them was made without a tree (a shape
    // placed off its body's middle, a cone held about its centre of mass,
    // the terrain), it meets them as its pair of one compound and another
    // shape, but answers none of the manifolds its parts' pairs fill: the
    // pair's points never reached the pair's own friction and bounce, and
    // a cone landing on the terrain left it as it left no other ground. A
    // body's pair with such ground (a compound holding a mesh or a height
    // field) is made as Bullet's pair of one compound and another shape,
    // the body's parts walked each against the ground, as against a mesh
    // of its own; it answers its parts' manifolds. Two bodies' compounds
    // are Bullet's pair of two compounds as before.
    class BulletCompoundPairs : public btCollisionAlgorithmCreateFunc
    {
    public:
        // Bullet's own ways of making a pair of one compound (the first body
        // or the second) and of two compounds.
        BulletCompoundPairs(btCollisionAlgorithmCreateFunc* one, btCollisionAlgorithmCreateFunc* swapped,
                            btCollisionAlgorithmCreateFunc* two)
            : one(one), swapped(swapped), two(two)
        {
        }

        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;

    private:
        btCollisionAlgorithmCreateFunc* one;
        btCollisionAlgorithmCreateFunc* swapped;
        btCollisionAlgorithmCreateFunc* two;
    };
}
