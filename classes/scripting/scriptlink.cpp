#include "scripting/scriptlink.h"

#include <lua.hpp>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/object.h"
#include "math/math.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    bool ScriptLink::CarriesFields(int index)
    {
        const int type = lua_type(Interpreter::GetState(), index);
        return type == LUA_TTABLE || type == LUA_TUSERDATA;
    }

    // The hook door of entities, widgets and materials: the rules for every
    // engine call into a script, written at Interpreter::Invoke, hold for it.
    // The component is held here; its owner and world are its caller's to hold.
    bool ScriptLink::Call(Component* component, const std::string& name, const Pusher& push, int* result)
    {
        // Without a state the table went with the old one; making a new state
        // here would only hide that.
        if (component == nullptr || Interpreter::GetState() == nullptr) return false;
        KeepAlive holdcomponent(component);
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        const int handler = Interpreter::GetStackSize();
        bool success = false;
        if (component->PushTable())
        {
            Interpreter::GetField(name);
            if (Interpreter::IsFunction(-1))
            {
                Interpreter::PushValue(-2);
                const int extras = push ? push() : 0;
                // Counted from the top, so that a game without the handler
                // still gets its call instead of a fatal bad-handler assertion.
                const int relative = handler - Interpreter::GetStackSize() - 1;
                success = Interpreter::Invoke(1 + extras, result != nullptr ? 1 : 0, relative);
                if (success && result != nullptr)
                    *result = Interpreter::IsNumber(-1) ? Math::SaturatedInt(Math::Round(Interpreter::ToNumber(-1))) : 0;
            }
        }
        Interpreter::SetStackSize(size);
        return success;
    }

    bool ScriptLink::HasFunction(Component* component, const std::string& name)
    {
        if (component == nullptr || Interpreter::GetState() == nullptr) return false;
        const int size = Interpreter::GetStackSize();
        bool found = false;
        if (component->PushTable())
        {
            Interpreter::GetField(name);
            found = Interpreter::IsFunction(-1);
        }
        Interpreter::SetStackSize(size);
        return found;
    }

    int ScriptLink::PushOptional(Object* object)
    {
        if (object == nullptr) return 0;
        object->PushToLua(false);
        return 1;
    }

    void ScriptLink::Attach(Component* component, Object* owner, const std::string& field)
    {
        const int size = Interpreter::GetStackSize();
        if (!component->PushTable()) Debug::Error("Err");
        const int table = Interpreter::GetStackSize();
        if (Component::PushKey(owner))
        {
            Interpreter::SetField(field, table);
            if (Component::PushKey(owner) && CarriesFields(-1))
            {
                Interpreter::PushValue(table);
                Interpreter::SetField("script", -2);
            }
        }
        Interpreter::SetStackSize(size);
    }

    void ScriptLink::Detach(Component*& component, Object* owner)
    {
        if (component == nullptr) return;
        // The script's Delete runs while the owner is still whole; the owner's
        // destruction has to call this before it takes itself apart.
        if (!Call(component, "Delete"))
            if (!Call(component, "Release")) Call(component, "Detach");
        if (Interpreter::GetState() != nullptr)
        {
            const int size = Interpreter::GetStackSize();
            if (Component::PushKey(owner) && CarriesFields(-1))
            {
                Interpreter::PushNull();
                Interpreter::SetField("script", -2);
            }
            Interpreter::SetStackSize(size);
        }
        // Null before the release: a class clean-up the release may run must
        // not find the owner still holding a dying component.
        Component* old = component;
        component = nullptr;
        old->entity = nullptr;
        old->material = nullptr;
        old->widget = nullptr;
        old->Release();
    }

    void ScriptLink::DetachOnce(Component*& component, Object* owner, bool& leaving)
    {
        if (component == nullptr || leaving) return;
        leaving = true;
        Detach(component, owner);
        leaving = false;
    }
}
