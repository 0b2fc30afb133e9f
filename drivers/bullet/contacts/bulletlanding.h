#pragma once

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>
#include <btBulletCollisionCommon.h>

namespace Orvane
{
    // A flat side of a body (a base, a face, a lying cylinder's side) landing
    // flat on a face meets it all over at once, and the solver, meeting the
    // points one after another, leaves their pushes a little uneven: a
    // hundredth of a landing's push, off a narrow base under a tall body,
    // turns it over on the bounce, and friction at the points holds their
    // slip while it does. Met at one point, under the body's centre of mass,
    // the landing pushes through that centre as it would all over, and the
    // body bounces as it came. Over the seam between two floors each gives
    // its point there, and however the solver shares the push between them
    // it passes through that point.
    class BulletLanding
    {
    public:
        // Whether the side (its corners in the world, in order round it, or
        // a line's two ends) lands at once on the face met going into it
        // (a point of the face given): every corner closing fast, and the
        // highest within the reach of the lowest. A side landing tilted
        // further meets the face with its low edge first, which swings the
        // rest down.
        static bool Flat(const btVertexArray& corners, const btCollisionObject* body, const btCollisionObject* other,
                         const btVector3& into, const btVector3& on, btScalar reach);

        // Where the side is met: under the body's centre of mass where the
        // side is, else the side's middle (a leg of a table). The same point
        // whatever face it lands on.
        static btVector3 Point(const btVertexArray& corners, const btVector3& into, const btVector3& centre);

        // The lowest point of a round body (a ball, a capsule) in its place,
        // coming down on the face given (a point of it): a capsule's side
        // landing level on it (see Flat) is met under the body's centre of
        // mass, as a cylinder's side is. Its lowest point alone is one of its
        // ends, as the support breaks the tie: met there, a capsule dropped
        // level onto a mesh or the terrain was pushed up at that end, left
        // the landing spinning at up to 14 radians a second and rocked up
        // off the ground.
        static btVector3 Lowest(const btConvexShape* shape, const btTransform& place, const btCollisionObject* body,
                                const btCollisionObject* other, const btVector3& into, const btVector3& on,
                                btScalar reach);
        // Where a capsule's side landing level on the face is met (see
        // Lowest), into the point; false for any other body or landing.
        static bool SideUnder(const btConvexShape* shape, const btTransform& place, const btCollisionObject* body,
                              const btCollisionObject* other, const btVector3& into, const btVector3& on,
                              btScalar reach, btVector3& under);

        // The corners of the box's or hull's face that looks the way given
        // most nearly, in the world, in order round it.
        static void FaceToward(const btConvexPolyhedron& faces, const btTransform& place, const btVector3& way,
                               btVertexArray& corners);
    };
}
