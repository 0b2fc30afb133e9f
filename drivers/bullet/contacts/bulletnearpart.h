#pragma once

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <btBulletCollisionCommon.h>

#include <optional>

namespace Orvane
{
    // The part of a box or a hull a convex shape can reach, standing or
    // moving between two places, as a shape of its own with the same margin:
    // the same faces wherever the shape can meet them, and the corners near.
    //
    // Bullet's nearest points between two convex shapes (met in a step, or
    // swept through it) stop refining the gap once its square is under a
    // millionth of the squared distance of the farthest corner looked at,
    // and take what they have: the gap to a box or a hull is known only to
    // a share of its size. A cone whose tip touched a box floor 80 units
    // wide where a step began was swept 0.013 clear of it and stopped where
    // its rim came down; a tip 0.020 deep was met 0.015 clear; on box and
    // hull floors 2,000 units wide landings left up to 90 % apart from those
    // on a narrow one, and a capsule standing on its end fell over. Met as
    // the part within reach, a wide floor is measured as closely as a narrow
    // one or a mesh's triangles.
    class BulletNearPart
    {
    public:
        // A box or a hull (else the shape as it is) met by the shape going
        // from one place to the other (the same place for a shape standing).
        BulletNearPart(const btCollisionShape* other, const btTransform& place, const btConvexShape* shape,
                       const btTransform& from, const btTransform& to);

        // Whether a part of the shape may be met in its place.
        static bool Cuts(const btCollisionShape* other);

        // The part, or the whole shape when the part would be all of it.
        const btCollisionShape* Shape() const;
        const btTransform& Place() const { return at; }

    private:
        void CutHull(const btConvexPolyhedron& hull, const btVector3& low, const btVector3& high, btScalar margin);

        const btCollisionShape* whole;
        btTransform at;
        std::optional<btBoxShape> box;
        std::optional<btConvexHullShape> hull;
    };
}
