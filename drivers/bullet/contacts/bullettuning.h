#pragma once

#include <LinearMath/btScalar.h>

namespace Orvane
{
    // The numbers the step's rules share, each once, with its unit and why it
    // is what it is. Our gravity is 25 and our step 1/60 s: a body resting on
    // the floor gathers g × step = 0.42 units a second toward it each step
    // before the solve takes it out again, and the solve leaves a resting
    // pile's velocities swinging by tenths from step to step while the bodies
    // stay put. The bounds below sit between those swings and the slowest
    // motion a game shows (a ball rolled or knocked gently, at tenths).
    //
    // A number a single rule uses stays beside that rule.
    class BulletTuning
    {
    public:
        // The solver's passes over each island's contacts and joints (Bullet
        // gives 10). Ten leave a tower of ten boxes under gravity unsolved:
        // the error left over each step rocks it and walks it sideways until
        // it falls, and a rocking tower never comes to rest. Thirty settle it
        // within a second of landing.
        static constexpr int SolverPasses = 30;

        // Units. Two bodies touch where a point of theirs lies within this:
        // Bullet keeps the points of bodies whose boxes merely overlap, up to
        // its breaking distance (0.02) apart.
        static constexpr btScalar TouchReach = btScalar(0.01);

        // Cosine: a contact whose normal lies within 60° of a line (straight
        // up against gravity, or the line between two bodies) is along it: a
        // body rests on, or a blow is backed by, what touches it so.
        static constexpr btScalar SupportCosine = btScalar(0.5);
        // Sine: a body lies over another, or a pair's line is level, within
        // 15° of the level (a seesaw's plank, two balls side by side).
        static constexpr btScalar LevelSine = btScalar(0.26);
        // Cosine: two static grounds whose faces' normals lie within about 1°
        // of each other are one floor under a body (brushes laid side by
        // side): for their grip and for the edges between them.
        static constexpr btScalar FlushCosine = btScalar(0.9998);
        // Units squared: a body's ground contacts whose points mark out less
        // than this together stand on an edge or a point (a box rocking on
        // one), and share its weight by their points' number, not the area.
        static constexpr btScalar FootAreaLeast = btScalar(1e-4);

        // Ratio of masses. Two bodies more than this far apart in mass are
        // solved with help: Bullet's passes meet the heavy body's weight a
        // sliver at a time. Solved at their own masses, a light body under
        // one a thousand times heavier was pressed into the floor; at ten
        // times a pile of mixed masses crept for good; at three it settles.
        static constexpr btScalar MassRatio = 3;

        // Units a second. Points that close or slide faster than this are a
        // landing or a slide, not a pile at rest: many steps' fall under
        // gravity, more than a resting body gathers; a pile's contacts at
        // rest move by hundredths.
        static constexpr btScalar LandingSpeed = 2;

        // At rest, in the meanings the step's rules use it (see BulletMotion).
        //
        // Asleep: the speed of the body's place (units a second) and of its
        // turn (radians a second), averaged over SleepWindow seconds, stay
        // under these through the sleep interval. Held so long they also bound
        // its acceleration: anything that speeds up by a few hundredths a
        // second squared leaves them before the interval is over. Averaged
        // over a quarter of a second, the solver's swing of a resting pile
        // averages out while a slow pendulum does not.
        static constexpr btScalar SleepSpeed = btScalar(0.05);
        static constexpr btScalar SleepTurn = btScalar(0.05);
        static constexpr btScalar SleepWindow = btScalar(0.25);
        // Still in a pile, within the step: the body's solver velocity (units
        // a second) and spin (radians a second) under these, and nothing but
        // its weight pushing it. A pile's bodies creep by hundredths and
        // their velocities swing by tenths; a ball rolled or struck gently
        // moves at tenths too, and is told apart by what it touches.
        static constexpr btScalar StillSpeed = btScalar(0.5);
        static constexpr btScalar StillSpin = 1;
        // Travelling: the speed of its place (units a second), averaged over
        // TravelWindow seconds (a few steps), over this, the sleep bound: a
        // body rolling on with its neighbours is told from one rocking in a
        // pile within those few steps.
        static constexpr btScalar TravelSpeed = SleepSpeed;
        static constexpr btScalar TravelWindow = btScalar(0.05);
        // Units a second. A contact's two sides that pass each other slower
        // than this stick: above the solver's leftover jitter of a body held
        // on a slope, and small enough that a body pulled past its static
        // grip turns to sliding within a few steps.
        static constexpr btScalar SlideSpeed = btScalar(0.05);
        // Units or radians a second. A body slower than this brings nothing
        // new to a walker that touches it: it is where it was. Not the sleep
        // bound: at that bound a lift moving at 0.03 did not wake a walker
        // asleep on it, which ten seconds later stood 0.3 above it (or 0.3
        // into it).
        static constexpr btScalar StirSpeed = btScalar(0.01);

        // Moving together, in the meanings the step's rules use it (see
        // BulletMotion).
        //
        // Units a second. Two bodies travel together along a face between
        // them while its middle passes along it at this or more: twice the
        // sleep bound, so a pair the sleep counts at rest never travels,
        // while a stack pushed from rest travels from its first step of push
        // (one step of a push of 6 units a second squared).
        static constexpr btScalar TogetherSpeed = btScalar(0.1);
        // Carried: one travels on the other (see TogetherSpeed) while
        // neither turns faster than RideTurn (radians a second), on a face of
        // RidePoints points or more (not an edge or a corner): a stack
        // tumbling over, or a box tipping off another, is not carried.
        static constexpr btScalar RideTurn = btScalar(0.5);
        static constexpr int RidePoints = 3;
        // Dragged: two boxes face on face travel together (see
        // TogetherSpeed) while their sides there pass each other along the
        // face slower than DragApart (units a second), and the last solve's
        // friction between them took DragShare of their grip or more: one
        // drags the other along.
        static constexpr btScalar DragApart = btScalar(0.5);
        static constexpr btScalar DragShare = btScalar(0.3);
    };
}
