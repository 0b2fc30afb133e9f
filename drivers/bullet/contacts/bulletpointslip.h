#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // Whether a point of the solve slides, read from the solver's rows as a
    // pass leaves them: a point that pushes nothing while its sides slide
    // past each other has no grip, whatever the rest of its pair presses
    // (Coulomb's rub of a sliding point is bounded by its own push).
    class BulletPointSlip
    {
    public:
        // Whether the contact row's sides pass each other across its normal
        // faster than BulletTuning::LandingSpeed (a slide, not a held pile
        // rocking) as the pass leaves them, while no point of its pair
        // closed so fast as the step began (a landing), and the pair is a
        // body sliding on the ground as a whole (see CarriedAlong).
        static bool Slides(const btConstraintArray& contacts, const btConstraintArray& friction,
                           const btAlignedObjectArray<btSolverBody>& bodies, int point);

    private:
        // Whether the contact row's pair is a body on the ground (a body
        // that does not move) whose centre passes along the ground faster
        // than BulletTuning::LandingSpeed as the pass leaves it: a body
        // sliding as a whole. Tumbling bodies meeting one another, and a
        // body rocking or rolling in place, keep Bullet's friction: let go
        // between bodies of a falling pile, it turned the blows (points of
        // a light cone and a hull sliding past each other at up to 19 units
        // a second) and threw the cone clear at 9.4 units a second rather
        // than 5.8; rolling on for twelve seconds, it came back and woke
        // the sleeping pile on a 7-unit mesh at 13.3 s (56 of 100 awake at
        // 15 s, asleep again by 15.3 s).
        static bool CarriedAlong(const btSolverConstraint& contact, const btAlignedObjectArray<btSolverBody>& bodies);
        // How fast the two sides of a solver row pass each other along it:
        // as the passes so far leave them (solved), or as the step began.
        static btScalar Speed(const btSolverConstraint& row, const btAlignedObjectArray<btSolverBody>& bodies,
                              bool solved);
    };
}
