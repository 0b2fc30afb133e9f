#include "physics/simulation.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/gcsection.h"
#include "core/system.h"
#include "core/time.h"
#include "physics/body.h"
#include "physics/collision.h"
#include "physics/charactercontroller.h"
#include "physics/joint.h"
#include "physics/vehicle.h"
#include "physics/physicsdriver.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scene/navigationservice.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        typedef void (*CollisionHookFunction)(Entity* entity, Entity* other, Vec3* position, Vec3* normal,
                                              float speed);


        void CallCollisionHooks(Entity* entity, Entity* other, Vec3 position, Vec3 normal, float speed)
        {
            for (Object::HookFunction hook : entity->GetHooks(Entity::CollisionHook))
            {
                // Hooks are kept under one type; a collision hook was added
                // with the collision signature (through a plain function type).
                auto call = reinterpret_cast<CollisionHookFunction>(reinterpret_cast<void (*)()>(hook));
                call(entity, other, &position, &normal, speed);
            }
        }

        bool HasCollisionHooks(Entity* entity) { return !entity->GetHooks(Entity::CollisionHook).empty(); }

        // Asks for the lines of [from, to) ahead of their use; nothing is read.
        void Prefetch(const void* from, const void* to)
        {
            const char* end = static_cast<const char*>(to);
            for (const char* line = static_cast<const char*>(from); line < end; line += 64) __builtin_prefetch(line);
        }

        // A pile's thousands of bodies and entities are each read a few
        // lines at a time, one after another: asked for some bodies ahead,
        // they arrive while the ones before them are placed.
        constexpr size_t BodiesAhead = 8;
        constexpr size_t EntitiesAhead = 4;

        void PrefetchBody(const Body* body) { Prefetch(body, &body->previousrotation + 1); }

        void PrefetchEntity(const Entity* entity)
        {
            if (entity == nullptr) return;
            Prefetch(entity, &entity->localaabb + 1);
            __builtin_prefetch(&entity->charactercontroller);
            __builtin_prefetch(&entity->physicsmode);
        }
    }

    Simulation::Simulation() = default;

    Simulation::~Simulation()
    {
        // Bodies of entities that outlive the world stay behind without it.
        while (!bodies.empty())
        {
            Body* body = bodies.front();
            body->Detach();
            body->simulation = nullptr;
        }
        movedbodies.clear();
        transformlist.clear();
    }

    std::string Simulation::GetClassName() { return "Simulation"; }

    int Simulation::CountSteps(double elapsed, double& remainder)
    {
        const double steps = std::floor(elapsed / StepMilliseconds);
        if (!(steps > 0.0))
        {
            remainder = elapsed;
            return 0;
        }
        remainder = elapsed - steps * StepMilliseconds;
        return int(steps);
    }

    void Simulation::Serialize(const std::string&) {}

    void Simulation::SetPhysicsDetail(int) {}

    int Simulation::GetThreadCount() { return threadcount; }

    void Simulation::SetThreadCount(int count)
    {
        if (count > 0 && count <= GetMaxThreads() && count != threadcount) threadcount = count;
    }

    void Simulation::AddBody(Body* body)
    {
        if (body->insimulation) return;
        bodies.push_back(body);
        body->simulationiterator = std::prev(bodies.end());
        body->joinorder = ++joins;
        body->insimulation = true;
    }

    void Simulation::RemoveBody(Body* body)
    {
        if (!body->insimulation) return;
        ForgetMoved(body);
        bodies.erase(body->simulationiterator);
        body->insimulation = false;
    }

    void Simulation::MarkMoved(Body* body)
    {
        if (body->intransformlist) return;
        body->intransformlist = true;
        transformlist.push_back(body);
    }

    void Simulation::ForgetMoved(Body* body)
    {
        if (body->intransformlist)
        {
            transformlist.erase(std::remove(transformlist.begin(), transformlist.end(), body), transformlist.end());
            body->intransformlist = false;
        }
        if (body->inmovedbodies)
        {
            movedbodies.erase(std::remove(movedbodies.begin(), movedbodies.end(), body), movedbodies.end());
            body->inmovedbodies = false;
        }
    }

    // ---- the frame ------------------------------------------------------------

    void Simulation::Update(float)
    {
        // A world updated again from one of its own steps would step the
        // library from inside its step, and clear the contacts being handed
        // out.
        if (updating)
        {
            System::Print("Error: The physics of a world cannot be updated from inside its own update.");
            return;
        }
        updating = true;
        struct Done
        {
            bool& flag;
            ~Done() { flag = false; }
        } done{updating};
        const int now = Time::GetCurrent();
        if (!started)
        {
            started = true;
            lastclock = now;
        }
        // The clock's whole milliseconds since the last update, exact, and
        // the part of a step left over, kept apart: taken as one double on
        // the game clock, the time since the last step was rounded by how
        // far that clock had run, so a world made later took no step and
        // then two where the first took one and one, and a push given
        // between frames came a step early or late.
        const double elapsed = remainder + double(int64_t(now) - int64_t(lastclock));
        lastclock = now;
        const int steps = CountSteps(elapsed, remainder);
        if (steps > 0)
        {
            BeginFrame();
            for (int i = 0; i < steps; ++i)
            {
                if (world != nullptr && world->navmesh != nullptr)
                    NavigationService::GetCurrent()->UpdateCrowd(world->navmesh, float(1.0 / 60.0));
                UpdatePhysics(1.0f);
                Joint::StepAll(world);
                Vehicle::StepAll(world);
                StepLibrary(StepSeconds);
                CharacterController::StepAll(world);
                Vehicle::ReadTiresAll(world);
                EndStep(1.0f);
            }
        }
        Interpolate();
        if (steps > 0) DropSettled();
    }

    // The bodies of the last stepping frame stay listed: one that moves no
    // more still stands where its last interpolation left it, short of its
    // body, until it is placed once more.
    void Simulation::BeginFrame() { framestart = stepcount; }

    void Simulation::DropSettled()
    {
        size_t kept = 0;
        for (Body* body : movedbodies)
        {
            if (body->stepstamp > framestart)
                movedbodies[kept++] = body;
            else
                body->inmovedbodies = false;
        }
        movedbodies.resize(kept);
    }

    void Simulation::UpdatePhysics(float factor)
    {
        ++stepcount;
        if (world != nullptr)
        {
            std::list<Entity*>& list = world->physicsupdatelist;
            for (auto it = list.begin(); it != list.end();)
            {
                Entity* entity = *it;
                auto next = std::next(it);
                if (entity->GetRefCount() > 0)
                {
                    bool handled = entity->CallFunction("UpdatePhysics", factor);
                    Actor* actor = entity->actor;
                    if (actor != nullptr && actor->updatephysicsenabled)
                    {
                        actor->UpdatePhysics();
                        handled = true;
                    }
                    if (entity->GetRefCount() > 0 && entity->CallHooks(Entity::UpdatePhysicsHook) > 0)
                        handled = true;
                    if (!handled)
                    {
                        entity->inphysicsupdatelist = false;
                        list.erase(it);
                    }
                }
                it = next;
            }
        }
        PreStep();
    }

    void Simulation::PreStep()
    {
        if (driver != nullptr) driver->ClearContacts();
    }

    void Simulation::EndStep(float)
    {
        DispatchCollisions();
    }

    void Simulation::DispatchCollisions()
    {
        if (driver != nullptr)
        {
            for (int thread = 0; thread < PhysicsDriver::MaxThreads; ++thread)
            {
                const int count = driver->CountContacts(thread);
                for (int i = 0; i < count; ++i)
                {
                    // A copy: a script may add contacts to nothing, but the
                    // record must not change under the calls.
                    const Collision contact = driver->GetContact(thread, i);
                    DispatchContact(contact.body0, contact.body1, contact);
                }
            }
        }
        WriteBack();
    }

    void Simulation::DispatchContact(Body* body0, Body* body1, const Collision& contact)
    {
        if (body0->entity == nullptr || body1->entity == nullptr) return;
        Entity* a = body0->entity;
        Entity* b = body1->entity;
        if (a->GetRefCount() <= 0 || b->GetRefCount() <= 0) return;
        static const std::string function = "Collision";
        if (a->actor != nullptr) a->actor->Collision(b, contact.position, contact.normal, contact.speed);
        if (b->actor != nullptr) b->actor->Collision(a, contact.position, contact.normal, contact.speed);
        // Only a script can hold the function: entities without one are
        // passed over before the call is even put together.
        if (a->hascollisionfunction && a->component != nullptr)
            a->CallFunction(function, b, contact.position, contact.normal, contact.speed);
        if (b->hascollisionfunction && b->component != nullptr)
            b->CallFunction(function, a, contact.position, contact.normal, contact.speed);
        if (HasCollisionHooks(a) || HasCollisionHooks(b))
        {
            GCSection section;
            if (a->GetRefCount() > 0) CallCollisionHooks(a, b, contact.position, contact.normal, contact.speed);
            if (a->GetRefCount() > 0) CallCollisionHooks(b, a, contact.position, -contact.normal, contact.speed);
        }
        body0->triggercontact = false;
        body1->triggercontact = false;
    }

    void Simulation::WriteBack()
    {
        activebodycount = int(transformlist.size());
        for (size_t i = 0; i < transformlist.size(); ++i)
        {
            if (i + BodiesAhead < transformlist.size()) PrefetchBody(transformlist[i + BodiesAhead]);
            if (i + EntitiesAhead < transformlist.size())
            {
                const Entity* ahead = transformlist[i + EntitiesAhead]->entity;
                if (ahead != nullptr) __builtin_prefetch(&ahead->charactercontroller);
            }
            Body* body = transformlist[i];
            body->intransformlist = false;
            if (body->stepstamp == stepcount || !body->HasLibraryBody()) continue;
            body->stepstamp = stepcount;
            if (body->entity == nullptr) continue;
            if (!body->inmovedbodies)
            {
                body->inmovedbodies = true;
                movedbodies.push_back(body);
            }
            if (body->entity->charactercontroller != nullptr) continue;
            body->previousmatrix = body->matrix;
            body->previousrotation = body->rotation;
            body->matrix = body->GetLibraryMatrix();
            body->rotation = body->matrix.GetQuaternion();
        }
        transformlist.clear();
    }

    void Simulation::Interpolate()
    {
        const double t = remainder / StepMilliseconds;
        // Placing an entity may end up anywhere in the engine; the list is
        // walked by index so that a body leaving it is never stepped over.
        for (size_t i = 0; i < movedbodies.size(); ++i)
        {
            if (i + BodiesAhead < movedbodies.size()) PrefetchBody(movedbodies[i + BodiesAhead]);
            if (i + EntitiesAhead < movedbodies.size()) PrefetchEntity(movedbodies[i + EntitiesAhead]->entity);
            Body* body = movedbodies[i];
            // A kinematic body that moved carries its entity too: the two
            // never part. A body the last step left where it was stands
            // there: its last move may lie steps back, inside this frame or
            // an earlier one.
            if (body->entity != nullptr && (body->entity->physicsmode == Entity::RigidBodyPhysics ||
                                            body->entity->physicsmode == Entity::KinematicPhysics))
                body->PlaceEntity(body->stepstamp == stepcount ? t : 1.0);
        }
        CharacterController::InterpolateAll(world, t);
        if (world != nullptr)
            for (Object* vehicle : world->vehicles) static_cast<Vehicle*>(vehicle)->InterpolateTires(t);
    }
}
