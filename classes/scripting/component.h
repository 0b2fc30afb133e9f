#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "core/object.h"

namespace Orvane
{
    class AABB;
    class ComponentBase;
    class Connection;
    class Driver;
    class Entity;
    class Mat3;
    class Mat4;
    class Material;
    class Vec2;
    class Vec3;
    class Vec4;
    class Widget;

    // One instance of a script class attached to an engine object. Its Lua side
    // is componenttable[component], a table holding a shallow copy of the class
    // table's fields and T.component = the component itself.
    class Component : public Object
    {
    public:
        explicit Component(ComponentBase* base);
        Component(const Component&) = delete;
        Component& operator=(const Component&) = delete;
        virtual ~Component();

        std::string GetClassName() override;

        // Loads (or reuses) the script class of the file and makes a new
        // instance of it; null when the file cannot be read.
        static Component* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);

        // Values stored into the instance table under a name. Value types go in
        // as Lua-owned copies.
        virtual void SetValue(const std::string& name, const Vec2& value);
        virtual void SetValue(const std::string& name, const Vec3& value);
        virtual void SetValue(const std::string& name, const Vec4& value);
        virtual void SetValue(const std::string& name, const Mat3& value);
        virtual void SetValue(const std::string& name, const Mat4& value);
        virtual void SetValue(const std::string& name, const AABB& value);
        virtual void SetObject(const std::string& name, Object* object, bool ownership = false);
        virtual void SetString(const std::string& name, const std::string& value);
        virtual void SetFloat(const std::string& name, float value);
        virtual void SetInt(const std::string& name, int value);
        virtual void SetBool(const std::string& name, bool value);

        // A new connection from this component's output to the target's function,
        // linked into both components' lists.
        virtual Connection* AddConnection(const std::string& output, Component* target, const std::string& function);
        // Fires every outgoing connection of that output, in the order added.
        virtual void CallOutputs(const std::string& output);

        ComponentBase* GetScriptClass() const { return base; }
        const std::list<Connection*>& GetOutgoing() const { return outgoing; }
        const std::list<Connection*>& GetIncoming() const { return incoming; }

        // Pushes componenttable[this]; true when it is a table. Leaves one value.
        bool PushTable();
        // Pushes the object's script value; false (nothing pushed) when it has none.
        static bool PushKey(Object* object);

        // The driver whose asset cache keeps script classes: the scripting
        // room's own, which needs no graphics driver, unless a source is set
        // (tests stand in a cache they can inspect).
        typedef Driver* (*DriverSource)();
        static void SetDriverSource(DriverSource source);
        static Driver* GetDriver();

        // Owners, set by the object that attached the script; not counted.
        Entity* entity = nullptr;
        Material* material = nullptr;
        Widget* widget = nullptr;

    private:
        friend class Connection;
        template <typename Pusher> void SetField(const std::string& name, Pusher push);

        ComponentBase* base = nullptr;
        std::list<Connection*> outgoing;
        std::list<Connection*> incoming;
    };
}
