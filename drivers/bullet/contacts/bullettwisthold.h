#pragma once

#include <btBulletDynamicsCommon.h>

#include <vector>

namespace Orvane
{
    // A stack pushed near its floor's grip, held against a twist for one
    // solve.
    //
    // The textbook's face on the floor holds against a twist as well as a
    // push; Bullet's points hold each on its own, and with the push taking up
    // nearly all of their grip, the one the solve pressed less slipped while
    // the other held, and the stack turned about the vertical a little more
    // at each rock of the column (up to 6° to and fro in a second, then it
    // came apart). Bullet's spinning friction holds the twist: at the most
    // pressed point of each ground contact, the friction there times how far
    // the points lie from their middle (the reach of a face's grip against a
    // twist), times its push. Bullet builds the spinning row only beside its
    // rolling rows, given a rolling friction of a hair.
    class BulletTwistHold
    {
    public:
        // Before the solve: gives those points their spinning friction.
        void Hold(btPersistentManifold** manifolds, int manifoldcount);
        // After it: takes it back.
        void Let();

    private:
        // The points given it, in manifolds the solve does not reshape.
        std::vector<btManifoldPoint*> twisted;
    };
}
