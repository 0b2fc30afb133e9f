/*
 * Judges from two bodies' velocities at a contact whether they travel, slip and turn within the
 * given bounds. The normal must have unit length, or the part taken off along it is wrong.
 */
#include "drivers/bullet/contacts/bulletmotion.h"

#include "drivers/bullet/contacts/bulletcontactmath.h"

namespace Orvane
{
    namespace
    {
        // The part of a velocity along the face of the normal given.
        btVector3 AlongTheFace(const btVector3& velocity, const btVector3& normal)
        {
            return velocity - normal * velocity.dot(normal);
        }

        bool TurnsUnder(const btCollisionObject* object, btScalar bound)
        {
            const btRigidBody* body = btRigidBody::upcast(object);
            // Anything but a rigid body counts as not turning, and an infinite bound lets every
            // turn pass.
            return body == nullptr || !(body->getAngularVelocity().length2() > bound * bound);
        }
    }

    bool BulletMotion::MovingTogether(const btCollisionObject* first, const btVector3& onFirst,
                                      const btCollisionObject* second, const btVector3& onSecond,
                                      const btVector3& normal, const Together& bound)
    {
        const btVector3 a = VelocityAt(first, onFirst);
        const btVector3 b = VelocityAt(second, onSecond);
        // Speeds of 4 and 2 the same way along the face give a middle of 3; opposite equal ones
        // give 0.
        if (!(AlongTheFace((a + b) / 2, normal).length2() >= bound.along * bound.along)) return false;
        if (!Under(AlongTheFace(b - a, normal), bound.slip)) return false;
        return TurnsUnder(first, bound.turn) && TurnsUnder(second, bound.turn);
    }
}
