#include "drivers/bullet/bulletkinematicdrive.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace Orvane
{
    namespace
    {
        // Braking short of the target: some of the limit is kept in hand.
        constexpr btScalar Braking = 0.8f;

        // The rate (per second) at which the rest of the way is asked for:
        // the whole of it in one step, or the speed from which an
        // acceleration of at most `most` stops the body in the distance left,
        // whichever is slower.
        btScalar Approach(btScalar distance, btScalar most, btScalar fps, btScalar step)
        {
            if (!(distance > SIMD_EPSILON) || !(most > 0)) return fps;
            const btScalar a = most * Braking;
            const btScalar half = a * step / 2;
            const btScalar speed = -half + btSqrt(half * half + 2 * a * distance);
            return btMin(fps, speed / distance);
        }
    }

    BulletKinematicDrive::BulletKinematicDrive(btRigidBody& body, const btTransform& point, btScalar force,
                                               btScalar torque)
        : // A type of its own: the library's debug drawing reads the others as
          // its own classes.
          btTypedConstraint(MAX_CONSTRAINT_TYPE, body), point(point), force(force), torque(torque)
    {
        target = body.getCenterOfMassTransform() * point;
    }

    void BulletKinematicDrive::getInfo1(btConstraintInfo1* info)
    {
        info->m_numConstraintRows = 6;
        info->nub = 0;
    }

    void BulletKinematicDrive::getInfo2(btConstraintInfo2* info)
    {
        const btTransform& centre = m_rbA.getCenterOfMassTransform();
        const btTransform now = centre * point;
        const btVector3 arm = now.getOrigin() - centre.getOrigin();
        const btVector3 gap = target.getOrigin() - now.getOrigin();
        // The turn from where the body faces to the target's facing.
        btQuaternion turn = target.getRotation() * now.getRotation().inverse();
        if (turn.getW() < 0) turn = -turn;
        const btScalar angle = turn.getAngle();
        const btVector3 spin = angle > SIMD_EPSILON ? turn.getAxis() * angle : btVector3(0, 0, 0);
        // The solver's bounds are impulses: the limits over one step.
        const btScalar step = info->fps > 0 ? 1 / info->fps : 0;
        // The whole way in one step, but never faster than the limit can
        // stop the body at the target: asked for more, a bounded drive
        // overshoots and swings about the target.
        const btVector3 inertia = m_rbA.getInvInertiaDiagLocal();
        const btScalar reach =
            Approach(gap.length(), force * m_rbA.getInvMass(), info->fps, step);
        const btScalar sweep =
            Approach(angle, torque * btMax(inertia.x(), btMax(inertia.y(), inertia.z())), info->fps, step);
        for (int axis = 0; axis < 3; ++axis)
        {
            const int row = axis * info->rowskip;
            btVector3 direction(0, 0, 0);
            direction[axis] = 1;
            info->m_J1linearAxis[row + axis] = 1;
            const btVector3 lever = arm.cross(direction);
            for (int k = 0; k < 3; ++k) info->m_J1angularAxis[row + k] = lever[k];
            info->m_constraintError[row] = gap[axis] * reach;
            info->m_lowerLimit[row] = -force * step;
            info->m_upperLimit[row] = force * step;

            const int turnrow = (axis + 3) * info->rowskip;
            info->m_J1angularAxis[turnrow + axis] = 1;
            info->m_constraintError[turnrow] = spin[axis] * sweep;
            info->m_lowerLimit[turnrow] = -torque * step;
            info->m_upperLimit[turnrow] = torque * step;
        }
    }

    void BulletKinematicDrive::setParam(int, btScalar, int) {}

    btScalar BulletKinematicDrive::getParam(int, int) const { return 0; }
}
