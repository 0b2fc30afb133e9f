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
        // closed so fast as the step began (a landing).
        static bool Slides(const btConstraintArray& contacts, const btConstraintArray& friction,
                           const btAlignedObjectArray<btSolverBody>& bodies, int point);

    private:
        // How fast the two sides of a solver row pass each other along it:
        // as the passes so far leave them (solved), or as the step began.
        static btScalar Speed(const btSolverConstraint& row, const btAlignedObjectArray<btSolverBody>& bodies,
                              bool solved);
    };
}
