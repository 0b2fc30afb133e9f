#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    class Camera;
    class Context;
    class Entity;
    class Vec3;

    // A native behaviour attached to one entity. The engine calls it where it
    // calls the entity's script functions and C hooks. The three per-frame
    // operations clear their own enable flag in this base, so an actor that
    // does not implement one stops counting as a handler of that walk and the
    // entity can leave the walk's list.
    class Actor : public Object
    {
    public:
        Entity* entity = nullptr;
        bool updateworldenabled = true;
        bool updatephysicsenabled = true;
        bool postrenderenabled = true;

        Actor() = default;
        Actor(const Actor&) = delete;
        Actor& operator=(const Actor&) = delete;
        ~Actor() override;

        std::string GetClassName() override;

        virtual void EndAnimation(int sequence);
        virtual void Sleep();
        virtual void Wake();
        virtual void Attach();
        virtual void Detach();
        virtual void Collision(Entity* other, const Vec3& position, const Vec3& normal, float speed);
        virtual void UpdateWorld();
        virtual void UpdatePhysics();
        virtual void UpdateMatrix();
        virtual void PostRender(Object* context);
        virtual void Draw();
        virtual void DrawEach(Entity* camera);
        virtual void ReceiveSignal(const std::string& function, Entity* source);
    };
}
