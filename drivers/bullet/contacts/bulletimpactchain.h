#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // Passes a blow along bodies that merely touch, as Newton's cradle does.
    //
    // Bullet's solver sets each contact's bounce from the speed it closes at
    // before the solve and solves all contacts at once: a contact at rest has
    // no bounce to give, so a sphere struck against a row of touching spheres
    // bounces off the whole row as off one body (three spheres of elasticity
    // 1 leave at -1/3, 2/3 and 2/3 of the blow, where the textbook stops the
    // first two and sends the last off at the full speed).
    //
    // Before the solve, an island with such a blow has its touching pairs of
    // free bodies meet one after another, each pair that closes faster than
    // the solver's least bouncing speed exchanging the impulse of a bounce
    // of its own elasticity, pass after pass, until none closes: the blow
    // travels down the row. The solver then finds the pairs parting or at
    // rest.
    //
    // Balls touching without a point between them (Bullet keeps a pair of
    // spheres' point only while they overlap, and gives the solver no pair
    // without one) pass the blow on as well, where their line lies level and
    // each rests on something across it: two balls rolling in together on a
    // row of resting ones stopped the first, the second went on into it a
    // step later, and the blow crossed the row one ball a step, each losing
    // a step of the floor's friction (the last two left at 2.7 and 3.5 where
    // both roll on at 3.6).
    //
    // Two bodies that meet alone, each pressed on something across their
    // line (balls rolling on a floor), exchange their blow so as well, with
    // or without a bounce: solved with the floor's contacts, the floor's
    // friction met the whole blow within the step and took most of a slow
    // one, and with the floor's points and their own all holding at once a
    // rolling ball meeting a resting one without a bounce kept under half
    // its momentum (the textbook keeps three quarters or more).
    //
    // A body pressed on something along a pair's line (a box resting on the
    // floor, struck from above) is backed by what it rests on: that pair is
    // left to the solver, which bounces the striker off the body and its
    // support as one, as before. Contacts with static bodies stay the
    // solver's, so the bounce off a floor keeps its own rules; and nothing
    // runs in an island without a blow, so a resting pile never jitters.
    class BulletImpactChain
    {
    public:
        // A body's elasticity, as its owner keeps it.
        using ElasticityOf = btScalar (*)(const btCollisionObject* body);

        // Whether it bounced any pair (and so changed bodies' velocities).
        static bool PassAlong(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                              int manifoldcount, const btContactSolverInfo& info, ElasticityOf elasticity);
    };
}
