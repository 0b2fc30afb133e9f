#pragma once

#include <list>
#include <string>

#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "scene/entity.h"

namespace Orvane
{
    // A constraint between a child entity's body and a parent's body (or the
    // world). It is an entity itself, so it lives in a world and is released
    // like any other. The backend builds the library constraint; angles are
    // degrees here and radians in the library.
    class Joint : public Entity
    {
    public:
        static constexpr int HingeType = 1;
        static constexpr int BallType = 2;
        static constexpr int SliderType = 3;
        static constexpr int FixedType = 4;
        static constexpr int KinematicType = 9;

        std::list<Object*>::iterator jointlistposition;
        bool injointlist = false;
        Entity* child = nullptr;
        Entity* parent = nullptr;
        // The hinge or slider axis in world space; for a ball joint with a
        // parent, the child's direction in the parent's space.
        Vec3 pin = Vec3(0.0f, 0.0f, 1.0f);
        int type = 0;
        Vec2 limits;
        Vec3 position;
        std::list<Joint*>::iterator childlistposition;
        std::list<Joint*>::iterator parentlistposition;

        // Each returns null without a physics driver, or (with an error line)
        // for a missing child, a fixed joint without a parent, or an entity
        // that can have no body.
        static Joint* Ball(float x, float y, float z, Entity* child, Entity* parent = nullptr);
        static Joint* Fixed(float x, float y, float z, Entity* child, Entity* parent);
        static Joint* Hinge(float x, float y, float z, float px, float py, float pz, Entity* child,
                            Entity* parent = nullptr);
        static Joint* Kinematic(float x, float y, float z, Entity* child);
        static Joint* Slider(float x, float y, float z, float px, float py, float pz, Entity* child,
                             Entity* parent = nullptr);

        // Once per physics step, before the library's step: the motors.
        static void StepAll(World* world);

        ~Joint() override;

        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        virtual void SetLimits(float lower, float upper) = 0;
        virtual Vec2 GetLimits();
        virtual void SetAngle(float target) = 0;
        virtual float GetAngle() = 0;
        virtual void SetMotorSpeed(float speed) = 0;
        virtual float GetMotorSpeed() = 0;
        virtual void EnableLimits() = 0;
        virtual void EnableMotor() = 0;
        virtual void DisableLimits() = 0;
        virtual void DisableMotor() = 0;
        virtual bool LimitsEnabled() = 0;
        virtual bool MotorEnabled() = 0;
        // Kinematic joints only; blend 1 jumps to the target.
        virtual void SetTargetMatrix(const Mat4& target, float blend = 0.5f);

        // ---- the backend's part ----
        virtual void Build() = 0;
        // One of the joined entities is going: the library constraint goes and
        // the link to that entity is cleared.
        virtual void Unlink(Entity* entity);
        virtual void Step() {}

    protected:
        Joint();

        // The kinematic joint's current target and the backend's way to set it.
        virtual bool GetTarget(Mat4& target) { return false; }
        virtual void SetTarget(const Mat4& target) {}

    private:
        static Joint* Create(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent);
        void LeaveLists();
    };
}
