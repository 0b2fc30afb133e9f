#pragma once

#include <btBulletDynamicsCommon.h>
#include <memory>
#include <vector>

#include "drivers/bullet/bulletbodyhost.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "math/vec3.h"
#include "physics/simulation.h"

namespace Orvane
{
    class BulletBody;
    class CharacterController;
    class Entity;

    // A simulation over one Bullet dynamics world, stepped on the main thread.
    // A near callback decides each pair of every step: the response table, the
    // entities' "Overlap" functions and triggers; the dynamics world readies
    // the points of the pairs it lets through, and the driver hears of the
    // contacts through the calls the simulation gives the world.
    class BulletSimulation : public Simulation, public BulletBodyHost
    {
    public:
        BulletSimulation();
        ~BulletSimulation() override;

        // One world steps on one thread here.
        int GetMaxThreads() override;

        BulletDynamicsWorld* GetDynamicsWorld() override { return dynamics.get(); }
        // Bodies with forces to hand to the library before the next step.
        void QueuePending(BulletBody* body) override;
        void ForgetPending(BulletBody* body) override;
        void QueueMover(BulletBody* body) override;
        void ForgetMover(BulletBody* body) override;
        // Wakes every body that rests on, carries, touches or hangs by a
        // joint from this one: whatever takes it away, moves it or changes
        // it calls this first, or no sleeping body would learn of it.
        void WakeTouching(btCollisionObject* object) override;
        // Wakes the bodies joined to this one by a constraint.
        void WakeJoined(btRigidBody* body) override;

        // True while the library steps. Its pair dispatch calls the scripts'
        // "Overlap" functions with the world's arrays in hand: what would add,
        // remove, reshape or move a library body then waits for the step's end.
        bool Stepping() const override { return stepping; }
        // The body finishes its library-side changes when the step ends.
        void Defer(BulletBody* body) override;
        void ForgetDeferred(BulletBody* body) override;
        // A library body that goes during the step stays in the library's
        // world, unowned and answering to nobody, until the step ends.
        void Bury(std::unique_ptr<btRigidBody> body, std::unique_ptr<btMotionState> motion,
                  std::vector<std::shared_ptr<btCollisionShape>> collisions) override;

    protected:
        void StepLibrary(float seconds) override;

    private:
        std::unique_ptr<btDefaultCollisionConfiguration> configuration;
        std::unique_ptr<btCollisionDispatcher> dispatcher;
        std::unique_ptr<btBroadphaseInterface> broadphase;
        std::unique_ptr<BulletDynamicsWorld> dynamics;
        std::vector<BulletBody*> pending;
        // The kinematic bodies with a velocity or a spin, in the order of the
        // simulation's bodies: a pile's thousands of bodies are not walked
        // every step for the few that move by themselves.
        std::vector<BulletBody*> movers;
        bool stepping = false;
        std::vector<BulletBody*> deferred;
        struct Buried
        {
            std::unique_ptr<btRigidBody> body;
            std::unique_ptr<btMotionState> motion;
            std::vector<std::shared_ptr<btCollisionShape>> collisions;
        };
        std::vector<Buried> buried;
        Vec3 gravity;
        bool gravityset = false;
        // The near callback's scratch list of a pair's manifolds.
        btManifoldArray manifolds;
        // Sleeping characters something came to touch during the step; one
        // reference each.
        std::vector<CharacterController*> waking;

        // Takes the buried bodies out of the world, then lets the deferred
        // bodies catch up.
        void FinishStep();
        void ClearBuried();
        // The character's controller wakes when the step ends.
        void WakeLater(Entity* entity);
        void WakeCharacters();

        static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                 const btDispatcherInfo& info);
    };
}
