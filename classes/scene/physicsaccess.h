#pragma once

#include "math/aabb.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;
    class Shape;

    // What an entity's physics operations ask of the physics layer: its body
    // and shape. Vectors are world space. Until the physics layer installs its
    // own, the default answers for an entity without a body: setters do
    // nothing, getters give the no-body values (elasticity 0.4, zero vectors).
    class PhysicsAccess
    {
    public:
        virtual ~PhysicsAccess() = default;

        // The entity is destroyed: its body and its shape reference go.
        virtual void DestroyBody(Entity* entity) {}
        // The entity is destroyed: its joints let go of it, its character
        // controller and its vehicle go. Called before DestroyBody.
        virtual void ReleaseLinks(Entity* entity) {}
        // The entity's global matrix changed: the body follows.
        virtual void MatrixChanged(Entity* entity) {}
        // The entity was hidden or shown, and with it its children: what
        // sleeps against their bodies looks again.
        virtual void VisibilityChanged(Entity* entity) {}
        // Replaces the entity's shape (references kept by the layer); in the
        // body modes the body is rebuilt with it.
        virtual void SetShape(Entity* entity, Shape* shape, const Mat4& matrix) {}
        // The shape's box in the entity's space; false without a shape.
        virtual bool GetShapeBox(Entity* entity, AABB& box) { return false; }
        virtual bool BuildShape(Entity* entity, bool separate, bool recursive) { return false; }
        virtual bool BuildCollisionShape(Entity* entity, Shape* compound, Entity* root, bool convex) { return false; }
        virtual bool BuildSceneShape(Entity* entity) { return false; }

        virtual void SetMass(Entity* entity, float mass) {}
        virtual void SetMass(Entity* entity, float mass, const Vec3& center, const Vec3& inertia) {}
        // The mode's mass rule (the body gets its mass back, or 0).
        virtual void SetPhysicsMode(Entity* entity, int mode) {}
        virtual void AddForce(Entity* entity, const Vec3& force) {}
        virtual void AddTorque(Entity* entity, const Vec3& torque) {}
        virtual void AddBuoyancyForce(Entity* entity, float nx, float ny, float nz, float d, float density,
                                      float viscosity) {}
        virtual void SetVelocity(Entity* entity, const Vec3& velocity) {}
        virtual Vec3 GetVelocity(Entity* entity) { return Vec3(0.0f, 0.0f, 0.0f); }
        virtual void SetOmega(Entity* entity, const Vec3& omega) {}
        virtual Vec3 GetOmega(Entity* entity) { return Vec3(0.0f, 0.0f, 0.0f); }
        virtual Vec3 GetPointVelocity(Entity* entity, const Vec3& point) { return Vec3(0.0f, 0.0f, 0.0f); }
        // The body's centre of mass in world space; false without a body.
        virtual bool GetCenterOfMass(Entity* entity, Vec3& center) { return false; }
        // The body's matrix and rotation; false without a body.
        virtual bool GetPhysicsMatrix(Entity* entity, Mat4& matrix, Quat& rotation) { return false; }
        virtual void SetFriction(Entity* entity, float staticfriction, float kineticfriction) {}
        virtual void SetElasticity(Entity* entity, float elasticity) {}
        virtual float GetElasticity(Entity* entity) { return 0.4f; }
        virtual void SetGravityMode(Entity* entity, bool mode) {}
        virtual bool GetGravityMode(Entity* entity) { return true; }
        virtual void SetSweptCollisionMode(Entity* entity, bool mode) {}
        virtual bool GetSweptCollisionMode(Entity* entity) { return false; }
        virtual void SetCollisionType(Entity* entity, int type) {}
        virtual bool Active(Entity* entity) { return false; }
        // The response table of the current physics driver.
        virtual int GetCollisionResponse(int type0, int type1) { return 0; }
        // Places the entity between its body's last two states.
        virtual void Interpolate(Entity* entity, double t) {}

        // ---- the character controller of an entity in character mode ----
        virtual void SetInput(Entity* entity, float angle, float move, float strafe, float jump, bool crouch,
                              float maxacceleration, float maxdeceleration, bool detailed, float maxrotationspeed) {}
        virtual bool GoToPoint(Entity* entity, const Vec3& point, float speed, float acceleration) { return false; }
        virtual bool Follow(Entity* entity, Entity* target, float speed, float acceleration) { return false; }
        virtual void Stop(Entity* entity) {}
        virtual bool GetAirborne(Entity* entity) { return false; }
        virtual bool GetCrouched(Entity* entity) { return false; }

        // Installed by the physics layer; null puts the default back. Not owned.
        static void Set(PhysicsAccess* access);
        static PhysicsAccess* Get();
    };
}
