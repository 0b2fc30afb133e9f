#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // The library finds a pair's new points first and drops those the bodies
    // have moved away from last, and a manifold holds four: the old points of
    // a body sliding faster than the contact's breaking distance a step crowd
    // out the new ones and then go, and it stands on two or three corners
    // picked by chance, rocks and jolts what it carries. Dropped first, the
    // old points leave room for the new.
    class BulletStalePoints
    {
    public:
        // Drops the points the bodies have moved away from, in each manifold
        // of a pair with an awake body; called before the pair's new points
        // are found.
        static void Drop(const btManifoldArray& manifolds);

        // The library's refresh of a manifold's points (each placed again on
        // the bodies at the places given, a step older, and dropped once the
        // bodies have moved its breaking distance from it), to the bit. The
        // library's own is out of line and asks for the breaking distance by
        // a call of its own three times a point; a pile's pairs are
        // refreshed twice a step, here and once their new points are in.
        static void Refresh(btPersistentManifold* manifold, const btTransform& placeA, const btTransform& placeB);
    };
}
