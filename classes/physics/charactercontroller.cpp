#include "physics/charactercontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/keepalive.h"
#include "core/time.h"
#include "math/math.h"
#include "physics/body.h"
#include "physics/characternavigator.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        CharacterNavigator* navigator = nullptr;

        CharacterNavigator* Navigator()
        {
            static CharacterNavigator none;
            return navigator != nullptr ? navigator : &none;
        }

        Quat Heading(float angle) { return Quat(Vec3(0.0f, angle, 0.0f)); }

        // A follower's next look at its target comes a second on, give or
        // take a quarter, so that many followers spread their path searches
        // over the frames. The spread comes from the walker's own place and
        // the game time, not from the game's random numbers, which whatever
        // else ran (a test before, a client's particles) has drawn from: the
        // same game follows the same way in every run, on a server and a
        // client.
        int RepathSpread(int now, const Vec3& here)
        {
            uint32_t bits[3];
            std::memcpy(&bits[0], &here.x, sizeof(float));
            std::memcpy(&bits[1], &here.z, sizeof(float));
            bits[2] = uint32_t(now);
            uint32_t h = 2166136261u;
            for (uint32_t word : bits)
                for (int b = 0; b < 4; ++b)
                {
                    h ^= (word >> (8 * b)) & 0xffu;
                    h *= 16777619u;
                }
            return int(h % 501u) - 250;
        }
    }

    void CharacterNavigator::SetCurrent(CharacterNavigator* n) { navigator = n; }

    CharacterNavigator* CharacterNavigator::GetCurrent() { return Navigator(); }

    CharacterController* CharacterController::Create(Entity* entity, float radius, float height, float stepheight,
                                                     float spare, float crouchheight)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || entity == nullptr) return nullptr;
        CharacterController* controller =
            driver->CreateCharacterController(entity, radius, height, stepheight, spare, crouchheight);
        if (controller == nullptr) return nullptr;
        controller->entity = entity;
        entity->UpdateOctreeNode(false);
        entity->SetCollisionType(3);
        const Mat4 m = entity->GetMatrix(true);
        controller->angle = Math::ATan2(-m[2][2], m[2][0]) - entity->charactercontrollerangle + 90.0f;
        controller->rotation = controller->previousrotation = Heading(controller->angle);
        const Vec3 p = m.GetTranslation();
        controller->matrix[3] = controller->previousmatrix[3] = Vec4(p.x, p.y, p.z, 1.0f);
        controller->SetPosition(p.x, p.y, p.z);
        return controller;
    }

    void CharacterController::Join(Entity* owner)
    {
        entity = owner;
        World* world = owner->world;
        if (world == nullptr) return;
        simulation = world->simulation;
        world->charactercontrollers.push_back(this);
        listposition = std::prev(world->charactercontrollers.end());
        inlist = true;
        agent = Navigator()->CreateAgent(world, owner->GetPosition(true));
    }

    CharacterController::~CharacterController()
    {
        Leave();
        for (Shape*& shape : shapes)
        {
            if (shape != nullptr) shape->Release();
            shape = nullptr;
        }
        if (formershape != nullptr) formershape->Release();
        formershape = nullptr;
        if (agent != nullptr) Navigator()->DestroyAgent(agent);
        agent = nullptr;
        entity = nullptr;
    }

    void CharacterController::Leave()
    {
        Stop();
        // A controller its entity let go of may outlive the entity.
        if (inlist && entity != nullptr && entity->world != nullptr)
            entity->world->charactercontrollers.erase(listposition);
        inlist = false;
    }

    std::string CharacterController::GetClassName() { return "CharacterController"; }

    void CharacterController::SetPosition(float x, float y, float z)
    {
        matrix[3] = Vec4(x, y, z, 1.0f);
        previousmatrix[3] = Vec4(x, y, z, 1.0f);
        if (agent != nullptr && entity != nullptr) Navigator()->SetPosition(agent, entity->GetPosition(true));
    }

    void CharacterController::FollowEntity()
    {
        if (entity == nullptr) return;
        const Vec3 p = entity->GetPosition(true);
        SetPosition(p.x, p.y, p.z);
        const Vec3 r = entity->GetRotation(true);
        SetRotation(r.x, r.y, r.z, true);
    }

    void CharacterController::PlaceEntity(double t)
    {
        if (entity == nullptr) return;
        Vec3 position;
        Quat turn;
        const Vec3 now = matrix.GetTranslation();
        const Vec3 before = previousmatrix.GetTranslation();
        if (t == 1.0)
        {
            position = now;
            turn = rotation;
        }
        else if (t == 0.0)
        {
            position = before;
            turn = previousrotation;
        }
        else
        {
            const float f = float(t);
            position = now * f + before * (1.0f - f);
            turn = previousrotation.Slerp(rotation, f);
        }
        const Quat q = Quat(Vec3(turn));
        Mat4 m;
        m.SetTransform(position, q, entity->scale);
        // Neither the controller, the body nor the agent hears of this move;
        // the body stays linked, so that the entity's box takes in its shape.
        Body* body = entity->body;
        Agent* keep = agent;
        entity->charactercontroller = nullptr;
        if (body != nullptr) body->placing = true;
        agent = nullptr;
        entity->SetMatrix(m, true);
        if (entity->charactercontrollerangle != 0.0f) entity->Turn(0.0f, entity->charactercontrollerangle, 0.0f, false);
        entity->charactercontroller = this;
        if (body != nullptr) body->placing = false;
        agent = keep;
    }

    void CharacterController::SetRotation(float, float yaw, float, bool)
    {
        angle = yaw - (entity != nullptr ? entity->charactercontrollerangle : 0.0f);
        rotation = previousrotation = Heading(angle);
    }

    void CharacterController::ApplyEntityTransform(float)
    {
        if (entity == nullptr) return;
        Mat4 m;
        m.SetTransform(entity->position, entity->quaternion, entity->scale);
        Body* body = entity->body;
        Agent* keep = agent;
        if (body != nullptr) body->placing = true;
        agent = nullptr;
        entity->SetMatrix(m, true);
        if (body != nullptr) body->placing = false;
        agent = keep;
    }

    void CharacterController::SetInput(float a, float move, float strafe, float jump, bool crouch, float acceleration,
                                       float deceleration, bool flag, float rotationspeed)
    {
        // Waking runs the "Wake" script, which may end this character: the
        // rest then goes to a controller let go of when the call returns.
        KeepAlive hold(this);
        const float offset = entity != nullptr ? entity->charactercontrollerangle : 0.0f;
        if (asleep && (std::fabs(move) > 0.01f || std::fabs(strafe) > 0.01f || std::fabs(jump) > 0.01f ||
                       std::fabs(angle - (a - offset)) > 0.05f))
            Wake();
        detailed = flag;
        maxrotationspeed = rotationspeed;
        maxacceleration = acceleration;
        maxdeceleration = deceleration;
        angle = a - offset;
        input.x = strafe;
        input.z = move;
        input.y = std::max(input.y, jump);
        crouched = crouch;
    }

    bool CharacterController::GetCrouched() { return crouched; }

    bool CharacterController::GetAirborne() { return airborne; }

    void CharacterController::SetMatrix(const Mat4& m)
    {
        if (entity != nullptr) entity->SetMatrix(m, true);
        if (agent != nullptr) Navigator()->SetPosition(agent, m.GetTranslation());
    }

    void CharacterController::CallScript(const char* name)
    {
        if (entity != nullptr) entity->CallFunction(name);
    }

    void CharacterController::WakeScript()
    {
        if (!asleep) return;
        CallScript("Wake");
        asleep = false;
    }

    void CharacterController::Sleep()
    {
        if (asleep) return;
        // The script and the actor may let the entity, this controller or the
        // actor go: each is held until the call is done with it.
        KeepAlive holdself(this);
        KeepAlive holdentity(entity);
        CallScript("Sleep");
        Actor* actor = entity != nullptr ? entity->actor : nullptr;
        KeepAlive holdactor(actor);
        if (actor != nullptr) actor->Sleep();
        asleep = true;
        if (agent != nullptr) Navigator()->DestroyAgent(agent);
        agent = nullptr;
    }

    void CharacterController::Wake()
    {
        if (!asleep) return;
        // As in Sleep: the script and the actor may let any of them go.
        KeepAlive holdself(this);
        KeepAlive holdentity(entity);
        CallScript("Wake");
        Actor* actor = entity != nullptr ? entity->actor : nullptr;
        KeepAlive holdactor(actor);
        if (actor != nullptr) actor->Wake();
        asleep = false;
        if (agent == nullptr && entity != nullptr && entity->world != nullptr)
            agent = Navigator()->CreateAgent(entity->world, entity->GetPosition(true));
    }

    bool CharacterController::GoToPoint(float x, float y, float z, float speed, float acceleration)
    {
        // As in SetInput: the wake may end this character.
        KeepAlive hold(this);
        Wake();
        const Vec3 point(x, y, z);
        navigating = agent != nullptr && Navigator()->GoToPoint(agent, point, speed, acceleration);
        target = point;
        // The walk to the point wins over a follow its wake may have begun.
        SetFollowTarget(nullptr);
        if (!navigating) Sleep();
        return navigating;
    }

    bool CharacterController::Follow(Entity* newtarget, float speed, float acceleration)
    {
        if (newtarget == nullptr)
        {
            Stop();
            return false;
        }
        if (newtarget == followtarget) return false;
        // The walk's wake runs scripts that may end this character or the
        // target, or start a walk or a follow of their own.
        KeepAlive hold(this);
        KeepAlive holdtarget(newtarget);
        SetFollowTarget(nullptr);
        maxacceleration = acceleration;
        const Vec3 p = newtarget->GetPosition(true);
        if (!GoToPoint(p.x, p.y, p.z, speed, acceleration) || entity == nullptr) return false;
        SetFollowTarget(newtarget);
        return true;
    }

    void CharacterController::SetFollowTarget(Entity* newtarget)
    {
        if (newtarget == followtarget) return;
        if (followtarget != nullptr && followtarget->extras != nullptr) followtarget->extras->followers.remove(this);
        followtarget = newtarget;
        if (newtarget != nullptr) newtarget->GetExtras().followers.push_back(this);
    }

    void CharacterController::Stop()
    {
        SetFollowTarget(nullptr);
        navigating = false;
        if (agent != nullptr) Navigator()->Stop(agent);
    }

    void CharacterController::Step(float)
    {
        if (!navigating && followtarget == nullptr) return;
        if (entity == nullptr || agent == nullptr) return;
        // Where the step left the walker, not where the entity is drawn
        // between steps: a frame of two steps lags that by a step, and a
        // walker at 45 units/s or more called its agent back from there.
        const Vec3 here = matrix.GetTranslation();
        if ((Navigator()->GetPosition(agent) - here).Length() > 1.5f)
        {
            Navigator()->SetPosition(agent, here);
            WakeScript();
        }
        if (followtarget == nullptr) return;
        WakeScript();
        // The script may have stopped the follow or let the entity go.
        if (followtarget == nullptr || entity == nullptr || agent == nullptr) return;
        const int now = int(Time::GetCurrent());
        if (now - nextrepathtime <= 1000) return;
        nextrepathtime = now + RepathSpread(now, here);
        const Vec3 p = followtarget->GetPosition(true);
        if ((p - target).Length() > 1.5f)
        {
            navigating = Navigator()->GoToPoint(agent, p);
            target = p;
        }
    }

    void CharacterController::SetRadius(float r) { radius = r; }
    float CharacterController::GetRadius() { return radius; }
    void CharacterController::SetHeight(float h) { height = h; }
    float CharacterController::GetCurrentHeight() { return crouched ? crouchheight : height; }
    void CharacterController::SetCrouchHeight(float h) { crouchheight = h; }
    float CharacterController::GetCrouchHeight() { return crouchheight; }
    void CharacterController::SetStepHeight(float h) { stepheight = h; }
    float CharacterController::GetStepHeight() { return stepheight; }
    void CharacterController::SetMaxSlope(float slope) { maxslope = slope; }
    float CharacterController::GetMaxSlope() { return maxslope; }

    void CharacterController::StepAll(World* world)
    {
        if (world == nullptr) return;
        // A script called from a step may end a controller: the walk takes a
        // copy and holds each controller while it steps.
        std::vector<Object*> controllers(world->charactercontrollers.begin(), world->charactercontrollers.end());
        for (Object* object : controllers) object->AddRef();
        for (Object* object : controllers)
        {
            CharacterController* controller = static_cast<CharacterController*>(object);
            if (controller->entity == nullptr || !controller->inlist) continue;
            controller->Step(1.0f);
            // At rest there is nothing to blend: the entity is placed where
            // the character stopped, then left alone while it sleeps.
            if (controller->asleep)
            {
                controller->previousmatrix = controller->matrix;
                controller->previousrotation = controller->rotation;
            }
        }
        for (Object* object : controllers) object->Release();
    }

    void CharacterController::InterpolateAll(World* world, double t)
    {
        if (world == nullptr) return;
        // Placing an entity runs its matrix hooks, which may end a controller.
        std::vector<Object*> controllers(world->charactercontrollers.begin(), world->charactercontrollers.end());
        for (Object* object : controllers) object->AddRef();
        for (Object* object : controllers)
        {
            CharacterController* controller = static_cast<CharacterController*>(object);
            if (controller->entity == nullptr || !controller->inlist || controller->skipinterpolation) continue;
            controller->PlaceEntity(t);
            if (controller->asleep) controller->skipinterpolation = true;
        }
        for (Object* object : controllers) object->Release();
    }
}
