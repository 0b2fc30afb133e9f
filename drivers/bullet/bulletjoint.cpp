#include "drivers/bullet/bulletjoint.h"

#include <btBulletDynamicsCommon.h>
#include <algorithm>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletbodyhost.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletkinematicdrive.h"
#include "drivers/bullet/bulletmath.h"
#include "math/math.h"
#include "scene/physicsnumbers.h"
#include "physics/simulation.h"

namespace Orvane
{
    namespace
    {
        // The most a motor may push in one step.
        constexpr float MotorImpulse = 100.0f;
        constexpr float SliderForce = 1000.0f;
        // A swing of this many degrees or more is no limit.
        constexpr float FreeSwing = 179.0f;
        // A carried body is pulled and turned with at most this much per unit
        // of its mass (at the build).
        constexpr float KinematicFriction = 1000.0f;

        // A world frame at the point whose axis (0 x, 2 z) is the direction.
        btTransform Frame(const Vec3& origin, const Vec3& direction, int axis)
        {
            Mat4 m;
            if (direction.Length() > 0.0f) m.AlignToVector(direction.Normalize(), axis);
            m[3] = Vec4(origin.x, origin.y, origin.z, 1.0f);
            return ToBullet(Unscaled(m));
        }

        // A world frame at the point whose first axis is exactly the arm.
        // Turned there from angles in floats, the axes strayed from a
        // straight down arm by about 2e-9: enough, under a box a million
        // times its own weight, for the conjugate-gradient passes to lose
        // their way, and the heavy box fell away where an exact frame holds
        // it to hundredths.
        btTransform ArmFrame(const Vec3& origin, const Vec3& arm)
        {
            btTransform frame(btMatrix3x3::getIdentity(), ToBullet(origin));
            btVector3 x = ToBullet(arm);
            if (!(x.length2() > 0)) return frame;
            x.normalize();
            btVector3 y, z;
            btPlaneSpace1(x, y, z);
            frame.getBasis().setValue(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
            return frame;
        }
    }

    BulletJoint::BulletJoint() = default;

    BulletJoint::~BulletJoint() { DropConstraint(); }

    btRigidBody* BulletJoint::LibraryBody(Entity* entity)
    {
        if (entity == nullptr) return nullptr;
        BulletBody* body = dynamic_cast<BulletBody*>(entity->body);
        return body != nullptr ? body->GetRigidBody() : nullptr;
    }

    void BulletJoint::DropConstraint()
    {
        if (constraint != nullptr)
        {
            // What the joint held, asleep, would hang where it let go.
            for (btRigidBody* body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
                if (!body->isStaticOrKinematicObject()) body->activate(true);
            if (dynamics != nullptr) dynamics->removeConstraint(constraint.get());
            constraint.reset();
        }
        motoron = false;
    }

    void BulletJoint::ConstraintGone(btTypedConstraint* c)
    {
        BulletJoint* joint = static_cast<BulletJoint*>(c->getUserConstraintPtr());
        if (joint != nullptr) joint->DropConstraint();
    }

    void BulletJoint::Unlink(Entity* entity)
    {
        DropConstraint();
        Joint::Unlink(entity);
    }

    void BulletJoint::Build()
    {
        btRigidBody* a = LibraryBody(child);
        if (a == nullptr || constraint != nullptr) return;
        btRigidBody* b = LibraryBody(parent);
        if (parent != nullptr && b == nullptr) return;
        BulletBody* childbody = static_cast<BulletBody*>(child->body);
        BulletBodyHost* simulation = childbody->GetSimulation();
        if (simulation == nullptr) return;
        dynamics = simulation->GetDynamicsWorld();
        const btTransform ta = a->getCenterOfMassTransform();
        const btTransform tb = b != nullptr ? b->getCenterOfMassTransform() : btTransform::getIdentity();
        const Vec3 childposition = FromBullet(ta.getOrigin());
        switch (type)
        {
        case HingeType:
        {
            const btTransform frame = Frame(position, pin, 2);
            btHingeConstraint* hinge = b != nullptr
                                           ? new btHingeConstraint(*a, *b, ta.inverse() * frame, tb.inverse() * frame)
                                           : new btHingeConstraint(*a, ta.inverse() * frame);
            constraint.reset(hinge);
            rate = Math::Radians(10.0f);
            limits = Vec2(-180.0f, 180.0f);
            break;
        }
        case SliderType:
        {
            const btTransform frame = Frame(position, pin, 0);
            btSliderConstraint* slider =
                b != nullptr ? new btSliderConstraint(*b, *a, tb.inverse() * frame, ta.inverse() * frame, true)
                             : new btSliderConstraint(*a, ta.inverse() * frame, true);
            slider->setMaxLinMotorForce(SliderForce);
            constraint.reset(slider);
            rate = 1.0f;
            break;
        }
        case BallType:
        {
            const btTransform frame = ArmFrame(position, childposition - position);
            // The child is the constraint's first body, whose frame turns
            // with it: the three rows that hold the joint point lie along
            // the arm and across it wherever the arm swings. Held along
            // fixed world axes (Bullet's one-body form puts the world
            // first), a small bob far from its joint, far easier to turn
            // than to move, met rows coupled a thousand to one: the passes
            // left the arm stretching by a third of its length at a swing.
            btRigidBody& world = btTypedConstraint::getFixedBody();
            btGeneric6DofSpring2Constraint* ball = new btGeneric6DofSpring2Constraint(
                *a, b != nullptr ? *b : world, ta.inverse() * frame, b != nullptr ? tb.inverse() * frame : frame);
            for (int axis = 0; axis < 3; ++axis)
            {
                ball->setLimit(axis, 0.0f, 0.0f);
                ball->setLimit(axis + 3, 1.0f, -1.0f);
            }
            constraint.reset(ball);
            if (b != nullptr)
            {
                const Vec3 parentposition = FromBullet(tb.getOrigin());
                const Vec3 direction = (childposition - parentposition).Normalize();
                pin = FromBullet(tb.getBasis().transpose() * ToBullet(direction)).Normalize();
            }
            else
                pin = childposition - position;
            break;
        }
        case FixedType:
        {
            const btTransform frame(btMatrix3x3::getIdentity(), ta.getOrigin());
            constraint.reset(new btFixedConstraint(*a, *b, ta.inverse() * frame, tb.inverse() * frame));
            break;
        }
        case KinematicType:
        {
            // The target starts at the joint point in the child's rotation;
            // the drive pulls that point of the child after it, as hard as
            // the child's mass allows and no harder: the mass its library
            // body carries (a heavy body's is bounded), which the limit
            // moves as the body's own mass would be moved. Taken from the
            // body's own, 3e38 made the limit infinite and the body stayed.
            const btTransform frame(ta.getBasis(), ToBullet(position));
            const float limit = KinematicFriction * float(a->getMass());
            constraint.reset(new BulletKinematicDrive(*a, ta.inverse() * frame, limit, limit));
            break;
        }
        default: return;
        }
        constraint->setUserConstraintPtr(this);
        dynamics->addConstraint(constraint.get(), true);
        a->activate(true);
        if (type == BallType && b != nullptr) SetLimits(180.0f, 0.0f);
        if (type == HingeType) SetLimits(-180.0f, 180.0f);
        DisableLimits();
    }

    void BulletJoint::ApplyLimits(bool on)
    {
        if (constraint == nullptr) return;
        if (type == HingeType)
        {
            btHingeConstraint* hinge = static_cast<btHingeConstraint*>(constraint.get());
            if (on)
                hinge->setLimit(Math::Radians(limits.x), Math::Radians(limits.y));
            else
                hinge->setLimit(1.0f, -1.0f);
        }
        else if (type == SliderType)
        {
            btSliderConstraint* slider = static_cast<btSliderConstraint*>(constraint.get());
            slider->setLowerLinLimit(on ? limits.x : 1.0f);
            slider->setUpperLinLimit(on ? limits.y : -1.0f);
        }
    }

    void BulletJoint::SetLimits(float lower, float upper)
    {
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(lower) && PhysicsNumbers::Finite(upper), "Joint limits"))
            return;
        limits = Vec2(lower, upper);
        if (constraint == nullptr) return;
        if (type == HingeType || type == SliderType)
        {
            if (limitsenabled && !motoron) ApplyLimits(true);
        }
        else if (type == BallType)
        {
            // Swing about the two axes across the arm, twist about the arm.
            btGeneric6DofSpring2Constraint* ball = static_cast<btGeneric6DofSpring2Constraint*>(constraint.get());
            const float swing = Math::Radians(lower);
            const float twist = Math::Radians(std::fabs(upper));
            ball->setLimit(3, -twist, twist);
            for (int axis = 4; axis < 6; ++axis)
                if (lower >= FreeSwing)
                    ball->setLimit(axis, 1.0f, -1.0f);
                else
                    ball->setLimit(axis, -swing, swing);
        }
        WakeBodies();
    }

    void BulletJoint::EnableLimits()
    {
        limitsenabled = true;
        if (!motoron) ApplyLimits(true);
        WakeBodies();
    }

    void BulletJoint::DisableLimits()
    {
        limitsenabled = false;
        if (!motoron) ApplyLimits(false);
        WakeBodies();
    }

    void BulletJoint::EnableMotor()
    {
        if ((type != HingeType && type != SliderType) || constraint == nullptr) return;
        ApplyLimits(false);
        motoron = true;
        if (type == SliderType) static_cast<btSliderConstraint*>(constraint.get())->setPoweredLinMotor(true);
        WakeBodies();
    }

    void BulletJoint::DisableMotor()
    {
        if ((type != HingeType && type != SliderType) || constraint == nullptr) return;
        ApplyLimits(limitsenabled);
        motoron = false;
        if (type == HingeType)
            static_cast<btHingeConstraint*>(constraint.get())->enableMotor(false);
        else
            static_cast<btSliderConstraint*>(constraint.get())->setPoweredLinMotor(false);
        WakeBodies();
    }

    bool BulletJoint::LimitsEnabled() { return limitsenabled; }

    bool BulletJoint::MotorEnabled() { return motoron; }

    void BulletJoint::SetAngle(float a)
    {
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(a), "Joint angle")) return;
        if (limitsenabled) a = Math::Clamp(a, limits.x, limits.y);
        if (a == targetangle) return;
        if (type != HingeType && type != SliderType) return;
        targetangle = a;
        if (motoron) WakeBodies();
    }

    float BulletJoint::GetAngle()
    {
        if (constraint == nullptr) return 0.0f;
        if (type == HingeType) return Math::Degrees(static_cast<btHingeConstraint*>(constraint.get())->getHingeAngle());
        if (type == SliderType)
        {
            btSliderConstraint* slider = static_cast<btSliderConstraint*>(constraint.get());
            slider->calculateTransforms(slider->getRigidBodyA().getCenterOfMassTransform(),
                                        slider->getRigidBodyB().getCenterOfMassTransform());
            return float(slider->getLinearPos());
        }
        return 0.0f;
    }

    void BulletJoint::SetMotorSpeed(float speed)
    {
        // The motor moves its body at that speed (a hinge's in degrees).
        const float most = type == HingeType ? Math::Degrees(PhysicsNumbers::MaxSpeed) : PhysicsNumbers::MaxSpeed;
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Within(speed, most), "Joint motor speed")) return;
        if (speed == motorspeed) return;
        motorspeed = speed;
        if (type == HingeType) rate = Math::Radians(speed);
        if (type == SliderType) rate = speed;
    }

    float BulletJoint::GetMotorSpeed() { return motorspeed; }

    void BulletJoint::Step()
    {
        if (!motoron || constraint == nullptr) return;
        const float seconds = Simulation::StepSeconds;
        const float limit = std::fabs(rate);
        if (type == HingeType)
        {
            btHingeConstraint* hinge = static_cast<btHingeConstraint*>(constraint.get());
            const float error = Math::Radians(targetangle) - float(hinge->getHingeAngle());
            hinge->enableAngularMotor(true, Math::Clamp(error / seconds, -limit, limit), MotorImpulse);
        }
        else
        {
            // The coming step still carries the slider by the speed it has;
            // the motor's speed tells the step after it. Asked for what is
            // left of the way once the coming step is done, it comes to rest
            // on the target instead of swinging about it.
            const float error = targetangle - GetAngle() - SliderSpeed() * seconds;
            btSliderConstraint* slider = static_cast<btSliderConstraint*>(constraint.get());
            slider->setTargetLinMotorVelocity(Math::Clamp(error / seconds, -limit, limit));
        }
    }

    float BulletJoint::SliderSpeed()
    {
        btSliderConstraint* slider = static_cast<btSliderConstraint*>(constraint.get());
        const btRigidBody& a = slider->getRigidBodyA();
        const btRigidBody& b = slider->getRigidBodyB();
        const btVector3 pa = slider->getCalculatedTransformA().getOrigin();
        const btVector3 pb = slider->getCalculatedTransformB().getOrigin();
        const btVector3 relative = b.getVelocityInLocalPoint(pb - b.getCenterOfMassPosition()) -
                                   a.getVelocityInLocalPoint(pa - a.getCenterOfMassPosition());
        return float(relative.dot(slider->getCalculatedTransformA().getBasis().getColumn(0)));
    }

    void BulletJoint::WakeBodies()
    {
        for (Entity* entity : {child, parent})
        {
            btRigidBody* body = LibraryBody(entity);
            if (body != nullptr && body->getInvMass() > 0.0f) body->activate(true);
        }
    }

    bool BulletJoint::GetTarget(Mat4& target)
    {
        if (type != KinematicType || constraint == nullptr) return false;
        target = FromBullet(static_cast<BulletKinematicDrive*>(constraint.get())->GetTarget());
        return true;
    }

    void BulletJoint::SetTarget(const Mat4& target)
    {
        if (type != KinematicType || constraint == nullptr) return;
        static_cast<BulletKinematicDrive*>(constraint.get())->SetTarget(ToBullet(Unscaled(target)));
        WakeBodies();
    }
}
