#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // A cylinder's or a cone's rim on the ground, pushed out by position.
    //
    // A cylinder or a cone rolling on its rim meets the ground at a new
    // point each step, a hair inside it: the step's turn carries the rim
    // down past the point it stood on. Bullet pushes a shallow overlap out
    // as velocity, and that push, made again at every new point, gave the
    // body energy: a cone rolling on its rim gained up to 13 % in 30 s and
    // rolled on for good. The overlap of a point met in this step between
    // such a body and one that does not move goes to the split push, at the
    // same rate, instead.
    class BulletRimPush
    {
    public:
        // After the solver's setup, over its contact rows and the island's bodies.
        static void PushOut(btCollisionObject** bodies, int count, btAlignedObjectArray<btSolverConstraint>& contacts,
                            const btAlignedObjectArray<btSolverBody>& solved, const btContactSolverInfo& info);
    };
}
