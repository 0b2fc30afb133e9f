#pragma once

#include <btBulletDynamicsCommon.h>
#include <utility>
#include <vector>

namespace Orvane
{
    // The overlap a stop at first touch leaves, or a landing, pushed out by
    // position.
    //
    // A fast body is stopped a little way into what it first touches, so
    // that the next step's contact surely finds it from the side it came
    // from (see BulletDynamicsWorld::StopAtFirstTouch). Bullet pushes an
    // overlap that shallow out as velocity (its split push takes only
    // deeper ones): a body of elasticity 0 that landed from a height rose
    // off the floor at 0.24 units a second, dying away over 0.3 s, without
    // ever leaving it, where it should stop dead. The overlap of the pair's
    // points goes to the split push, at the same rate, instead, until it is
    // out (see OutDepth) or the two part.
    class BulletStopPush
    {
    public:
        // The body was stopped where it touched the other.
        void Stopped(const btCollisionObject* body, const btCollisionObject* other);
        // The body left the world.
        void Forget(const btCollisionObject* body);

        // After the solver's setup of an island, over its manifolds and
        // contact rows.
        void PushOut(btPersistentManifold** manifolds, int manifoldcount,
                     btAlignedObjectArray<btSolverConstraint>& contacts, const btContactSolverInfo& info);
        // After every island of the step is solved: a pair whose overlap is
        // out, or that was not solved (apart, or asleep), is let go.
        void Solved();

    private:
        struct Stop
        {
            const btCollisionObject* body;
            const btCollisionObject* other;
            bool overlaps;
            // Found landing by the solve, not stopped by the world.
            bool landing;
        };
        std::vector<Stop> stops;
        // Of the stopped pairs, the island's manifolds between them.
        std::vector<std::pair<const btPersistentManifold*, Stop*>> met;

        // A body landing on one that does not move is left sunk in as a stop
        // leaves it: too slow to be stopped at first touch (it moves under a
        // quarter of its inner radius in a step), it lands inside what it
        // meets. Pushed out of that overlap as velocity, bodies of
        // elasticity 0 dropped from 0.3 to 1 unit rose off the floor at 0.1
        // to 0.48 units a second after landing where they should stop dead,
        // and a ball or box whose bounce leaves at a hundredth of its speed
        // left at up to 0.14 of it (plain Bullet: the same). A landing: a
        // point of the pair new in this step, sunk in and closing faster
        // than the solver's least bouncing speed (slower, the point rests).
        // Only a landing's own pair, as for a stop: with every overlap
        // pushed out so, a tower of ten boxes and piles did not sleep.
        static bool Lands(const btPersistentManifold& manifold, const btContactSolverInfo& info);
        void Landings(btPersistentManifold** manifolds, int manifoldcount, const btContactSolverInfo& info);

        Stop* Of(const btPersistentManifold* manifold);
        Stop* Of(const btCollisionObject* a, const btCollisionObject* b);
        // The stop a contact row's point belongs to, if any.
        Stop* Owner(const btManifoldPoint* point) const;
    };
}
