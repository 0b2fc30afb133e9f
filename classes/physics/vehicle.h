#pragma once

#include <list>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;
    class World;

    // A wheeled vehicle on the physics body of an entity (the chassis): tires
    // on suspensions, axles, an engine with a torque curve, a gear box,
    // steering and brakes. Scripts add tires and axles, Build, then drive it
    // each frame. The vehicle keeps each tire's pose after the last two steps
    // and the drawing matrix between them. The entity holds the vehicle.
    class Vehicle : public Object
    {
    public:
        Entity* entity = nullptr;
        std::list<Object*>::iterator listposition;
        bool inlist = false;
        std::vector<Vec3> previouspositions;
        std::vector<Vec3> positions;
        std::vector<Quat> previousrotations;
        std::vector<Quat> rotations;
        std::vector<Mat4> tirematrices;

        // The entity's vehicle; null when it has one already, without a
        // physics driver, or for an entity that cannot carry one.
        static Vehicle* Create(Entity* entity);

        // ---- the simulation's walks ----
        // Before the library's step: engines, gears, brakes and steering.
        static void StepAll(World* world);
        // After it: the tires' new poses.
        static void ReadTiresAll(World* world);

        ~Vehicle() override;

        std::string GetClassName() override;

        virtual int AddTire(float x, float y, float z, float mass, float radius, float width, bool steering,
                            float damping = 200.0f, float spring = 2000.0f, float suspensionlength = 1.2f,
                            float lateralstiffness = 20.0f, float longitudinalstiffness = 100000.0f,
                            float aligningmomenttrail = 1.5f, float friction = 1.0f) = 0;
        virtual void AddAxle(int tire0, int tire1) = 0;
        virtual void SetGearRatio(std::vector<float> ratios, float reverseratio) = 0;
        virtual void SetTorqueCurve(float topspeed, float idletorque, float idletorquespeed, float peaktorque,
                                    float peaktorquespeed, float peakhorsepower, float peakhorsepowerspeed,
                                    float redlinetorque, float redlinespeed) = 0;
        virtual bool Build() = 0;
        virtual void SetAcceleration(float throttle) = 0;
        virtual void SetSteering(float angle) = 0;
        virtual void SetBrakes(float amount) = 0;
        virtual void SetHandBrakes(float amount) = 0;
        virtual void SetGear(int gear) = 0;
        virtual void SetTransmissionMode(bool automatic) = 0;
        virtual void SetEngineRunning(bool running) = 0;
        // The identity for a tire index out of range.
        virtual Mat4 GetTireMatrix(int index);
        virtual int GetGear() = 0;
        virtual float GetRPM() = 0;
        virtual float GetSpeed() = 0;
        virtual int CountTires() = 0;
        virtual float GetTireLateralForce(int index) = 0;
        virtual bool GetEngineRunning() = 0;
        virtual float GetTireSlip(int index) = 0;

        // ---- the backend's part ----
        virtual void Step() {}
        // Moves the current tire poses to the previous ones and reads the new.
        virtual void ReadTires() {}
        // The chassis entity is going: the vehicle lets go of it.
        virtual void Detach();
        // The drawing matrices between the last two steps.
        void InterpolateTires(double t);

    protected:
        Vehicle() = default;

        // Joins the entity's world's vehicle list.
        void Join(Entity* entity);
        void ResizeTires(size_t count);
    };
}
