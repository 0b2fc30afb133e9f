#pragma once

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btUnionFind.h>

#include <vector>

class btDynamicsWorld;
class btPersistentManifold;

namespace Orvane
{
    // Bodies at rest sleep with the bodies they meet, not with those whose
    // bounding boxes overlap theirs. Bullet joins in one island every pair
    // its broadphase finds, and an island sleeps only when all of it is at
    // rest: a cone rocking on a bowl's wall beside a pile, its box over the
    // pile's edge, touching none of it, kept a hundred bodies at rest awake
    // for good.
    //
    // The bodies at rest through the sleep interval that meet one another
    // (a point of theirs, or a joint) sleep together once none of them meets
    // a body that moves; a body Bullet's island woke counts as at rest from
    // its wake until it moves, as Bullet's own island sleep counts it, and
    // so does one that stopped against them (still now, its average at
    // rest), though its own interval is not yet over. A
    // body that moves near a sleeping one without meeting it leaves it
    // asleep; one that meets it (touches it, pushed on it in the last solve,
    // closes on it within the step) joins its island and wakes it, as
    // Bullet's island does. Islands of awake bodies are Bullet's own, so the
    // solve is as before.
    class BulletIslands : public btSimulationIslandManager
    {
    public:
        void updateActivationState(btCollisionWorld* world, btDispatcher* dispatcher) override;
        // Bullet's islands, and gravity for each body asleep in an island
        // that Bullet's solve will wake.
        void storeIslandActivationState(btCollisionWorld* world) override;

        // After the step's own sleep pass.
        void SleepTogether(btDynamicsWorld& world);

    private:
        static bool Meets(const btPersistentManifold* manifold, btScalar seconds);
        bool Meets(btBroadphasePair& pair, btScalar seconds);

        // Reused from step to step.
        btManifoldArray manifolds;
        btUnionFind resting;
        std::vector<char> stirred;
        std::vector<char> anchored;  // a group with a body at rest in it
        std::vector<char> waking;    // an island with a body awake in it
    };
}
