#pragma once

#include <btBulletDynamicsCommon.h>

namespace Orvane
{
    // The ways a body sliding on ground that does not move is held back.
    // The library takes each point's first friction direction along that
    // point's own slip before the solve, and the second across it, each
    // bounded by the full grip. A crate pushed along by a flat face slides
    // almost straight, but a turn of thousandths of a radian a second sets
    // its floor points' directions apart, and three crates pushed in a row
    // by a car's flat front turned up to 111 degrees about the vertical at
    // 12 of 27 starts of the car up to a hundredth aside, the front one
    // running ahead on a corner, where a flat pusher squares them (plain
    // Bullet's crates turned 30 to 84 degrees at every start). A body that
    // slides on the ground faster than Sliding, and turns so little that its
    // points slide the way its middle does (see Straight), is held back
    // along its slide at every point, as the textbook's friction of a body
    // sliding without turning is: Bullet's own friction directions of a
    // point, kept for the solve (its solver's direction caching). Not
    // Bullet's directions fixed in the contact's plane: those held a box
    // sliding along a diagonal by both at once, and it slid 36.1 for 38.75.
    // A body turning as it slides, landing or tumbling, held by static
    // friction, or meeting another movable body keeps the library's
    // directions.
    class BulletSlideFriction
    {
    public:
        // Sets or clears the directions of the manifold's points for the
        // coming solve; called once the pair's points are found.
        static void Direct(btPersistentManifold* manifold);

        // Whether the point's friction directions for the coming solve are
        // its body's slide (see Direct).
        static bool Directed(const btManifoldPoint& point) { return (point.m_contactPointFlags & AlongSlide) != 0; }

    private:
        // A flag of the point's that the library leaves alone: the points
        // Direct sets along the slide.
        static constexpr int AlongSlide = 1 << 14;
    };
}
