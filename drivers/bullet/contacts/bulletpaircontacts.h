#pragma once

#include <btBulletDynamicsCommon.h>
#include <vector>

#include "drivers/bullet/contacts/bulletcontactcalls.h"
#include "drivers/bullet/contacts/bulletflushedges.h"
#include "drivers/bullet/contacts/bulletfriction.h"

namespace Orvane
{
    // The points of each pair the library meets, found and made ready for
    // the coming solve. A pair's stale points go before its new ones are
    // found (BulletStalePoints); each point of a pair that collides takes
    // the smaller of the two bodies' frictions, static where the contact
    // holds and kinetic where it slides (BulletFriction), and the product of
    // their elasticities, with the bounce it gives (BulletBounce). The
    // owner of the bodies tells what those are, and hears of the points
    // that touch, through its calls.
    class BulletPairContacts
    {
    public:
        explicit BulletPairContacts(const BulletContactCalls& calls) : calls(calls) {}

        // The start of a step, before any pair is met (see
        // BulletFriction::BeginStep).
        void BeginStep(btCollisionWorld* world)
        {
            friction.BeginStep(world);
            edges.BeginStep(world);
            bounced.clear();
        }

        // After the solve, before the bodies move: a body that bounced off
        // a static or kinematic body leaves as its other contacts let it
        // (see BulletBounce::LetOthersAct).
        void Solved(btDispatcher* dispatcher);

        // Every friction record goes, as for a new world.
        void Forget()
        {
            friction = BulletFriction();
            bounced.clear();
        }

        // The library finds the pair's points for the step (its own near
        // callback), the stale ones dropped first. Answers the impulse the
        // pair's contacts gave the pair's first object in the last solve.
        btVector3 Find(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

        // Finds the points of a pair that collides and readies each for the
        // solve; bouncespeed: the solver's least bouncing speed. Every point
        // that touches goes to the owner when report.
        void Collide(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info,
                     btScalar bouncespeed, bool report);

    private:
        BulletContactCalls calls;
        BulletFriction friction;
        BulletFlushEdges edges;
        // The pair's manifolds, reused from pair to pair.
        btManifoldArray manifolds;
        // The step's manifolds whose points bounce a body off a static or
        // kinematic one.
        std::vector<btPersistentManifold*> bounced;

        void Manifolds(btBroadphasePair& pair);
    };
}
