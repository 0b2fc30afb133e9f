#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // Bullet's solver, which meets the contacts of a pile at rest in a new
    // order at each pass. Met in the same order pass after pass, as Bullet
    // does by default, the error the passes leave falls the same way every
    // step: a tower of boxes leans on it, rocks back and sways for good, and
    // a pile never falls asleep. Met in a shuffled order the error falls
    // every way and dies out.
    //
    // Only a pile is shuffled: bodies that press on each other (two or more
    // that can move, in one island) with no point closing or sliding fast.
    // A single body (landing flat, sliding down a slope) is solved in
    // Bullet's order, which leaves a flat landing flat and a slide at its
    // textbook pace; shuffled, the first passes of a landing meet one
    // corner before the others, and the body turns and drifts.
    class BulletSolver : public btSequentialImpulseConstraintSolver
    {
    public:
        btScalar solveGroup(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                            int manifoldcount, btTypedConstraint** constraints, int constraintcount,
                            const btContactSolverInfo& info, btIDebugDraw* draw, btDispatcher* dispatcher) override;

        // Each island goes to the solver alone (Bullet gathers small ones):
        // a landing body must not stop a pile elsewhere from being shuffled.
        static void SolveIslandsApart(btContactSolverInfo& info) { info.m_minimumSolverBatchSize = 1; }

    private:
        static bool Pile(btCollisionObject** bodies, int count, btPersistentManifold** manifolds, int manifoldcount);
    };
}
