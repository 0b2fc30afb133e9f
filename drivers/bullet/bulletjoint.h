#pragma once

#include <memory>

#include "physics/joint.h"

class btRigidBody;
class btTypedConstraint;
class btDiscreteDynamicsWorld;

namespace Orvane
{
    // A joint over a Bullet constraint: hinge and slider constraints driven by
    // a motor of our own toward the target angle or position, a six-axis
    // constraint free in rotation for the ball, a fixed constraint, and for
    // the kinematic joint a drive toward its target with a force and a torque
    // bounded by the body's mass.
    class BulletJoint : public Joint
    {
    public:
        BulletJoint();
        ~BulletJoint() override;

        void SetLimits(float lower, float upper) override;
        void SetAngle(float target) override;
        float GetAngle() override;
        void SetMotorSpeed(float speed) override;
        float GetMotorSpeed() override;
        void EnableLimits() override;
        void EnableMotor() override;
        void DisableLimits() override;
        void DisableMotor() override;
        bool LimitsEnabled() override;
        bool MotorEnabled() override;
        void Build() override;
        void Unlink(Entity* entity) override;
        void Step() override;

        void WakeBodies();
        // The library body under a constraint is going: the constraint goes first.
        static void ConstraintGone(btTypedConstraint* constraint);

    protected:
        bool GetTarget(Mat4& target) override;
        void SetTarget(const Mat4& target) override;

    private:
        std::unique_ptr<btTypedConstraint> constraint;
        btDiscreteDynamicsWorld* dynamics = nullptr;
        float targetangle = 0.0f;
        float motorspeed = 10.0f;
        // The library's rate: radians per second for a hinge, units for a slider.
        float rate = 0.0f;
        bool limitsenabled = false;
        bool motoron = false;

        void DropConstraint();
        void ApplyLimits(bool on);
        // How fast the slider's child runs along the axis (the sign of its
        // position's).
        float SliderSpeed();
        btRigidBody* LibraryBody(Entity* entity);
    };
}
