#pragma once

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

namespace Orvane
{
    // Drives one body's point and rotation toward a target place with a
    // bounded force and torque, as a hand carrying it would: six rows that
    // ask for the whole way in one step, each held to the limit given. What
    // the body meets (a wall) pushes back with all it has, so the body stops
    // there and the target goes on without it.
    class BulletKinematicDrive : public btTypedConstraint
    {
    public:
        // The point is in the body's centre-of-mass frame; the target starts
        // where the point and the body's rotation are now. Limits are a force
        // and a torque.
        BulletKinematicDrive(btRigidBody& body, const btTransform& point, btScalar force, btScalar torque);

        void SetTarget(const btTransform& target) { this->target = target; }
        const btTransform& GetTarget() const { return target; }

        void getInfo1(btConstraintInfo1* info) override;
        void getInfo2(btConstraintInfo2* info) override;
        // The rows take no tuning.
        void setParam(int num, btScalar value, int axis = -1) override;
        btScalar getParam(int num, int axis = -1) const override;

    private:
        btTransform point;
        btTransform target;
        btScalar force;
        btScalar torque;
    };
}
