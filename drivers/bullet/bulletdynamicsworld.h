#pragma once

#include <btBulletDynamicsCommon.h>
#include <unordered_map>
#include <vector>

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

        // Vehicles push on their chassis at the start of each step, before
        // the contacts and gravity are solved, so that the velocity the step
        // integrates is the one a body is left with: its motion. As Bullet
        // actions they would run after the integration and leave the next
        // step's suspension push in the velocity (a parked car would read
        // gravity's 60th of a second upward while it stands still).
        void AddVehicle(btActionInterface* vehicle);
        void RemoveVehicle(btActionInterface* vehicle);

    protected:
        void internalSingleStepSimulation(btScalar seconds) override;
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
        std::vector<btActionInterface*> vehicles;

        bool AtRest(const btRigidBody* body, btScalar seconds);
    };
}
