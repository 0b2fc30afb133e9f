#pragma once

#include <btBulletDynamicsCommon.h>
#include <utility>
#include <vector>

namespace Orvane
{
    // The overlap a stop at first touch leaves, pushed out by position.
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
        };
        std::vector<Stop> stops;
        // Of the stopped pairs, the island's manifolds between them.
        std::vector<std::pair<const btPersistentManifold*, Stop*>> met;

        Stop* Of(const btPersistentManifold* manifold);
        // The stop a contact row's point belongs to, if any.
        Stop* Owner(const btManifoldPoint* point) const;
    };
}
