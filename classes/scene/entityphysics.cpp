// Entity's physics operations: what they send to the physics layer's body.
// The layer decides when a body is made (the first call that needs one);
// without a body the setters do nothing and the getters give the no-body
// values.
#include <cmath>
#include <limits>
#include <string>

#include "core/debug.h"
#include "core/system.h"
#include "math/mat4.h"
#include "math/math.h"
#include "math/quat.h"
#include "math/transform.h"
#include "scene/entity.h"
#include "scene/physicsaccess.h"
#include "scene/physicsnumbers.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        PhysicsAccess* Physics() { return PhysicsAccess::Get(); }

        bool BodyMode(int mode) { return mode == Entity::RigidBodyPhysics || mode == Entity::KinematicPhysics; }

        bool Finite(float x, float y, float z) { return PhysicsNumbers::Finite(Vec3(x, y, z)); }

        // The entity's turn in the world and nothing else. A spin is an axis
        // and a rate, both of which a scale leaves alone: carried through the
        // whole matrix, a body of scale 2 spinning at 1 rad/s would read 0.5
        // in its own space. Made unit again, as a mirroring scale leaves the
        // quaternion read from the matrix short of it.
        Mat4 TurnOf(Entity* entity)
        {
            Mat4 turn;
            turn.MakeRotation(entity->GetQuaternion(true).Normalize());
            return turn;
        }

        // A mass is 0 (static) or more; below 0 the library would move the
        // body as no mass moves (it falls into what holds it).
        bool Mass(float m) { return PhysicsNumbers::Accept(std::isfinite(m) && m >= 0.0f, "Body mass"); }
    }

    void Entity::SetPhysicsMode(int mode)
    {
        if (mode == physicsmode) return;
        physicsmode = mode;
        if (mode < 0 || mode > KinematicPhysics) Debug::Error("Invalid physics mode.");
        // The character controller comes with the character layer: in that
        // mode the body only gives up its mass.
        Physics()->SetPhysicsMode(this, mode);
    }

    int Entity::GetPhysicsMode() { return physicsmode; }

    void Entity::SetMass(float m)
    {
        if (!Mass(m)) return;
        mass = m;
        masscenterset = false;
        Physics()->SetMass(this, m);
    }

    void Entity::SetMass(float m, float cx, float cy, float cz, float ix, float iy, float iz)
    {
        // An inertia below 0 turns the body faster the harder it is held.
        if (!Mass(m) ||
            !PhysicsNumbers::Accept(PhysicsNumbers::Within(Vec3(cx, cy, cz), PhysicsNumbers::MaxCentre),
                                    "Body center of mass") ||
            !PhysicsNumbers::Accept(Finite(ix, iy, iz) && ix >= 0.0f && iy >= 0.0f && iz >= 0.0f, "Body inertia"))
            return;
        mass = m;
        masscenterset = true;
        Extras& block = GetExtras();
        block.masscenter[0] = cx;
        block.masscenter[1] = cy;
        block.masscenter[2] = cz;
        block.inertia[0] = ix;
        block.inertia[1] = iy;
        block.inertia[2] = iz;
        Physics()->SetMass(this, m, Vec3(cx, cy, cz), Vec3(ix, iy, iz));
    }

    float Entity::GetMass() { return mass; }

    void Entity::AddForce(const Vec3& force, bool global)
    {
        // In character mode the physics layer hands the force to the controller.
        Physics()->AddForce(this, global ? force : Transform::Vector(force, this, WorldSpace));
    }

    void Entity::AddForce(float x, float y, float z, bool global) { AddForce(Vec3(x, y, z), global); }

    void Entity::AddTorque(const Vec3& torque, bool global)
    {
        Physics()->AddTorque(this, global ? torque : Transform::Vector(torque, this, WorldSpace));
    }

    void Entity::AddTorque(float x, float y, float z, bool global) { AddTorque(Vec3(x, y, z), global); }

    void Entity::AddPointForce(const Vec3& force, const Vec3& point, bool global)
    {
        if (body == nullptr) return;
        if (!global)
        {
            AddPointForce(Transform::Vector(force, this, WorldSpace), Transform::Point(point, this, WorldSpace), true);
            return;
        }
        Vec3 center;
        if (!Physics()->GetCenterOfMass(this, center)) return;
        // Both halves or neither: a point that is no number would let the
        // force through and leave its torque refused.
        if (!PhysicsNumbers::Accept(Finite(point.x, point.y, point.z), "Body force")) return;
        const Vec3 arm = point - center;
        const Vec3 radians = arm.Cross(force);
        const Vec3 torque(Math::Degrees(radians.x), Math::Degrees(radians.y), Math::Degrees(radians.z));
        AddForce(force, true);
        AddTorque(torque, true);
    }

    void Entity::AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global)
    {
        AddPointForce(Vec3(fx, fy, fz), Vec3(px, py, pz), global);
    }

    void Entity::AddBuoyancyForce(float nx, float ny, float nz, float d, float density, float viscosity)
    {
        Physics()->AddBuoyancyForce(this, nx, ny, nz, d, density, viscosity);
    }

    void Entity::SetVelocity(const Vec3& velocity, bool global)
    {
        // A character's controller takes the vector as it is given.
        if (physicsmode == CharacterPhysics)
        {
            Physics()->SetVelocity(this, velocity);
            return;
        }
        Physics()->SetVelocity(this, global ? velocity : Transform::Vector(velocity, this, WorldSpace));
    }

    void Entity::SetVelocity(float x, float y, float z, bool global) { SetVelocity(Vec3(x, y, z), global); }

    Vec3 Entity::GetVelocity(bool global)
    {
        if (!BodyMode(physicsmode) && physicsmode != CharacterPhysics) return Vec3(0.0f, 0.0f, 0.0f);
        const Vec3 velocity = Physics()->GetVelocity(this);
        return global ? velocity : Transform::Vector(velocity, WorldSpace, this);
    }

    void Entity::SetOmega(const Vec3& omega, bool global)
    {
        const Mat4 world;
        Physics()->SetOmega(this, global ? omega : Transform::Vector(omega, TurnOf(this), world));
    }

    void Entity::SetOmega(float x, float y, float z, bool global) { SetOmega(Vec3(x, y, z), global); }

    Vec3 Entity::GetOmega(bool global)
    {
        // A spin is an axis scaled by its rate: it turns into the entity's
        // space as a direction does, never as a set of angles, and unlike a
        // velocity it is not measured in the entity's units. Back through the
        // turn's transpose, its exact inverse.
        const Vec3 omega = Physics()->GetOmega(this);
        const Mat4 world;
        return global ? omega : Transform::Vector(omega, TurnOf(this).Transpose(), world);
    }

    Vec3 Entity::GetPointVelocity(const Vec3& point) { return Physics()->GetPointVelocity(this, point); }

    Vec3 Entity::GetPointVelocity(float x, float y, float z) { return GetPointVelocity(Vec3(x, y, z)); }

    Mat4 Entity::GetPhysicsMatrix()
    {
        Mat4 matrix;
        Quat rotation;
        return Physics()->GetPhysicsMatrix(this, matrix, rotation) ? matrix : mat;
    }

    void Entity::PhysicsSetPosition(const Vec3& target, float strength, bool global)
    {
        Mat4 matrix;
        Quat rotation;
        if (body == nullptr || !Physics()->GetPhysicsMatrix(this, matrix, rotation)) return;
        const Vec3 point = global ? target : Transform::Point(target, this, WorldSpace);
        Physics()->SetVelocity(this, (point - matrix.GetTranslation()) * 60.0f * strength);
    }

    void Entity::PhysicsSetPosition(float x, float y, float z, float strength, bool global)
    {
        PhysicsSetPosition(Vec3(x, y, z), strength, global);
    }

    void Entity::PhysicsSetRotation(const Quat& target, float strength, bool global)
    {
        Mat4 matrix;
        Quat rotation;
        if (body == nullptr || !Physics()->GetPhysicsMatrix(this, matrix, rotation)) return;
        const Quat goal = global ? target : Transform::Rotation(target, this, WorldSpace);
        // The turn takes 1/strength seconds: no strength, no end to it, and
        // the body stops turning.
        const double span = strength == 0.0f ? std::numeric_limits<double>::infinity() : 1.0 / double(strength);
        // The quaternions turn the opposite way to the body's angular velocity,
        // so the turn is measured from the goal back to the body's rotation. It
        // is in degrees; the body's angular velocity is not.
        const Vec3 degrees = goal.GetAngularVelocity(rotation, span);
        Physics()->SetOmega(this, Vec3(Math::Radians(degrees.x), Math::Radians(degrees.y), Math::Radians(degrees.z)));
    }

    void Entity::PhysicsSetRotation(const Vec3& rotation, float strength, bool global)
    {
        PhysicsSetRotation(Quat(rotation), strength, global);
    }

    void Entity::PhysicsSetRotation(float pitch, float yaw, float roll, float strength, bool global)
    {
        PhysicsSetRotation(Quat(Vec3(pitch, yaw, roll)), strength, global);
    }

    void Entity::SetFriction(float staticfriction, float kineticfriction)
    {
        Physics()->SetFriction(this, staticfriction, kineticfriction);
    }

    void Entity::SetElasticity(float elasticity) { Physics()->SetElasticity(this, elasticity); }

    float Entity::GetElasticity() { return Physics()->GetElasticity(this); }

    void Entity::SetGravityMode(bool mode) { Physics()->SetGravityMode(this, mode); }

    bool Entity::GetGravityMode() { return Physics()->GetGravityMode(this); }

    void Entity::SetSweptCollisionMode(bool mode) { Physics()->SetSweptCollisionMode(this, mode); }

    bool Entity::GetSweptCollisionMode() { return Physics()->GetSweptCollisionMode(this); }

    int Entity::GetCollisionType() { return collisiontype; }

    void Entity::SetCollisionType(int type)
    {
        collisiontype = type;
        if (body != nullptr) Physics()->SetCollisionType(this, type);
    }

    void Entity::SetBuoyancyMode(bool mode) { buoyancymode = mode; }

    bool Entity::GetBuoyancyMode() { return buoyancymode; }

    void Entity::SetShape(Shape* newshape)
    {
        if (newshape == shape) return;
        SetShape(newshape, Mat4());
    }

    void Entity::SetShape(Shape* newshape, const Mat4& matrix) { Physics()->SetShape(this, newshape, matrix); }

    Shape* Entity::GetShape() { return shape; }

    // An entity has no shape of a kind to offer (models do): whatever the
    // type, it is left without one.
    void Entity::SetShapeType(int) { SetShape(nullptr); }

    bool Entity::BuildShape(bool separate, bool recursive) { return Physics()->BuildShape(this, separate, recursive); }

    bool Entity::BuildShape(Shape* compound, Entity* root, bool convex)
    {
        return Physics()->BuildCollisionShape(this, compound, root, convex);
    }

    bool Entity::BuildSceneShape() { return Physics()->BuildSceneShape(this); }

    void Entity::CollectShapeGeometry(std::vector<ShapeGeometry>& pieces, Entity* root, bool separate, bool recursive)
    {
        if (root == nullptr) root = this;
        // Root's inverse after the entity's own matrix: the entity's space
        // carried into the root's.
        Mat4 placement;
        Mat4::MultiplyAffine(root->mat.Inverse(), mat, placement);
        AddShapeGeometry(pieces, placement, separate);
        if (!recursive) return;
        for (Entity* child : kids) child->CollectShapeGeometry(pieces, root, separate, true);
    }

    void Entity::AddShapeGeometry(std::vector<ShapeGeometry>&, const Mat4&, bool) {}

    bool Entity::AddCollisionGeometry(std::vector<ShapeGeometry>&, const Mat4&) { return false; }

    void Entity::Interpolate(double t) { Physics()->Interpolate(this, t); }

    void Entity::SetCharacterControllerAngle(float angle)
    {
        if (PhysicsNumbers::Accept(std::isfinite(angle), "Character controller angle")) charactercontrollerangle = angle;
    }

    float Entity::GetCharacterControllerAngle() { return charactercontrollerangle; }

    bool Entity::GetAirborne() { return physicsmode == CharacterPhysics && Physics()->GetAirborne(this); }

    bool Entity::GetCrouched() { return physicsmode == CharacterPhysics && Physics()->GetCrouched(this); }

    bool Entity::GoToPoint(const Vec3& point, float speed, float acceleration)
    {
        if (physicsmode != CharacterPhysics) return false;
        return Physics()->GoToPoint(this, point, speed, acceleration);
    }

    bool Entity::GoToPoint(float x, float y, float z, float speed, float acceleration)
    {
        return GoToPoint(Vec3(x, y, z), speed, acceleration);
    }

    bool Entity::Follow(Entity* target, float speed, float acceleration)
    {
        if (physicsmode != CharacterPhysics) return false;
        return Physics()->Follow(this, target, speed, acceleration);
    }

    void Entity::Stop()
    {
        if (physicsmode == CharacterPhysics) Physics()->Stop(this);
    }

    void Entity::SetInput(float angle, float move, float strafe, float jump, bool crouch, float maxacceleration,
                          float maxdeceleration, bool detailed, float maxrotationspeed)
    {
        if (physicsmode != CharacterPhysics) return;
        Physics()->SetInput(this, angle, move, strafe, jump, crouch, maxacceleration, maxdeceleration, detailed,
                            maxrotationspeed);
    }

    void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

    bool Entity::Active() { return Physics()->Active(this); }
}
