#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // What the contacts ask of the owner of the bodies that meet. They know
    // the library's objects alone: the owner answers for its bodies (their
    // frictions and elasticity) and hears of their touches through these,
    // every one of which it sets.
    struct BulletContactCalls
    {
        // A number the owner keeps for its body.
        using Scalar = btScalar (*)(const btCollisionObject* body);
        // A touching point of a pair the owner listens to: where it lies on
        // the second body, its normal there (toward the first), and how fast
        // the two close along it.
        using Touch = void (*)(const btCollisionObject* first, const btCollisionObject* second,
                               const btVector3& point, const btVector3& normal, btScalar speed);

        // Whether the object is a body of the owner's: the points of any
        // other are left as the library found them.
        bool (*ours)(const btCollisionObject* object) = nullptr;
        Scalar elasticity = nullptr;
        Scalar staticfriction = nullptr;
        Scalar kineticfriction = nullptr;
        Touch touch = nullptr;
    };
}
