#pragma once

#include <btBulletDynamicsCommon.h>
#include <vector>

namespace Orvane
{
    // Bodies that tumble free through a step: awake and movable, held by no
    // constraint, turned by no torque, their box meeting no other body's.
    // Nothing changes such a body's angular momentum in the world, and it
    // keeps it exactly. Bullet's step does not: its implicit gyroscopic term
    // damps a tumbling body (a 1 × 2 × 3 box spun about its middle axis lost
    // 2.3 % of its spin at each flip), and it turns the body through the
    // step at the angular velocity it started with, which swings the
    // momentum's direction and, where the momentum is held, the energy. A
    // free body is instead turned through the step by its momentum (the
    // angular velocity that of the momentum in each place it passes), and
    // leaves with the angular velocity the momentum gives where it ends.
    class BulletFreeSpin
    {
    public:
        // Worked in doubles, and carried so from step to step while nothing
        // else changes the body's turning: kept in the body's float angular
        // velocity alone, the momentum's size wandered by 5e-5 in ten
        // seconds, enough to move the flips of a body spun close to its
        // middle axis by tenths of a second.
        struct Momentum
        {
            double x, y, z;
        };

        // Before the solve: the free bodies' angular momentum and their
        // turn where they start (the torque of the step is known by then).
        void Begin(const btAlignedObjectArray<btRigidBody*>& bodies, btDynamicsWorld& world);
        // After the solve, before the bodies move: a body whose box meets
        // another's is left to the library (the contacts of a pair may
        // reach the solve by more ways than the pair's manifold), and so is
        // one the solve stopped.
        void Solved(btOverlappingPairCache& overlaps);
        // After the library has moved the bodies: each free one turned
        // through the step by its momentum, its place the library's.
        void Turn(btScalar seconds);
        // The body left the world during the step.
        void Forget(const btRigidBody* body);

    private:
        struct Free
        {
            btRigidBody* body;
            Momentum momentum;   // in the world
            btQuaternion from;
        };

        // A body as the last step left it, free.
        struct Left
        {
            const btRigidBody* body;
            Momentum momentum;
            btVector3 velocity;
            btMatrix3x3 turn;
            btVector3 inertia;

            bool operator<(const Left& other) const { return body < other.body; }
        };

        std::vector<Free> free;
        std::vector<Left> left;
        // Reused from step to step.
        std::vector<const btCollisionObject*> touched;
        std::vector<const btCollisionObject*> held;

        static bool Movable(const btRigidBody* body);
        // The body's angular momentum in the world: as the last step left
        // it when nothing has changed its turning (nor its inertia) since.
        Momentum MomentumOf(const btRigidBody* body) const;
    };
}
