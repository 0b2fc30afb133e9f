#pragma once

#include <btBulletDynamicsCommon.h>
#include <vector>

namespace Orvane
{
    // Bodies whose numbers run away in a step. A force or torque too large
    // for its body (or the sum of several), a tiny inertia or a
    // collapsing constraint can leave a body a velocity that is no number,
    // or one so large that its place stops being one; through the contacts
    // it hands that to every body it touches, and they to theirs. Such a
    // body is taken out of the step before it can: its forces of the step
    // are dropped, or it stops where it began the step.
    class BulletRunaways
    {
    public:
        // Before the contacts: notes where each awake moving body begins.
        // The step's forces are dropped for a body they would take past the
        // fastest a body moves (or out of numbers); a body already so fast
        // stops.
        void Begin(const btAlignedObjectArray<btRigidBody*>& bodies, btScalar seconds);
        // After the solve, before the bodies move: one the solve left too
        // fast (or no number) stops where it began.
        void Solved();
        // After the move: one whose place or motion is no number goes back
        // where it began, at rest.
        void End();
        // The body left the world during the step.
        void Forget(const btRigidBody* body);

        // Finite and no faster than a body moves.
        static bool Sane(const btVector3& velocity);

    private:
        struct Start
        {
            btRigidBody* body;
            btTransform place;
        };

        std::vector<Start> starts;

        static void Stop(btRigidBody* body);
        static void Restore(const Start& start);
    };
}
