#pragma once

#include <btBulletDynamicsCommon.h>
#include <unordered_map>
#include <vector>

namespace Orvane
{
    // Bodies that tumble free through a step: awake and movable, held by no
    // constraint, turned by no torque, with no contact point on them in
    // this step nor in the second before it (see Touched).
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
        // The body's turn, carried in doubles as its momentum is: the
        // library's float turn mixes a sliver of the momentum about a hard
        // axis into an easy one, and a top of inertia (1e12, 1, 1e12)
        // spinning at 14 radians a second about its easy axis was spun at
        // 39,000 a step later.
        struct Orientation
        {
            double w, x, y, z;
        };

        // Before the solve: the free bodies' angular momentum and their
        // turn where they start (the torque of the step is known by then).
        void Begin(const btAlignedObjectArray<btRigidBody*>& bodies, btDynamicsWorld& world);
        // Once the step's contacts are found, before the solve: a body with a
        // point in any of the step's contact manifolds (every pair's points,
        // of whatever shapes, are held in the dispatcher's manifolds) is left
        // to the library, and stays so for RecentTouch steps after: a body
        // hopping along a floor, or flying off from its first bounce, is
        // between touches of the same pair, whose records (friction, landing,
        // bounce) the library's integration keeps in step; turned free
        // between the touches, fast boxes slid up to 2.4 % further on a box
        // floor than on a mesh, and bodies landing flat on a mesh left it
        // otherwise than a box floor. A body merely near another (their
        // boxes overlap) is free: handed to the library's step it lost a
        // tenth of its momentum in ten seconds beside a static ball it never
        // touched, and one spinning at 212 radians a second was flung to
        // thousands.
        void Touched(btDispatcher& dispatcher);
        // After the solve, before the bodies move: a free body leaves the
        // solve with the angular velocity it came in with. The library's
        // turning term, which the free turn replaces, is no number for a body
        // of a vast inertia on one axis, and that would stop it.
        void Solved();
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
            Orientation from;
            btVector3 velocity;   // the angular velocity the solve began with
        };

        // A body as the last step left it, free.
        struct Left
        {
            const btRigidBody* body;
            Momentum momentum;
            Orientation turned;
            btVector3 velocity;
            btMatrix3x3 turn;
            btVector3 inertia;

            bool operator<(const Left& other) const { return body < other.body; }
        };

        std::vector<Free> free;
        std::vector<Left> left;
        // Reused from step to step.
        // The step each body last had a contact point, for RecentTouch steps.
        std::unordered_map<const btCollisionObject*, long> lasttouch;
        long step = 0;
        std::vector<const btCollisionObject*> held;

        static bool Movable(const btRigidBody* body);
        // The body as the last step left it free, when nothing has changed
        // its turning, its turn nor its inertia since; or none.
        const Left* Carried(const btRigidBody* body) const;
        // The body's turn in the world, of length 1 in doubles.
        static Orientation TurnOf(const btRigidBody* body);
        // The body's angular momentum in the world, from the library's
        // velocity, read through that turn.
        static Momentum MomentumOf(const btRigidBody* body, const Orientation& turned);
    };
}
