#pragma once

#include <functional>
#include <string>

namespace Orvane
{
    class Component;
    class Object;

    // The tie between an engine object and the script component it carries.
    // The component's instance table T = componenttable[component] holds the
    // owner's script value under the owner's field name ("entity",
    // "material", "widget"), the owner's script value holds T as "script", and
    // T's functions are called as methods under the global "LuaErrorHandler".
    // Every function leaves the Lua stack as it found it.
    class ScriptLink
    {
    public:
        // Pushes a call's arguments after self and answers how many.
        using Pusher = std::function<int()>;

        // Only a table or a full userdata (whose fields the script API keeps
        // beside it) can carry fields; indexing anything else raises a Lua
        // error outside any protected call.
        static bool CarriesFields(int index);

        // Calls T[name](T, pushed arguments...). With result set, one result is
        // asked for: 0 unless it is a number, else that number rounded half up.
        // False without a component, a Lua state, a table or such a function; a
        // script error does not come back (the interpreter ends the process).
        static bool Call(Component* component, const std::string& name, const Pusher& push = Pusher(),
                         int* result = nullptr);
        static bool HasFunction(Component* component, const std::string& name);

        // Pushes the object's script value when there is an object; answers how
        // many values it pushed.
        static int PushOptional(Object* object);

        // Links a freshly loaded component to its owner. T must be a table:
        // anything else is the fatal "Err".
        static void Attach(Component* component, Object* owner, const std::string& field);

        // Runs the first farewell the script has ("Delete", else "Release",
        // else "Detach") while the owner still holds the component, then
        // unlinks both sides and drops the owner's reference; component is
        // null afterwards. Nothing happens when it is null already.
        static void Detach(Component*& component, Object* owner);

        // Detach, run once: leaving is the owner's flag, set while the
        // farewell runs, so that a farewell which sets or removes the
        // owner's script meanwhile does not run the farewell again.
        static void DetachOnce(Component*& component, Object* owner, bool& leaving);
    };
}
