#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <limits>

#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    // The one test of a body at rest, and the one of two bodies moving
    // together, for every rule of the step that asks. A rule asks with the
    // bound it needs (BulletTuning names them and says why each is what it
    // is); the tests are the same.
    class BulletMotion
    {
    public:
        // How slow is at rest: a speed (units a second) and a turn (radians
        // a second) the body stays under.
        struct Rest
        {
            btScalar speed;
            btScalar turn;
        };
        // Asleep: its place's motion averaged over SleepWindow (see Average).
        static constexpr Rest Asleep{BulletTuning::SleepSpeed, BulletTuning::SleepTurn};
        // Still within the step: the solver's velocities of a pile's body.
        static constexpr Rest Still{BulletTuning::StillSpeed, BulletTuning::StillSpin};
        // Stirless: nothing new to a walker that touches it.
        static constexpr Rest Stirless{BulletTuning::StirSpeed, BulletTuning::StirSpeed};

        // At rest: slower than the bound and turning slower than it.
        static bool AtRest(const btVector3& linear, const btVector3& angular, const Rest& bound)
        {
            return Under(linear, bound.speed) && Under(angular, bound.turn);
        }
        // A body at rest by its solver velocities.
        static bool AtRest(const btRigidBody* body, const Rest& bound)
        {
            return AtRest(body->getLinearVelocity(), body->getAngularVelocity(), bound);
        }
        // A speed (or a slip) under the bound given.
        static bool Under(const btVector3& speed, btScalar bound) { return speed.length2() < bound * bound; }

        // A motion (a place's speed, a turn) averaged over about window
        // seconds, step by step: the step's own measure is taken into the
        // average by its share of the window.
        static void Average(btVector3& average, const btVector3& measured, btScalar seconds, btScalar window)
        {
            average += (measured - average) * std::min(btScalar(1), seconds / window);
        }

        // How two bodies move together at a contact: the middle of the two
        // passes along the face at least at `along` (units a second); they
        // pass each other along it slower than `slip` (units a second); and
        // neither turns faster than `turn` (radians a second).
        struct Together
        {
            btScalar along;
            btScalar slip;
            btScalar turn;
        };
        static constexpr btScalar Unbound = std::numeric_limits<btScalar>::infinity();
        // Carried: one rides on the other along a face (see
        // BulletTuning::RideTurn).
        static constexpr Together Carried{BulletTuning::TogetherSpeed, Unbound, BulletTuning::RideTurn};
        // Dragged: one drags the other along face on face (see
        // BulletTuning::DragApart).
        static constexpr Together Dragged{BulletTuning::TogetherSpeed, BulletTuning::DragApart, Unbound};
        // Not sliding: their sides pass each other slower than a body at
        // rest moves, whether or not they travel (a body may land on the
        // other).
        static constexpr Together Unslipping{0, BulletTuning::StillSpeed, Unbound};

        // The two bodies, at their points of a contact whose normal is given
        // (either way), move together as the bound says.
        static bool MovingTogether(const btCollisionObject* first, const btVector3& onFirst,
                                   const btCollisionObject* second, const btVector3& onSecond, const btVector3& normal,
                                   const Together& bound);
    };
}
