#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // A round body rolling on another leaves its old points behind. A point
    // of a manifold stays where it was found on each body, and the library
    // keeps it until the bodies part there by its breaking distance: the
    // point of a rolling body turns up and back with it, a tenth of a unit
    // and more behind the contact before it goes. A ball's one point is
    // replaced by the next; a lying capsule or cylinder meets its ground
    // along a line, at points found anywhere along it, which gather in its
    // manifold behind the contact. Still pressed there, they pushed up behind
    // the body's middle and spun it on: a capsule rolled at 0.3 sped up by
    // itself to 1.95 in 6 s (to 2.07 from 1). A point whose arm across the
    // body's axis leans off the contact's normal by more than RolledOff has
    // been rolled past, and is brought back under the axis at its place
    // along it, as the body touches there now, however slowly it turns: set
    // down at rest, the weight on points a hair behind its axis tipped it
    // into a roll. Dropped instead, they left the body one point a step, found at
    // whichever end lay lowest: it rocked from end to end, each step's point
    // closed fast enough to be met as a bounce, which pushes nothing out,
    // and a capsule rolled at 1 sank into a hull floor at 0.13 units a
    // second and slowed to 0.92. A point that lands where the newest stands
    // along the axis goes.
    class BulletRolledPoints
    {
    public:
        // Called once the pair's points are found for the step.
        static void Drop(btPersistentManifold* manifold);

    private:
        // Whether the point's place on the body, rolling about the axis, has
        // turned away from the contact along the normal.
        static bool RolledPast(const btCollisionObject* body, const btVector3& at, const btVector3& axis,
                               const btVector3& normal);
        // A movable capsule or cylinder (a ball's one point is replaced by
        // the next; other shapes stand on faces and corners).
        static bool Lying(const btCollisionObject* body);
        // The body's own axis, when it lies across the normal (and so rolls
        // about it).
        static bool RollAxis(const btCollisionObject* body, const btVector3& normal, btVector3& axis);
        // Brings the rolled-past point p back under the axis at its place
        // along it (first: whether the body is the manifold's first); false
        // where the newest point, another, already stands there.
        static bool Lay(btPersistentManifold* manifold, int p, const btCollisionObject* body, bool first,
                        const btVector3& axis, int newest);
    };
}
