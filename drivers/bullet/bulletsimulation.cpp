#include "drivers/bullet/bulletsimulation.h"

#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletcollisionconfiguration.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "physics/charactercontroller.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        BulletBody* BodyOf(const btCollisionObject* object)
        {
            return object != nullptr ? static_cast<BulletBody*>(object->getUserPointer()) : nullptr;
        }

        // What the contacts ask of our bodies (see BulletContactCalls): a
        // pair's points take the smaller frictions and the product of the
        // elasticities, and a blow passed along touching bodies bounces with
        // their elasticity.
        bool Ours(const btCollisionObject* object) { return BodyOf(object) != nullptr; }

        btScalar ElasticityOf(const btCollisionObject* object)
        {
            const BulletBody* body = BodyOf(object);
            return body != nullptr ? btScalar(body->elasticity) : 0;
        }

        btScalar StaticFrictionOf(const btCollisionObject* object)
        {
            const BulletBody* body = BodyOf(object);
            return body != nullptr ? btScalar(body->staticfriction) : 0;
        }

        btScalar KineticFrictionOf(const btCollisionObject* object)
        {
            const BulletBody* body = BodyOf(object);
            return body != nullptr ? btScalar(body->kineticfriction) : 0;
        }

        // A touching point of a pair someone listens to goes to the driver.
        void Touch(const btCollisionObject* first, const btCollisionObject* second, const btVector3& point,
                   const btVector3& normal, btScalar speed)
        {
            BulletBody* a = BodyOf(first);
            BulletBody* b = BodyOf(second);
            if (a == nullptr || b == nullptr) return;
            PhysicsDriver* driver = a->driver != nullptr ? a->driver : b->driver;
            if (driver != nullptr) driver->AddContact(a, b, FromBullet(point), FromBullet(normal), float(speed), 0);
        }

        BulletContactCalls ContactCalls()
        {
            BulletContactCalls calls;
            calls.ours = &Ours;
            calls.elasticity = &ElasticityOf;
            calls.staticfriction = &StaticFrictionOf;
            calls.kineticfriction = &KineticFrictionOf;
            calls.touch = &Touch;
            return calls;
        }

        // Static and kinematic bodies move only as the game moves them: there
        // is nothing in them to wake.
        void WakeMovable(btCollisionObject* object)
        {
            if (object != nullptr && !object->isStaticOrKinematicObject()) object->activate(true);
        }

        // Wakes each body the broadphase finds but the one it is asked for.
        struct WakeOverlapping : public btBroadphaseAabbCallback
        {
            explicit WakeOverlapping(const btCollisionObject* self) : self(self) {}

            bool process(const btBroadphaseProxy* proxy) override
            {
                btCollisionObject* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
                if (other != self) WakeMovable(other);
                return true;
            }

            const btCollisionObject* self;
        };

        // The lines of the entity the pair's checks below read (its header,
        // its script and actor, its modes), asked for at once: a pile's
        // entities lie all over memory, and read check after check, each
        // line of the pair's two entities came in only once the last had.
        void PrefetchChecks(const BulletBody* body)
        {
            if (body == nullptr || body->entity == nullptr) return;
            const Entity* entity = body->entity;
            __builtin_prefetch(entity);
            __builtin_prefetch(&entity->component);
            __builtin_prefetch(&entity->actor);
            __builtin_prefetch(&entity->physicsmode);
        }

        // The pair's manifolds, into an array reused from step to step.
        void Manifolds(btBroadphasePair& pair, btManifoldArray& out)
        {
            out.resize(0);
            if (pair.m_algorithm != nullptr) pair.m_algorithm->getAllContactManifolds(out);
        }

        // The pair passes: no contact of an earlier step may act on it.
        void Suppress(btBroadphasePair& pair, btManifoldArray& manifolds)
        {
            Manifolds(pair, manifolds);
            for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
        }

        // The script's answer; false when the entity has no "Overlap".
        bool AskOverlap(Entity* entity, Entity* other, int& response)
        {
            if (!entity->hasoverlapfunction) return false;
            int answer = 0;
            if (!entity->CallFunction("Overlap", other, answer))
            {
                entity->hasoverlapfunction = false;
                return false;
            }
            response = answer;
            return true;
        }

        // Someone hears of the entity's contacts: its actor, its script or a
        // collision hook.
        bool Listens(Entity* entity)
        {
            return entity->actor != nullptr || (entity->hascollisionfunction && entity->component != nullptr) ||
                   !entity->GetHooks(Entity::CollisionHook).empty();
        }

        bool Moving(const btCollisionObject* object)
        {
            const btRigidBody* body = btRigidBody::upcast(object);
            if (body == nullptr || !body->isActive()) return false;
            return !BulletMotion::AtRest(body, BulletMotion::Stirless);
        }

        bool Touching(btBroadphasePair& pair, btManifoldArray& manifolds)
        {
            Manifolds(pair, manifolds);
            for (int m = 0; m < manifolds.size(); ++m)
                for (int p = 0; p < manifolds[m]->getNumContacts(); ++p)
                    if (manifolds[m]->getContactPoint(p).getDistance() <= 0.0f) return true;
            return false;
        }
    }

    BulletSimulation::BulletSimulation()
    {
        configuration.reset(new BulletCollisionConfiguration());
        dispatcher.reset(new btCollisionDispatcher(configuration.get()));
        dispatcher->setNearCallback(&BulletSimulation::NearCallback);
        broadphase.reset(new btDbvtBroadphase());
        dynamics.reset(new BulletDynamicsWorld(dispatcher.get(), broadphase.get(), configuration.get(), ContactCalls()));
        // Each body takes the world's gravity itself (its gravity mode).
        dynamics->setGravity(btVector3(0, 0, 0));
        // The broadphase finds pairs in an order that depends on where its
        // nodes sit in memory; sorted, the same scene always steps the same.
        dynamics->getDispatchInfo().m_deterministicOverlappingPairs = true;
        threadcount = 1;
    }

    BulletSimulation::~BulletSimulation()
    {
        // The bodies leave the world before it goes (the base detaches them).
        const std::list<Body*> bodies = GetBodies();
        for (Body* body : bodies)
        {
            body->Detach();
            body->simulation = nullptr;
        }
        pending.clear();
        movers.clear();
        deferred.clear();
        ClearBuried();
        for (CharacterController* controller : waking) controller->Release();
        waking.clear();
    }

    int BulletSimulation::GetMaxThreads() { return 1; }

    void BulletSimulation::QueuePending(BulletBody* body) { pending.push_back(body); }

    void BulletSimulation::ForgetPending(BulletBody* body)
    {
        pending.erase(std::remove(pending.begin(), pending.end(), body), pending.end());
    }

    void BulletSimulation::QueueMover(BulletBody* body)
    {
        const auto later = [](const BulletBody* first, const BulletBody* second) {
            return first->JoinOrder() < second->JoinOrder();
        };
        movers.insert(std::upper_bound(movers.begin(), movers.end(), body, later), body);
    }

    void BulletSimulation::ForgetMover(BulletBody* body)
    {
        movers.erase(std::remove(movers.begin(), movers.end(), body), movers.end());
    }

    void BulletSimulation::Defer(BulletBody* body) { deferred.push_back(body); }

    void BulletSimulation::ForgetDeferred(BulletBody* body)
    {
        deferred.erase(std::remove(deferred.begin(), deferred.end(), body), deferred.end());
    }

    void BulletSimulation::Bury(std::unique_ptr<btRigidBody> body, std::unique_ptr<btMotionState> motion,
                                std::vector<std::shared_ptr<btCollisionShape>> collisions)
    {
        buried.push_back(Buried{std::move(body), std::move(motion), std::move(collisions)});
    }

    void BulletSimulation::ClearBuried()
    {
        for (Buried& grave : buried)
            if (grave.body->isInWorld()) dynamics->removeRigidBody(grave.body.get());
        buried.clear();
    }

    void BulletSimulation::FinishStep()
    {
        ClearBuried();
        // Taken from the front one at a time: a body may leave the list while
        // an earlier one catches up.
        while (!deferred.empty())
        {
            BulletBody* body = deferred.front();
            deferred.erase(deferred.begin());
            body->FinishDeferred();
        }
        WakeCharacters();
    }

    void BulletSimulation::WakeLater(Entity* entity)
    {
        CharacterController* controller = entity->charactercontroller;
        if (controller == nullptr || !controller->asleep || controller->GetRefCount() <= 0) return;
        if (std::find(waking.begin(), waking.end(), controller) != waking.end()) return;
        controller->AddRef();
        waking.push_back(controller);
    }

    void BulletSimulation::WakeCharacters()
    {
        // Waking calls the entity's "Wake" function, which may end any
        // controller of the list: each is held until its turn has passed.
        std::vector<CharacterController*> list;
        list.swap(waking);
        for (CharacterController* controller : list)
        {
            Entity* entity = controller->entity;
            if (entity != nullptr && entity->charactercontroller == controller && entity->GetRefCount() > 0)
                controller->Wake();
            controller->Release();
        }
    }

    void BulletSimulation::WakeTouching(btCollisionObject* object)
    {
        if (object == nullptr) return;
        // Every body whose box meets the one the broadphase keeps for this
        // body: all it rests on, carries or touches, and those its pairs
        // are about to meet. Asleep, they look at none of their pairs.
        btBroadphaseProxy* proxy = object->getBroadphaseHandle();
        if (proxy != nullptr && broadphase != nullptr)
        {
            WakeOverlapping waker(object);
            broadphase->aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, waker);
        }
        WakeJoined(btRigidBody::upcast(object));
    }

    void BulletSimulation::WakeJoined(btRigidBody* body)
    {
        if (body == nullptr) return;
        for (int i = 0; i < body->getNumConstraintRefs(); ++i)
        {
            btTypedConstraint* constraint = body->getConstraintRef(i);
            WakeMovable(&constraint->getRigidBodyA());
            WakeMovable(&constraint->getRigidBodyB());
        }
    }

    void BulletSimulation::StepLibrary(float seconds)
    {
        const Vec3 now = world != nullptr ? world->gravity : Vec3(0.0f, 0.0f, 0.0f);
        const bool gravitychanged = !gravityset || now.x != gravity.x || now.y != gravity.y || now.z != gravity.z;
        gravity = now;
        gravityset = true;
        const bool water = world != nullptr && world->watermode;
        if (gravitychanged || water)
            for (Body* body : GetBodies())
            {
                BulletBody* b = static_cast<BulletBody*>(body);
                if (gravitychanged) b->ApplyGravity(gravity);
                if (water) b->ApplyBuoyancy();
            }
        std::vector<BulletBody*> forces;
        forces.swap(pending);
        for (BulletBody* body : forces) body->ApplyPending();
        // Moving, a body wakes others and is marked moved: nothing leaves or
        // joins the list.
        for (size_t i = 0; i < movers.size();)
        {
            BulletBody* body = movers[i];
            if (body->MoveKinematic(seconds))
                ++i;
            else
                body->LeaveMovers();
        }
        stepping = true;
        dynamics->stepSimulation(seconds, 0);
        stepping = false;
        FinishStep();
    }

    void BulletSimulation::NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                        const btDispatcherInfo& info)
    {
        const btCollisionObject* objecta = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const btCollisionObject* objectb = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // Bodies asleep (on one another or on a static body, which never
        // wakes) keep the contacts they fell asleep with and cost nothing:
        // no question to their scripts, no contact to report, no friction
        // to choose. A pile asleep on a floor has a pair for every body that
        // touches it; this is the whole of what each costs a step.
        if (!objecta->isActive() && !objectb->isActive()) return;
        BulletBody* a = BodyOf(objecta);
        BulletBody* b = BodyOf(objectb);
        PrefetchChecks(a);
        PrefetchChecks(b);
        // Only a simulation hosts bodies.
        BulletSimulation* simulation = a != nullptr ? static_cast<BulletSimulation*>(a->GetSimulation()) : nullptr;
        if (simulation == nullptr || b == nullptr || a->entity == nullptr || b->entity == nullptr ||
            a->driver == nullptr)
        {
            btManifoldArray manifolds;
            Suppress(pair, manifolds);
            return;
        }
        btManifoldArray& manifolds = simulation->manifolds;
        Entity* ea = a->entity;
        Entity* eb = b->entity;
        if (ea->Hidden() || eb->Hidden())
        {
            Suppress(pair, manifolds);
            return;
        }
        // Characters move by their own casts and never touch through here;
        // a sleeping one wakes (after the step, as waking runs its script) to
        // meet a body that moves near it. A body at rest beside it brings
        // nothing new: woken for it, the character would fall asleep again
        // in the same step, every step.
        if (ea->physicsmode == Entity::CharacterPhysics || eb->physicsmode == Entity::CharacterPhysics)
        {
            const bool first = ea->physicsmode == Entity::CharacterPhysics;
            if (Moving(first ? objectb : objecta)) simulation->WakeLater(first ? ea : eb);
            Suppress(pair, manifolds);
            return;
        }
        // A script may take either body away or give it to another entity:
        // nothing reaches the library's world meanwhile (the simulation defers
        // it), but the pair then speaks for nobody. A body that went has left
        // its library body without an owner, so the first test never reads it.
        const auto unchanged = [&]() {
            return BodyOf(objecta) == a && BodyOf(objectb) == b && a->entity == ea && b->entity == eb;
        };
        // Entities on their way out (released meanwhile, their deletion
        // deferred) are asked nothing more.
        if (ea->GetRefCount() <= 0 || eb->GetRefCount() <= 0)
        {
            Suppress(pair, manifolds);
            return;
        }
        int response = 0;
        const bool askeda = AskOverlap(ea, eb, response);
        if (!unchanged() || (askeda && response == Collision::None))
        {
            Suppress(pair, manifolds);
            return;
        }
        const bool askedb = AskOverlap(eb, ea, response);
        if (!unchanged() || (askedb && response == Collision::None))
        {
            Suppress(pair, manifolds);
            return;
        }
        if (!ea->hasoverlapfunction && !eb->hasoverlapfunction)
            response = a->driver->GetCollisionResponse(a->collisiontype, b->collisiontype);
        if (response == Collision::None)
        {
            Suppress(pair, manifolds);
            return;
        }
        if (response != Collision::Trigger)
        {
            simulation->dynamics->Collide(pair, dispatcher, info, Listens(ea) || Listens(eb));
            return;
        }
        // A trigger overlap is reported, and passes through.
        simulation->dynamics->Overlap(pair, dispatcher, info);
        const bool touching = Touching(pair, manifolds);
        Suppress(pair, manifolds);
        if (!touching) return;
        a->driver->AddContact(a, b, Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), 0.0f, 0);
        a->triggercontact = true;
        b->triggercontact = true;
    }
}
