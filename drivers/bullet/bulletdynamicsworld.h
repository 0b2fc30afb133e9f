#pragma once

#include <btBulletDynamicsCommon.h>
#include <unordered_map>

namespace Orvane
{
    // A dynamics world whose bodies fall asleep only at rest: nearly no speed
    // and no acceleration, linear and angular, all through the sleep interval.
    // Bullet's own rule looks at the speed alone, under bounds (0.8, 1.0) that
    // a slow pendulum or a body drifting through empty space stays under while
    // it moves.
    class BulletDynamicsWorld : public btDiscreteDynamicsWorld
    {
    public:
        BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                            btConstraintSolver* solver, btCollisionConfiguration* configuration);

        void addRigidBody(btRigidBody* body) override;
        void addRigidBody(btRigidBody* body, int group, int mask) override;
        void removeRigidBody(btRigidBody* body) override;

    protected:
        void updateActivationState(btScalar seconds) override;

    private:
        // How an awake body has moved of late.
        struct Motion
        {
            btTransform place;
            btVector3 linear;
            btVector3 angular;
        };

        std::unordered_map<const btRigidBody*, Motion> motions;

        bool AtRest(const btRigidBody* body, btScalar seconds);
    };
}
