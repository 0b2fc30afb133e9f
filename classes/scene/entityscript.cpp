// Entity scripts: attaching a script component, calling its functions by name
// through the interpreter with "LuaErrorHandler", and the script value
// accessors. The entity's script value carries the field "script" = T, the
// component's instance table; T.entity is the entity again.
#include "core/keepalive.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/connection.h"
#include "scripting/interpreter.h"
#include "scripting/scriptlink.h"

namespace Orvane
{
    namespace
    {
        // A connection firing into an entity's script tells the entity's
        // actor first, naming the function and the entity that sent it.
        void DeliverSignal(Component* target, const std::string& function, Component* source)
        {
            Entity* entity = target->entity;
            if (entity == nullptr || entity->actor == nullptr) return;
            Entity* sender = source != nullptr ? source->entity : nullptr;
            // The actor may detach itself or release either entity.
            KeepAlive holdentity(entity);
            KeepAlive holdsender(sender);
            Actor* actor = entity->actor;
            KeepAlive holdactor(actor);
            actor->ReceiveSignal(function, sender);
        }

        // Pushes T, the entity's script table; true when it is a table. T is
        // componenttable[component], which the entity's script value also
        // carries as "script"; going to it directly works before any script
        // value of the entity exists. Without a component, T is whatever the
        // script value carries. On false the stack may hold leftovers: callers
        // restore its size.
        bool PushScriptTable(Entity* entity)
        {
            if (entity->component != nullptr) return entity->component->PushTable();
            if (!Component::PushKey(entity) || !ScriptLink::CarriesFields(-1)) return false;
            Interpreter::GetField("script");
            return Interpreter::IsTable(-1);
        }

        // A vector is copied by value: a copy that shared it would see every
        // change the original's script makes, and the original the copy's.
        void CopyValue(Component* copy, const std::string& name, Object* value)
        {
            if (const Vec2* v = dynamic_cast<const Vec2*>(value))
                copy->SetValue(name, *v);
            else if (const Vec3* v = dynamic_cast<const Vec3*>(value))
                copy->SetValue(name, *v);
            else if (const Vec4* v = dynamic_cast<const Vec4*>(value))
                copy->SetValue(name, *v);
            else
                copy->SetObject(name, value);
        }

        // Runs read with T on the stack top when the entity has a script table;
        // the stack is left as it was.
        template <typename Read>
        void WithScriptTable(Entity* entity, Read read)
        {
            if (Interpreter::GetState() == nullptr) return;   // no state: no table
            const int size = Interpreter::GetStackSize();
            if (PushScriptTable(entity)) read();
            Interpreter::SetStackSize(size);
        }
    }

    bool Entity::CallFunction(const std::string& name, bool recursive)
    {
        bool result = ScriptLink::Call(component, name);
        if (!recursive || component == nullptr) return result;
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* child : children)
            if (child->CallFunction(name, true)) result = true;
        return result;
    }

    bool Entity::CallFunction(const std::string& name, int value)
    {
        return ScriptLink::Call(component, name, [value] { Interpreter::PushInt(value); return 1; });
    }

    bool Entity::CallFunction(const std::string& name, float value)
    {
        return ScriptLink::Call(component, name, [value] { Interpreter::PushFloat(value); return 1; });
    }

    bool Entity::CallFunction(const std::string& name, Object* extra, int& result)
    {
        return ScriptLink::Call(component, name, [extra] { return ScriptLink::PushOptional(extra); }, &result);
    }

    bool Entity::CallFunction(const std::string& name, Entity* other, const Vec3& position, const Vec3& normal,
                              float speed)
    {
        return ScriptLink::Call(component, name, [&] {
            Interpreter::PushObject(other);
            Interpreter::PushVec3(position);
            Interpreter::PushVec3(normal);
            Interpreter::PushFloat(speed);
            return 4;
        });
    }

    bool Entity::CallFunction(const std::string& name, Object* extra)
    {
        return ScriptLink::Call(component, name, [extra] { return ScriptLink::PushOptional(extra); });
    }

    bool Entity::ContainsFunction(const std::string& name)
    {
        return ScriptLink::HasFunction(component, name);
    }

    Component* Entity::GetComponent(const std::string&) { return component; }

    std::string Entity::GetScript()
    {
        if (component == nullptr || component->GetScriptClass() == nullptr) return "";
        return component->GetScriptClass()->GetPath();
    }

    int Entity::Release()
    {
        if (dying || GetRefCount() != 1 || GetPinCount() > 0) return Object::Release();
        dying = true;
        if (component == nullptr || scriptleaving) return Object::Release();
        // The caller's reference becomes a pin for the farewell: a world
        // cleared by it leaves pinned references to their holders, so the
        // entity stays whole until the farewell is over.
        Pin();
        Object::Release();
        DetachScript();
        // Dies here, or when the open deferred-deletion section ends; a
        // reference the farewell took keeps only an inert entity.
        Unpin();
        return 0;
    }

    void Entity::DetachScript()
    {
        ScriptLink::DetachOnce(component, this, scriptleaving);
    }

    bool Entity::SetScript(const std::string& path, bool start, uint64_t workshopid)
    {
        // A farewell under way (its script may set a script or clear the
        // world) is not run twice, and a dying entity takes no new script.
        if (dying || scriptleaving) return false;
        // The script's functions may release this entity.
        KeepAlive keep(this);
        DetachScript();
        if (path.empty()) return true;
        // The farewell gave up every reference but the pinned ones (it cleared
        // the world): the entity is on its way out.
        if (dying || GetRefCount() <= GetPinCount()) return false;

        component = Component::Load(path, 0, workshopid);
        if (component == nullptr) return false;
        component->entity = this;
        // Only a script attached here can lead a connection to an actor.
        Connection::SetSignalHook(DeliverSignal);
        hascollisionfunction = hasdrawfunction = hasdraweachfunction = hasoverlapfunction = false;

        ScriptLink::Attach(component, this, "entity");

        if (!renderable && (ContainsFunction("Draw") || ContainsFunction("DrawEach")))
        {
            renderable = true;
            AddRenderableCount(1);
        }
        hasoverlapfunction = ContainsFunction("Overlap");
        JoinUpdateList();
        JoinPhysicsUpdateList();
        if (start) CallFunction("Start");
        hasdrawfunction = ContainsFunction("Draw");
        hasdraweachfunction = ContainsFunction("DrawEach");
        hascollisionfunction = ContainsFunction("Collision");
        return true;
    }

    void Entity::CopyScriptTo(Entity* target)
    {
        ComponentBase* base = component->GetScriptClass();
        // The Workshop id keeps the copy on this script's own class: another
        // would run the file again and end the global class with its Cleanup.
        if (base == nullptr || !target->SetScript(GetScript(), false, base->workshopid)) return;
        Component* copy = target->component;
        for (const auto& property : base->properties)
        {
            const std::string& name = property.first;
            const std::string& kind = property.second;
            if (kind == "float")
                copy->SetFloat(name, GetFloat(name));
            else if (kind == "int" || kind == "choice")
                copy->SetInt(name, int(GetFloat(name)));
            else if (kind == "string" || kind == "choiceedit" || kind == "path")
                copy->SetString(name, GetString(name));
            else if (kind == "bool")
                copy->SetBool(name, GetBool(name));
            else if (kind == "vec2" || kind == "vec3" || kind == "vec4" || kind == "color")
                CopyValue(copy, name, GetObject(name));
            else if (kind == "entity")
                copy->SetObject(name, GetObject(name));
        }
    }

    bool Entity::Connect(Entity* target, const std::string& output, const std::string& function)
    {
        if (target == nullptr || component == nullptr || target->component == nullptr) return false;
        return component->AddConnection(output, target->component, function) != nullptr;
    }

    void Entity::SetString(const std::string& name, const std::string& text)
    {
        WithScriptTable(this, [&] {
            Interpreter::PushString(text);
            Interpreter::SetField(name, -2);
        });
    }

    std::string Entity::GetString(const std::string& name)
    {
        std::string result;
        WithScriptTable(this, [&] {
            Interpreter::GetField(name);
            if (Interpreter::IsString(-1)) result = Interpreter::ToString(-1);
        });
        return result;
    }

    void Entity::SetObject(const std::string& name, Object* object)
    {
        WithScriptTable(this, [&] {
            Interpreter::PushObject(object);
            Interpreter::SetField(name, -2);
        });
    }

    Object* Entity::GetObject(const std::string& name)
    {
        Object* result = nullptr;
        WithScriptTable(this, [&] {
            Interpreter::GetField(name);
            if (Interpreter::IsObject(-1)) result = Interpreter::ToObject(-1);
        });
        return result;
    }

    bool Entity::GetBool(const std::string& name)
    {
        bool result = false;
        WithScriptTable(this, [&] {
            Interpreter::GetField(name);
            if (Interpreter::IsBool(-1)) result = Interpreter::ToBool(-1);
        });
        return result;
    }

    void Entity::SetFloat(const std::string& name, float value)
    {
        WithScriptTable(this, [&] {
            Interpreter::PushFloat(value);
            Interpreter::SetField(name, -2);
        });
    }

    float Entity::GetFloat(const std::string& name)
    {
        float result = 0.0f;
        WithScriptTable(this, [&] {
            Interpreter::GetField(name);
            if (Interpreter::IsNumber(-1)) result = Interpreter::ToNumber(-1);
        });
        return result;
    }
}
