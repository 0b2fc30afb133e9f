#pragma once

#include <list>
#include <string>

#include "core/object.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace Orvane
{
    class Agent;
    class Entity;
    class Shape;
    class Simulation;
    class World;

    // Moves an entity that walks rather than tumbles (the entity's character
    // physics mode): upright, turned to a heading, driven by per-frame input,
    // asleep when at rest, stepped once per physics step by the simulation.
    // Walking to a point or following an entity goes through the navigation
    // layer's agent (CharacterNavigator). The backend gives the movement step.
    class CharacterController : public Object
    {
    public:
        // Shape roles.
        static constexpr int UpperShape = 0;
        static constexpr int CrouchedShape = 1;
        static constexpr int WholeShape = 2;
        static constexpr int CrouchedCopyShape = 3;
        static constexpr int FootShape = 4;

        Entity* entity = nullptr;
        float angle = 0.0f;
        bool airborne = false;
        bool crouched = false;
        // x strafe, y jump (the largest since the last step), z move.
        Vec3 input;
        float maxacceleration = 1.0f;
        float height = 1.8f;
        Mat4 matrix;
        Mat4 previousmatrix;
        Quat rotation;
        Quat previousrotation;
        Shape* shapes[5] = {};
        // The shape the entity had before the controller gave it its own
        // (one reference): the entity gets it back when it leaves character
        // mode.
        Shape* formershape = nullptr;
        float radius = 0.4f;
        float maxslope = 45.1f;
        float crouchheight = 1.2f;
        std::list<Object*>::iterator listposition;
        bool inlist = false;
        float stepheight = 0.51f;
        float probedepth = 0.1f;
        float maxpenetration = 0.05f;
        Agent* agent = nullptr;
        bool navigating = false;
        Entity* followtarget = nullptr;
        Vec3 target;
        int nextrepathtime = 0;
        Simulation* simulation = nullptr;
        bool asleep = false;
        bool skipinterpolation = false;
        float maxdeceleration = 0.5f;
        bool detailed = false;
        float maxrotationspeed = 5.0f;

        // The controller of the entity; null without a physics driver.
        static CharacterController* Create(Entity* entity, float radius, float height, float stepheight, float spare,
                                           float crouchheight);

        // ---- the simulation's walks ----
        // Every controller of the world steps once (after the library's step).
        static void StepAll(World* world);
        // Places the awake characters between their last two steps.
        static void InterpolateAll(World* world, double t);

        ~CharacterController() override;

        // The entity lets go of its controller: it stops and leaves the
        // world's list at once, so that no later step or placing reaches it
        // while its deletion waits for the end of a walk.
        void Leave();

        std::string GetClassName() override;

        void SetPosition(float x, float y, float z);
        // The entity was placed by a script: the controller follows.
        void FollowEntity();
        // The simulation places the entity between the controller's states.
        void PlaceEntity(double t);

        virtual void SetVelocity(float x, float y, float z) = 0;
        virtual void Sleep();
        virtual void Wake();
        virtual void AddForce(const Vec3& force) = 0;
        virtual Vec3 GetVelocity() = 0;
        virtual void SetRotation(float pitch, float yaw, float roll, bool global);
        virtual void ApplyEntityTransform(float factor);
        virtual void SetInput(float angle, float move, float strafe, float jump, bool crouch, float maxacceleration,
                              float maxdeceleration, bool detailed, float maxrotationspeed);
        virtual bool GetCrouched();
        virtual bool GetAirborne();
        virtual void Step(float stepscale);
        virtual void SetMatrix(const Mat4& m);
        virtual bool GoToPoint(float x, float y, float z, float speed, float acceleration);
        virtual bool Follow(Entity* target, float speed, float acceleration);
        virtual void Stop();
        virtual void SetRadius(float radius);
        virtual float GetRadius();
        virtual void SetHeight(float height);
        virtual float GetCurrentHeight();
        virtual void SetCrouchHeight(float height);
        virtual float GetCrouchHeight();
        virtual void SetStepHeight(float height);
        virtual float GetStepHeight();
        virtual void SetMaxSlope(float slope);
        virtual float GetMaxSlope();

    protected:
        CharacterController() = default;

        // Joins the entity's world: its simulation and its controller list.
        void Join(Entity* entity);
        void CallScript(const char* name);
        // The step's own wake: the script alone, no actor and no new agent.
        void WakeScript();
        // The one way followtarget changes: the controller is on an entity's
        // list of followers exactly while it follows that entity.
        void SetFollowTarget(Entity* target);
    };
}
