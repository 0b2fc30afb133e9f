#include "drivers/bullet/bulletsolver.h"

#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletimpactchain.h"
#include "drivers/bullet/bulletmath.h"

namespace Orvane
{
    namespace
    {
        // Contacts at rest in a pile move by hundredths a second; a landing
        // or a slide moves its points faster than this (units a second).
        constexpr btScalar PileSpeed = 2;

        // Seconds a pile's body may take from waking to come to rest before
        // the pile is shuffled.
        constexpr btScalar RestlessAfter = 2.5f;

        // The share of their depth a pile's contacts push out each step
        // (Bullet's default is 0.2).
        constexpr btScalar PileErp = 0.1f;

        bool Fast(const btPersistentManifold* manifold)
        {
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btVector3 between = VelocityAt(manifold->getBody0(), point.getPositionWorldOnA()) -
                                          VelocityAt(manifold->getBody1(), point.getPositionWorldOnB());
                if (!(between.length2() < PileSpeed * PileSpeed)) return true;
            }
            return false;
        }
    }

    bool BulletSolver::Pile(btCollisionObject** bodies, int count, btPersistentManifold** manifolds, int manifoldcount)
    {
        int moving = 0;
        for (int b = 0; b < count; ++b)
            if (!bodies[b]->isStaticOrKinematicObject()) ++moving;
        if (moving < 2) return false;
        for (int m = 0; m < manifoldcount; ++m)
            if (Fast(manifolds[m])) return false;
        return true;
    }

    bool BulletSolver::Restless(btCollisionObject** bodies, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            const btCollisionObject* body = bodies[b];
            if (body->isStaticOrKinematicObject()) continue;
            // The deactivation time is its present stretch at rest: what is
            // left of its time awake is how long it took to come to rest (all
            // of it while it still moves).
            if (BulletDynamicsWorld::AwakeFor(body) - body->getDeactivationTime() >= RestlessAfter) return true;
        }
        return false;
    }

    btScalar BulletSolver::solveGroup(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                                      int manifoldcount, btTypedConstraint** constraints, int constraintcount,
                                      const btContactSolverInfo& info, btIDebugDraw* draw, btDispatcher* dispatcher)
    {
        BulletImpactChain::PassAlong(manifolds, manifoldcount, info);
        if (!Pile(bodies, count, manifolds, manifoldcount))
            return btSequentialImpulseConstraintSolver::solveGroup(bodies, count, manifolds, manifoldcount, constraints,
                                                                   constraintcount, info, draw, dispatcher);
        btContactSolverInfo pile = info;
        pile.m_erp2 = PileErp;
        if (Restless(bodies, count)) pile.m_solverMode |= SOLVER_RANDMIZE_ORDER;
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, count, manifolds, manifoldcount, constraints,
                                                               constraintcount, pile, draw, dispatcher);
    }
}
