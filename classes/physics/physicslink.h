#pragma once

#include "scene/physicsaccess.h"

namespace Orvane
{
    class Body;

    // The physics layer's side of the entity: each entity's body, made the
    // first time one is needed by an entity of a world with a simulation.
    class PhysicsLink : public PhysicsAccess
    {
    public:
        // Installs the link, the world's physics services and nothing else.
        static void Install();

        // The entity's body, made now when it has none; null when the entity
        // is in no world with a simulation.
        static Body* RequireBody(Entity* entity);

        void DestroyBody(Entity* entity) override;
        void ReleaseLinks(Entity* entity) override;
        void MatrixChanged(Entity* entity) override;
        void VisibilityChanged(Entity* entity) override;
        void SetShape(Entity* entity, Shape* shape, const Mat4& matrix) override;
        bool GetShapeBox(Entity* entity, AABB& box) override;
        // Shapes of entities' geometry (physicslinkshapes.cpp).
        bool BuildShape(Entity* entity, bool separate, bool recursive) override;
        bool BuildCollisionShape(Entity* entity, Shape* compound, Entity* root, bool convex) override;
        bool BuildSceneShape(Entity* entity) override;
        void SetMass(Entity* entity, float mass) override;
        void SetMass(Entity* entity, float mass, const Vec3& center, const Vec3& inertia) override;
        void SetPhysicsMode(Entity* entity, int mode) override;
        void AddForce(Entity* entity, const Vec3& force) override;
        void AddTorque(Entity* entity, const Vec3& torque) override;
        void AddBuoyancyForce(Entity* entity, float nx, float ny, float nz, float d, float density,
                              float viscosity) override;
        void SetVelocity(Entity* entity, const Vec3& velocity) override;
        Vec3 GetVelocity(Entity* entity) override;
        void SetOmega(Entity* entity, const Vec3& omega) override;
        Vec3 GetOmega(Entity* entity) override;
        Vec3 GetPointVelocity(Entity* entity, const Vec3& point) override;
        bool GetCenterOfMass(Entity* entity, Vec3& center) override;
        bool GetPhysicsMatrix(Entity* entity, Mat4& matrix, Quat& rotation) override;
        void SetFriction(Entity* entity, float staticfriction, float kineticfriction) override;
        void SetElasticity(Entity* entity, float elasticity) override;
        float GetElasticity(Entity* entity) override;
        void SetGravityMode(Entity* entity, bool mode) override;
        bool GetGravityMode(Entity* entity) override;
        void SetSweptCollisionMode(Entity* entity, bool mode) override;
        bool GetSweptCollisionMode(Entity* entity) override;
        void SetCollisionType(Entity* entity, int type) override;
        bool Active(Entity* entity) override;
        int GetCollisionResponse(int type0, int type1) override;
        void Interpolate(Entity* entity, double t) override;
        void SetInput(Entity* entity, float angle, float move, float strafe, float jump, bool crouch,
                      float maxacceleration, float maxdeceleration, bool detailed, float maxrotationspeed) override;
        bool GoToPoint(Entity* entity, const Vec3& point, float speed, float acceleration) override;
        bool Follow(Entity* entity, Entity* target, float speed, float acceleration) override;
        void Stop(Entity* entity) override;
        bool GetAirborne(Entity* entity) override;
        bool GetCrouched(Entity* entity) override;

    private:
        // Lets the controller go and gives the entity back its own shape.
        void LeaveCharacterMode(Entity* entity);
    };
}
