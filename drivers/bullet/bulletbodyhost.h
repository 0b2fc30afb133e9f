#pragma once

#include <btBulletDynamicsCommon.h>
#include <memory>
#include <vector>

namespace Orvane
{
    class BulletBody;
    class BulletDynamicsWorld;

    // What a body asks of the simulation that steps it: the library's world
    // it lives in, and the lists where its changes wait while the library
    // steps. The simulation knows its bodies; a body knows the simulation
    // only as this.
    class BulletBodyHost
    {
    public:
        virtual BulletDynamicsWorld* GetDynamicsWorld() = 0;
        // Bodies with forces to hand to the library before the next step.
        virtual void QueuePending(BulletBody* body) = 0;
        virtual void ForgetPending(BulletBody* body) = 0;
        // Kinematic bodies given a velocity or a spin, moved every step.
        virtual void QueueMover(BulletBody* body) = 0;
        virtual void ForgetMover(BulletBody* body) = 0;
        // Wakes every body that rests on, carries, touches or hangs by a
        // joint from this one.
        virtual void WakeTouching(btCollisionObject* object) = 0;
        // Wakes the bodies joined to this one by a constraint.
        virtual void WakeJoined(btRigidBody* body) = 0;

        // True while the library steps: what would add, remove, reshape or
        // move a library body then waits for the step's end.
        virtual bool Stepping() const = 0;
        // The body finishes its library-side changes when the step ends.
        virtual void Defer(BulletBody* body) = 0;
        virtual void ForgetDeferred(BulletBody* body) = 0;
        // A library body that goes during the step stays in the library's
        // world, unowned and answering to nobody, until the step ends.
        virtual void Bury(std::unique_ptr<btRigidBody> body, std::unique_ptr<btMotionState> motion,
                          std::vector<std::shared_ptr<btCollisionShape>> collisions) = 0;

    protected:
        ~BulletBodyHost() = default;
    };
}
