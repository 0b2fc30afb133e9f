#include "drivers/bullet/contacts/bulletslidefriction.h"

namespace Orvane
{
    namespace
    {
        // Units a second: a body slower than this may be caught by static
        // friction within a step or two, and the library's directions follow
        // how it is held (a box slid onto a ramp its grip holds stops there).
        constexpr btScalar Sliding = 1;
        // Its turn, times its bounding radius, under this share of its slide:
        // no point of it slides more than about six degrees off its middle's
        // way. A body landing or tumbling turns faster, and each of its
        // points is held back along its own slip.
        constexpr btScalar Straight = btScalar(0.1);

        // How the body moves over the ground at its middle, and how fast it
        // turns against it times its bounding radius: read once a manifold,
        // the same for each of its points.
        struct Motion
        {
            btVector3 velocity;
            btScalar sweep;
        };

        Motion MotionOf(const btRigidBody* body, const btRigidBody* ground)
        {
            const btVector3 velocity =
                body->getLinearVelocity() -
                ground->getVelocityInLocalPoint(body->getCenterOfMassPosition() - ground->getCenterOfMassPosition());
            btVector3 middle;
            btScalar radius = 0;
            body->getCollisionShape()->getBoundingSphere(middle, radius);
            const btScalar turn = (body->getAngularVelocity() - ground->getAngularVelocity()).length();
            return Motion{velocity, turn * radius};
        }

        // The way the body slides over the ground, along the contact's plane,
        // when it slides straight enough to be held back along it at every
        // point; zero otherwise.
        btVector3 Slide(const Motion& motion, const btVector3& normal)
        {
            btVector3 slide = motion.velocity;
            slide -= normal * slide.dot(normal);
            const btScalar speed = slide.length();
            if (!(speed > Sliding)) return btVector3(0, 0, 0);
            if (!(motion.sweep < Straight * speed)) return btVector3(0, 0, 0);
            return slide / speed;
        }
    }

    void BulletSlideFriction::Direct(btPersistentManifold* manifold)
    {
        const btRigidBody* first = btRigidBody::upcast(manifold->getBody0());
        const btRigidBody* second = btRigidBody::upcast(manifold->getBody1());
        const bool ground = first != nullptr && second != nullptr &&
                            first->isStaticOrKinematicObject() != second->isStaticOrKinematicObject();
        const btRigidBody* body = ground && second->isStaticOrKinematicObject() ? first : second;
        const btRigidBody* under = body == first ? second : first;
        const Motion motion = ground ? MotionOf(body, under) : Motion{btVector3(0, 0, 0), 0};
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            btManifoldPoint& point = manifold->getContactPoint(p);
            point.m_contactPointFlags &= ~(BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED | AlongSlide);
            if (!ground) continue;
            const btVector3 along = Slide(motion, point.m_normalWorldOnB);
            if (along.isZero()) continue;
            point.m_lateralFrictionDir1 = along;
            point.m_lateralFrictionDir2 = along.cross(point.m_normalWorldOnB).normalized();
            point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED | AlongSlide;
        }
    }
}
