#pragma once

#include <btBulletDynamicsCommon.h>
#include <unordered_map>

namespace Orvane
{
    // Chooses the friction of each contact point for the coming solve: the
    // static one where the contact holds, the kinetic one where it slides.
    // The library holds one friction per point and knows nothing of the two.
    //
    // A point holds while its sides pass each other slowly, or when static
    // friction stops their slip within the step. A contact whose points all
    // held stays held from step to step while the bodies' own pull lies
    // within the static grip and its slip grows by no more than that pull
    // gives: a body that lands on a slope its static grip holds stops there,
    // though the landing lifts it for a step or two and the slope speeds it
    // up meanwhile.
    class BulletFriction
    {
    public:
        // The contacts dispatched since the last call are the ones that held
        // in the step before.
        void BeginStep();

        // Sets the friction of every point of the pair's manifold.
        void Apply(btPersistentManifold* manifold, const btRigidBody* first, const btRigidBody* second,
                   btScalar stuck, btScalar sliding, btScalar seconds);

        // How fast the second body's side of the point moves past the first's.
        static btVector3 RelativeVelocity(const btRigidBody* first, const btRigidBody* second,
                                          const btManifoldPoint& point);

    private:
        struct Hold
        {
            const btCollisionObject* first;
            const btCollisionObject* second;
            btScalar slip;
        };

        // The manifolds that held in the last step, and in this one.
        std::unordered_map<const btPersistentManifold*, Hold> held;
        std::unordered_map<const btPersistentManifold*, Hold> holding;

        bool StillHolds(const btPersistentManifold* manifold, const btVector3& slip, const btVector3& pull,
                        const btVector3& normal, btScalar stuck) const;
    };
}
