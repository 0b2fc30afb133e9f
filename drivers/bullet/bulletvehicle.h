#pragma once

#include <memory>
#include <vector>

#include "physics/vehicle.h"

class btRaycastVehicle;
class btRigidBody;
class btVehicleRaycaster;
struct btWheelInfo;

namespace Orvane
{
    class BulletDynamicsWorld;

    // A vehicle over Bullet's raycast vehicle, which gives the suspensions and
    // the tire contacts; the engine and its torque curve, the gear box with its
    // automatic shifting, the differentials and the steering limit are ours.
    class BulletVehicle : public Vehicle
    {
    public:
        // Engine gears: 0 reverse, 1 neutral, 2 and up the forward gears.
        static constexpr int ReverseGear = 0;
        static constexpr int NeutralGear = 1;

        explicit BulletVehicle(Entity* entity);
        ~BulletVehicle() override;

        // The chassis has a library body with a mass.
        bool HasChassis() const;

        int AddTire(float x, float y, float z, float mass, float radius, float width, bool steering, float damping,
                    float spring, float suspensionlength, float lateralstiffness, float longitudinalstiffness,
                    float aligningmomenttrail, float friction) override;
        void AddAxle(int tire0, int tire1) override;
        void SetGearRatio(std::vector<float> ratios, float reverseratio) override;
        void SetTorqueCurve(float topspeed, float idletorque, float idletorquespeed, float peaktorque,
                            float peaktorquespeed, float peakhorsepower, float peakhorsepowerspeed,
                            float redlinetorque, float redlinespeed) override;
        bool Build() override;
        void SetAcceleration(float throttle) override;
        void SetSteering(float angle) override;
        void SetBrakes(float amount) override;
        void SetHandBrakes(float amount) override;
        void SetGear(int gear) override;
        void SetTransmissionMode(bool automatic) override;
        void SetEngineRunning(bool running) override;
        int GetGear() override;
        float GetRPM() override;
        float GetSpeed() override;
        int CountTires() override;
        float GetTireLateralForce(int index) override;
        bool GetEngineRunning() override;
        float GetTireSlip(int index) override;
        void Step() override;
        void ReadTires() override;
        void Detach() override;

        // The engine's torque at an engine speed, from the curve.
        float TorqueAt(float rpm) const;
        // What the parts are set to (for tests and the debugger).
        float GetSteeringParameter() const { return steering; }
        float GetBrakeParameter() const { return brakes; }
        float GetHandBrakeParameter() const { return handbrakes; }
        float GetEngineParameter() const { return throttle; }
        bool IsBuilt() const { return built; }

        // The chassis's library body is going: the raycast vehicle goes first.
        void ChassisGone();

    private:
        struct Tire
        {
            float mass;
            float radius;
            float width;
            bool steering;
            float lateralstiffness;
            float friction;
        };

        std::unique_ptr<btVehicleRaycaster> raycaster;
        std::unique_ptr<btRaycastVehicle> raycast;
        BulletDynamicsWorld* dynamics = nullptr;
        btRigidBody* chassis = nullptr;
        std::vector<Tire> tires;
        bool automatictransmission = true;
        std::vector<float> gearratios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f};
        float reversegearratio = 2.9f;
        std::vector<int> axles;
        float torquecurve[9] = {100, 1300, 500, 2000, 3000, 1200, 4000, 300, 4500};
        bool built = false;
        int enginegear = NeutralGear;
        bool running = false;
        float throttle = 0.0f;
        float steering = 0.0f;
        float brakes = 0.0f;
        float handbrakes = 0.0f;
        float rpm = 0.0f;

        float GearRatio() const;
        float FinalDrive() const;
        void Shift();
        // Hands the steering to the steering tires, within its limit.
        void Steer();
        void ReadTire(int index, bool previous);
        // A new tire at rest, before the library has cast its ray.
        void RestTire(btWheelInfo& wheel);
        bool ValidTire(int index) const;
    };
}
