#pragma once

#include <list>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;
    class PhysicsDriver;
    class Shape;
    class Simulation;
    class World;

    // The physics side of one entity, made when the entity first needs one (a
    // mass, a shape, a physics mode, a force or a velocity). The backend's
    // library body exists only while the body needs one: it has a mass, or a
    // shape. Vectors are world space; torques are in degree units and reach the
    // library in radians.
    class Body
    {
    public:
        PhysicsDriver* driver = nullptr;
        Simulation* simulation = nullptr;
        Entity* entity = nullptr;
        // Read for every pair met and every point of its contacts, with the
        // driver and the entity above: kept on their cache line, a pile's
        // thousands of bodies cost one line each there, not two.
        int collisiontype = 0;
        float elasticity = 0.4f;
        float staticfriction = 0.9f;
        float kineticfriction = 0.5f;
        World* world = nullptr;
        Shape* shape = nullptr;   // one reference
        float mass = 0.0f;        // 0: static
        Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);
        // The state after the last step and after the step before it (axes
        // normalised, no scale).
        Mat4 matrix;
        Mat4 previousmatrix;
        Quat rotation;
        Quat previousrotation;
        Vec3 force;
        Vec3 torque;
        bool gravitymode = true;
        bool sweptcollisionmode = false;
        // The step in which the body was last written back.
        int stepstamp = -1;
        // Took part in a trigger overlap during the step.
        bool triggercontact = false;
        bool intransformlist = false;
        bool inmovedbodies = false;
        // The entity is being placed from the body's state: its new matrix
        // is not sent back.
        bool placing = false;
        // Mass properties of the seven-value SetMass, applied again on every
        // rebuild while set.
        bool explicitmass = false;
        Vec3 centerofmass;
        Vec3 inertia;

        Body();
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;
        virtual ~Body();

        // Becomes the body of the entity, in the entity's world's simulation.
        void Attach(Entity* owner);
        // Leaves the entity and the simulation; the library body goes with it.
        virtual void Detach();

        virtual void AddBuoyancyForce(float nx, float ny, float nz, float d, float density, float viscosity) = 0;
        virtual void SetForce(const Vec3& force) = 0;
        virtual void SetTorque(const Vec3& torque) = 0;
        virtual void AddForce(const Vec3& force) = 0;
        virtual void AddTorque(const Vec3& torque) = 0;
        virtual void SetFriction(float staticfriction, float kineticfriction);
        virtual Vec2 GetFriction();
        virtual void SetGravityMode(bool mode);
        virtual bool GetGravityMode();
        virtual void SetSweptCollisionMode(bool mode);
        virtual bool GetSweptCollisionMode();
        virtual void SetCollisionType(int type);
        // A library body exists and is awake.
        virtual bool Active() = 0;
        // Sets the shape and builds, rebuilds or drops the library body. The
        // offset is accepted and not applied.
        virtual void SetShape(Shape* shape, const Mat4& offset) = 0;
        virtual void SetMass(float mass) = 0;
        virtual void SetMass(float mass, float cx, float cy, float cz, float ix, float iy, float iz) = 0;
        // Rebuilds the collision when the scale changed.
        virtual void SetScale(const Vec3& scale) = 0;
        // Teleports the body (the entity moved).
        virtual void SetMatrix(const Mat4& matrix, const Quat& rotation) = 0;
        virtual Vec3 GetVelocity() = 0;
        virtual void SetVelocity(const Vec3& velocity) = 0;
        virtual Vec3 GetOmega() = 0;
        virtual void SetOmega(const Vec3& omega) = 0;
        virtual Vec3 GetPointVelocity(const Vec3& point) = 0;
        // The library's centre of mass, in body space.
        virtual Vec3 GetCenterOfMass() = 0;
        virtual bool HasLibraryBody() = 0;
        // A joint needs a library body even without mass or shape; false when
        // none can be made.
        virtual bool RequireLibraryBody() { return HasLibraryBody(); }
        // The library's transform after a step (axes normalised).
        virtual Mat4 GetLibraryMatrix() = 0;
        // Wakes a sleeping body (the entity's "Wake" script function runs).
        virtual void Wake() = 0;
        // Wakes the bodies that rest on, touch or hang from this one, when
        // something about it changed that they cannot see asleep.
        virtual void WakeTouching() {}

        // Places the entity between the last two physics states (t from 0 to
        // 1) without sending the change back to the body.
        void PlaceEntity(double t);

        // Counts up as bodies join their simulation: the order of its list
        // of bodies, for lists of a few of them kept in the same order.
        unsigned long long JoinOrder() const { return joinorder; }

    private:
        friend class Simulation;
        std::list<Body*>::iterator simulationiterator;
        unsigned long long joinorder = 0;
        bool insimulation = false;
    };
}
