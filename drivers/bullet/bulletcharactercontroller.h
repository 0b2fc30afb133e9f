#pragma once

#include <memory>
#include <vector>

#include "physics/charactercontroller.h"
#include "scene/pickinfo.h"

class btCollisionObject;
class btConvexShape;
class btCylinderShape;
class btRigidBody;

namespace Orvane
{
    class BulletBody;
    class BulletSimulation;

    // The character's own movement step over Bullet's queries: upright
    // cylinders probed against the bodies around it (contact pairs), a foot
    // cylinder cast down for the ground, and the entity's kinematic body
    // moved along so that rays and casts find the character.
    class BulletCharacterController : public CharacterController
    {
    public:
        // One hit of the downward cast.
        struct GroundHit
        {
            Vec3 point;
            Vec3 normal;
            const btCollisionObject* object;
        };
        static constexpr int MaxGroundHits = 49;

        BulletCharacterController(Entity* entity, float radius, float height, float stepheight, float crouchheight);
        ~BulletCharacterController() override;

        void SetVelocity(float x, float y, float z) override;
        void AddForce(const Vec3& force) override;
        Vec3 GetVelocity() override;
        void Step(float stepscale) override;

        Vec3 GetTotalVelocity(bool local);
        void GatherNearby(const Vec3& position);
        void Update(Vec3& position);
        bool MeetsLedge(const Vec3& position);
        void StopShortOfLedge(const Vec3& old, Vec3& position);
        bool ProbeGround(Vec3& position);
        bool ConvexCastDown(const Vec3& start, const Vec3& end, PickInfo& pick);
        bool PickGroundHit(const Vec3& start, const Vec3& end, PickInfo& pick);

        Vec3 mincorrection;
        Vec3 maxcorrection;
        Vec3 velocity;
        std::vector<Entity*> touched;
        // The library body met for each entry of touched (null for a walker).
        std::vector<btCollisionObject*> touchedobjects;
        Vec3 groundvelocity;
        Vec3 groundnormal;
        bool touchedtrigger = false;

    private:
        // The walker's motion in this step: the most its pushes bring a body
        // up to.
        Vec3 walking;
        // Upright cylinders of the roles, centred on their own origin.
        std::unique_ptr<btCylinderShape> upper;
        std::unique_ptr<btCylinderShape> crouching;
        std::unique_ptr<btCylinderShape> foot;
        std::unique_ptr<btCollisionObject> probe;
        std::vector<GroundHit> hits;
        float groundhitdistance = 0.0f;
        // Where the hits were cast: a walker that has settled casts again from
        // the same place, and finds the same hits unless a script ran since.
        Vec3 caststart;
        Vec3 castend;
        bool castkept = false;
        // The upper body met the top of a ledge higher than the step height
        // in this pass: the foot cannot climb it, so it is a wall.
        bool ledgeblocked = false;

        // A push (AddForce) across the walk that the walk has not yet
        // brought back to its wished speed: the walk's speed shaping would
        // turn it along the wish.
        bool shoved = false;

        BulletSimulation* GetSimulation();
        Vec3 Guarded(const Vec3& from, const Vec3& d);
        Vec3 SweepLevel(Vec3 at, Vec3 rest);
        float UprightReach();
        Vec3 RayUpright(Vec3 at, float dy);
        bool SupportMoves(const Vec3& position);
        void GatherAround(const Vec3& position);
        btRigidBody* OwnRigidBody();
        void MoveBody(const Vec3& position);
        void ResolveBody(Entity* other, btCollisionObject* object, Vec3& position, const Vec3& center,
                         const Vec3& start);
        void ResolveCharacter(Entity* other, Vec3& position);
        Vec3 Shove(Entity* other, const Vec3& push, float depth);
        bool Holds(const Vec3& normal, float grip, const Vec3& moving) const;
        Vec3 Held(const Vec3& normal) const;
        Vec3 Squared(Entity* other, const Vec3& normal, float depth, const Vec3& push, const Vec3& at);
        Vec3 PushedAt(BulletBody* body, const Vec3& point, const Vec3& position);
    };
}
