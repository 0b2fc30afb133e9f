#pragma once

#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drivers/bullet/bulletfreespin.h"
#include "drivers/bullet/bulletrunaways.h"
#include "drivers/bullet/contacts/bulletsolving.h"

namespace Orvane
{
    // A dynamics world whose bodies fall asleep only at rest: nearly no speed
    // and no acceleration, linear and angular, all through the sleep interval.
    // Bullet's own rule looks at the speed alone, under bounds (0.8, 1.0) that
    // a slow pendulum or a body drifting through empty space stays under while
    // it moves.
    //
    // Made with the calls by which the contacts reach the bodies' owner, it
    // readies each colliding pair's points (BulletPairContacts) and solves
    // them with the pile solver (BulletSolver); given a solver, it solves
    // with that and leaves the points as the library finds them.
    class BulletDynamicsWorld : private BulletSolving, public btDiscreteDynamicsWorld
    {
    public:
        BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                            btConstraintSolver* solver, btCollisionConfiguration* configuration);
        BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                            btCollisionConfiguration* configuration, const BulletContactCalls& calls);

        // A world its last body leaves steps what comes next as a new world
        // would (a level loaded after another; a server and a client that
        // joined later compute the same).
        void removeRigidBody(btRigidBody* body) override;

        // Vehicles push on their chassis at the start of each step, before
        // the contacts and gravity are solved, so that the velocity the step
        // integrates is the one a body is left with: its motion. As Bullet
        // actions they would run after the integration and leave the next
        // step's suspension push in the velocity (a parked car would read
        // gravity's 60th of a second upward while it stands still). What
        // they give a body goes to the solve as a force of the step (see
        // RunVehicles).
        void AddVehicle(btActionInterface* vehicle);
        void RemoveVehicle(btActionInterface* vehicle);

        // For the near callback, once it has let the pair through: the
        // pair's points for the step, found and made ready for the solve;
        // the points that touch go to the bodies' owner when report.
        void Collide(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info,
                     bool report);
        // The points of a pair that overlaps without colliding (a trigger),
        // found and no more.
        void Overlap(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

        // A swept body is stopped where its own shape first touches, however
        // far it moves in a step. Bullet's own sweep (its motion threshold)
        // stays off: it sweeps a sphere smaller than the shape and stops the
        // body where that sphere touches, its shape sunk by the difference (a
        // five-unit box landed 0.6 deep), and the point it adds there takes
        // no bounce. The body's swept sphere radius marks it.
        static void MarkSwept(btRigidBody* body, bool swept) { body->setCcdSweptSphereRadius(swept ? 1 : 0); }
        static bool Swept(const btRigidBody* body);

    protected:
        void internalSingleStepSimulation(btScalar seconds) override;
        void updateActivationState(btScalar seconds) override;
        // Bullet's move of every body to where its velocity takes it, and
        // then the stop of a body that would end the step too deep in what
        // it meets (see StopAtFirstTouch).
        void integrateTransforms(btScalar seconds) override;
        // Bullet's step of every body's velocity by its forces, where that
        // takes it, and then the angular momentum each free body carries
        // into the solve.
        void predictUnconstraintMotion(btScalar seconds) override;
        // Bullet's search for the step's contacts, and then the free bodies
        // they touch handed back to the library.
        void performDiscreteCollisionDetection() override;

    private:
        void StartAfresh();
        // The step's phases of our own, in the order the step runs them.
        void Prepare(btScalar seconds);
        void RunVehicles(btScalar seconds);
        // Where each body's step takes it, its forces counted (its broadphase
        // box spans that).
        void PredictForcedMotion(btScalar seconds);
        void VehiclesSolved();
        void Detect(btScalar seconds);
        void Bounce();
        // Islands sleep as the bodies that meet (see BulletIslands).
        void SleepByIslandsThatMeet();
        // How an awake body has moved of late.
        struct Motion
        {
            btTransform place;
            btVector3 linear;
            btVector3 angular;
        };

        // A body the step may take too deep, and where it stood.
        struct Start
        {
            btRigidBody* body;
            btTransform place;
            btScalar radius;    // of a sphere about its origin inside its shape
            bool movableonly;   // too fast for its size, and not swept
        };

        // A convex part of a body's shape, where it stands at the start and
        // at the end of the step.
        struct Part
        {
            const btConvexShape* shape;
            btTransform from;
            btTransform to;
        };

        typedef std::pair<const btCollisionObject*, const btCollisionObject*> Pair;

        std::unordered_map<const btRigidBody*, Motion> motions;
        BulletRunaways runaways;
        BulletFreeSpin freespin;
        std::vector<btActionInterface*> vehicles;
        // A body the vehicles pushed in this step: its velocity before, and
        // its own forces.
        struct Acted
        {
            btRigidBody* body;
            btVector3 linear;
            btVector3 angular;
            btVector3 force;
            btVector3 torque;
        };
        std::vector<Acted> acted;
        // Reused from step to step.
        std::vector<Pair> meeting;
        std::vector<Start> starts;
        std::vector<Part> parts;

        // The pair collides in this step (the contact pass let it through):
        // a body's stop at what it meets only looks at such pairs.
        void Meets(const btCollisionObject* a, const btCollisionObject* b);
        bool AtRest(const btRigidBody* body, btScalar seconds);
        // Seconds since the body last woke (or came into the world), in
        // whole milliseconds in its third user index: the pile solver reads
        // them (BulletSolver::AwakeFor).
        static void CountAwake(btRigidBody* body, btScalar seconds);
        // A kinematic body sleeps when a step has not moved it.
        void StillKinematic(btRigidBody* body);
        // Whole faces in contact between boxes and hulls.
        void UseFaces();
        // Contacts are found where bodies stand at the start of a step, so a
        // body that closes on a surface within the step ends it inside.
        // Against a height field's triangles the contacts of a body that deep
        // point along the triangles' edges as much as up, and kick it aside or
        // over; past the middle of a thin static body or of the triangles
        // they push it out on the far side, and it falls through. A body that
        // moves more than a quarter of its inner radius in a step (up to its
        // own size; faster ones are what swept collision is for, and without
        // it meet only free bodies, not static or kinematic ones) is stopped
        // as its own shape (each convex part of it) first touches what it
        // meets, when it would end the step deeper than Bullet lets a swept
        // body sink; a swept body whatever its speed. Any part may touch
        // first: a capsule standing on its end reaches twice as far down as
        // the sphere inside it. It keeps its velocity: the next step's
        // contact meets it from the side it came from, at its full speed, and
        // bounces it as it should.
        void StopAtFirstTouch(const Start& start, btScalar seconds);
        static void ConvexParts(const btCollisionShape* shape, const btTransform& from, const btTransform& to,
                                std::vector<Part>& parts);
        // The share of the step (from the one given on) at which the
        // sinking (how far in at a share of the step, the whole step's
        // given) reaches the depth.
        template <typename Sinking>
        static btScalar ShareSunk(const Sinking& sinking, btScalar from, btScalar sunk, btScalar depth);
        // The point of the body's parts (where they stood at start) farthest
        // the way given once the body stands at the place.
        static btVector3 Foremost(const std::vector<Part>& parts, const btTransform& start, const btTransform& place,
                                  const btVector3& way);
    };
}
