#pragma once

#include <memory>
#include <vector>

#include "drivers/bullet/bulletvolume.h"
#include "physics/body.h"

namespace Orvane
{
    class BulletBodyHost;

    // A body over a Bullet rigid body, which exists only while the body needs
    // one (a mass, or a shape). Kinematic for the character and kinematic
    // physics modes, dynamic otherwise; a dynamic body of mass 0 is static.
    class BulletBody : public Body
    {
    public:
        BulletBody();
        ~BulletBody() override;

        void Detach() override;
        void AddBuoyancyForce(float nx, float ny, float nz, float d, float density, float viscosity) override;
        void SetForce(const Vec3& force) override;
        void SetTorque(const Vec3& torque) override;
        void AddForce(const Vec3& force) override;
        void AddTorque(const Vec3& torque) override;
        void SetFriction(float staticfriction, float kineticfriction) override;
        void SetGravityMode(bool mode) override;
        void SetSweptCollisionMode(bool mode) override;
        void SetCollisionType(int type) override;
        bool Active() override;
        void SetShape(Shape* shape, const Mat4& offset) override;
        void SetMass(float mass) override;
        void SetMass(float mass, float cx, float cy, float cz, float ix, float iy, float iz) override;
        void SetScale(const Vec3& scale) override;
        void SetMatrix(const Mat4& matrix, const Quat& rotation) override;
        Vec3 GetVelocity() override;
        void SetVelocity(const Vec3& velocity) override;
        Vec3 GetOmega() override;
        void SetOmega(const Vec3& omega) override;
        Vec3 GetPointVelocity(const Vec3& point) override;
        Vec3 GetCenterOfMass() override;
        bool HasLibraryBody() override;
        bool RequireLibraryBody() override;
        Mat4 GetLibraryMatrix() override;
        void Wake() override;
        void WakeTouching() override;

        bool NeedsBody() const;
        bool Kinematic() const;
        btRigidBody* GetRigidBody() { return rigidbody.get(); }
        // The simulation the body is in, as a body sees it.
        BulletBodyHost* GetSimulation();

        // ---- the simulation's step ----
        // The forces and torques gathered since the last step reach the body.
        void ApplyPending();
        // The world's gravity, or none with the gravity mode off.
        void ApplyGravity(const Vec3& gravity);
        // Buoyancy under the world's water plane, when the world is in water
        // mode and the entity in buoyancy mode.
        void ApplyBuoyancy();
        // A kinematic body moves by the velocities it was given; false once
        // it has none (it leaves the simulation's movers until given one).
        bool MoveKinematic(float seconds);
        void LeaveMovers();
        // The library moved the body during a step.
        void LibraryMoved();
        // The step is over: the changes that waited for it reach the library.
        void FinishDeferred();

        bool inpending = false;
        // The simulation whose movers list the body is on.
        BulletBodyHost* moverhost = nullptr;
        // A joint holds the body: it keeps a library body without mass or shape.
        bool jointed = false;

    private:
        // What every step reads of every body (the kinematic sweep, a moved
        // body's report, each pair's owner) lies together from the start of
        // a cache line: spread over the body's kilobyte, a pile of thousands
        // waited for a line of each body in each of them.
        alignas(64) std::unique_ptr<btRigidBody> rigidbody;
        std::unique_ptr<class BulletMotionState> motion;
        Simulation* castfrom = nullptr;
        BulletBodyHost* bulletsimulation = nullptr;
        Vec3 kinematicvelocity;
        Vec3 kinematicomega;
        std::shared_ptr<btCollisionShape> collision;
        std::vector<std::shared_ptr<btCollisionShape>> parts;
        // The library turns a body about its origin: a centre of mass away
        // from the entity's origin moves the collision by minus the centre
        // (shifted wraps it), and the library body sits at the centre.
        btVector3 centre = btVector3(0, 0, 0);
        std::shared_ptr<btCollisionShape> shifted;
        // A static body whose shape is made of placed hulls (static brushes
        // merged into a model) is given to the library as one body per hull,
        // each where its hull stands, as a brush without a graphics driver
        // is: the library's pairs, points and islands then come out as they
        // do for the separate brushes. The main library body stays out of
        // the world then, holding what the body's calls set.
        struct Piece
        {
            btCollisionShape* hull;   // kept by the collision
            btTransform placement;
        };
        std::vector<Piece> layout;
        std::vector<std::unique_ptr<btRigidBody>> pieces;
        // The collision's closed surface for its volume (buoyancy), made on
        // first use after every change of the collision.
        BulletVolume volume;
        bool volumeready = false;
        bool rebuilding = false;
        // Changes made while the library stepped, waiting for its end.
        bool indeferred = false;
        bool deferredbuild = false;
        bool deferredplace = false;

        void Rebuild();
        // Makes, remakes or drops the library body for the shape it has.
        void RemakeFromShape();
        void DestroyRigidBody();
        void CreateRigidBody();
        void ApplyMassProperties();
        void Readd();
        // The body is given to the library as its pieces.
        bool Split() const;
        // The placed hulls of the collision, or none.
        void ReadLayout(const std::vector<std::shared_ptr<btCollisionShape>>& collisions);
        void MakePieces();
        void DropPieces();
        void PlacePieces();
        // Where the collision's own mass centres, in body space.
        btVector3 CollisionCentre();
        // Moves the library body's origin to the centre, the entity's place
        // kept.
        void UseCentre(const btVector3& centre);
        // The water's lift and turn on the body (the water plane of the world).
        void Buoyancy();
        void QueuePending();
        // Joins the simulation's movers while it has a kinematic velocity or spin.
        void JoinMovers();
        // The library steps: its world may not change under it.
        bool Locked();
        void Defer(bool build, bool place);
        void ForgetDeferred();
    };
}
