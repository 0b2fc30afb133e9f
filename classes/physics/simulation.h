#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/object.h"

namespace Orvane
{
    class Body;
    class Collision;
    class PhysicsDriver;
    class World;

    // The physics of one world, advanced in fixed steps of 1/60 s on the game
    // clock. Around every step it runs the entities' physics scripts and hooks,
    // hands the collected contacts to their "Collision" functions, actors and
    // hooks, and copies the moved bodies' transforms back; every frame it
    // places the moved entities between their last two states.
    class Simulation : public Object
    {
    public:
        // The double nearest 1000 / 60, and the float step the library takes.
        static constexpr double StepMilliseconds = 1000.0 / 60.0;
        static constexpr float StepSeconds = 0.016666668f;

        PhysicsDriver* driver = nullptr;
        World* world = nullptr;
        // Counts up at the start of every step.
        int stepcount = -1;
        // Transforms written back by the last dispatch.
        int activebodycount = 0;

        Simulation();
        ~Simulation() override;

        // The whole steps an elapsed time holds (no cap) and what is left over.
        static int CountSteps(double elapsed, double& remainder);

        std::string GetClassName() override;

        // Writes nothing in this implementation.
        virtual void Serialize(const std::string& path);
        // Has no effect in this implementation.
        virtual void SetPhysicsDetail(int detail);
        // The frame step; the factor is not used.
        virtual void Update(float factor);
        virtual int GetMaxThreads() = 0;
        virtual int GetThreadCount();
        // Accepted when 0 < count ≤ GetMaxThreads.
        virtual void SetThreadCount(int count);

        // The bodies of the world's entities.
        void AddBody(Body* body);
        void RemoveBody(Body* body);
        const std::list<Body*>& GetBodies() const { return bodies; }
        // The backend reports a body whose transform a step changed.
        void MarkMoved(Body* body);
        // A body leaves the moved list (it is destroyed or detached).
        void ForgetMoved(Body* body);

    protected:
        // One library step of the given length.
        virtual void StepLibrary(float seconds) = 0;

        void BeginFrame();
        void UpdatePhysics(float factor);
        void PreStep();
        void EndStep(float factor);
        void DispatchCollisions();
        void Interpolate();

        int threadcount = 1;

    private:
        std::list<Body*> bodies;
        unsigned long long joins = 0;
        std::vector<Body*> transformlist;
        std::vector<Body*> movedbodies;
        // The step count when the current stepping frame began.
        int framestart = -1;
        // The game clock at the last update, and the time since the last
        // step then (milliseconds; below zero while a clock set back has not
        // caught up).
        int lastclock = 0;
        double remainder = 0.0;
        bool started = false;
        // Inside Update: the scripts, actors and hooks it calls may not start
        // another one.
        bool updating = false;

        void DispatchContact(Body* body0, Body* body1, const Collision& contact);
        void WriteBack();
        // Bodies that did not move in the frame's steps leave the moved list,
        // once placed where they stand.
        void DropSettled();
    };
}
