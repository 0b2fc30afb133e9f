/*
 * Keeps a list of live Lua states and carries engine objects into them. AddState enters a state
 * and plants a userdata whose finalizer takes it out again; pushes and reference changes go to the
 * newest state, while a dying object is cut loose in every listed one. The list is shared by the
 * whole file without a lock, so calls must stay on one thread.
 */
#include "bindings/luascriptbridge.h"

#include <algorithm>
#include <vector>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/opener.h"
#include "bindings/scriptlifetime.h"
#include "bindings/scriptreferences.h"
#include "core/debug.h"

namespace Orvane
{
    namespace
    {
        // Live states, oldest first.
        std::vector<lua_State*> states;

        const char* const closekey = "orvane_bridge_sentinel";

        // Counts the steps up the base names until a class has an empty base or the lookup finds
        // nothing. A root class gives 0, its direct child 1 and a grandchild 2.
        int Depth(const ApiClass* api)
        {
            int depth = 0;
            while (api != nullptr && api->base[0] != 0)
            {
                api = FindApiClass(api->base);
                ++depth;
            }
            return depth;
        }
    }

    LuaScriptBridge* LuaScriptBridge::GetInstance()
    {
        static LuaScriptBridge instance;
        return &instance;
    }

    void LuaScriptBridge::AddState(lua_State* L)
    {
        // A state added twice would otherwise stand in the list twice and get two sentinels.
        if (std::find(states.begin(), states.end(), L) != states.end()) return;
        states.push_back(L);
        // A sentinel in the registry: when the state closes, its collection
        // takes the state off the list before the memory goes.
        lua_pushstring(L, closekey);
        lua_newuserdata(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, L);
        lua_pushcclosure(L, CloseEvent, 1);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }

    int LuaScriptBridge::CloseEvent(lua_State* L)
    {
        // Reference records are settled while the state is still listed; only then does it leave
        // the list. The upvalue holds the very pointer AddState stored, whichever thread runs the
        // finalizer.
        ScriptReferences::Closed(L);
        GetInstance()->RemoveState(static_cast<lua_State*>(lua_touserdata(L, lua_upvalueindex(1))));
        return 0;
    }

    void LuaScriptBridge::RemoveState(lua_State* L)
    {
        states.erase(std::remove(states.begin(), states.end(), L), states.end());
    }

    lua_State* LuaScriptBridge::GetState() { return states.empty() ? nullptr : states.back(); }

    bool LuaScriptBridge::HasState() { return !states.empty(); }

    const char* LuaScriptBridge::ResolveTypeName(Object* object)
    {
        // This string dies with the call, so the pointer returned is taken from the class entry
        // and never from it.
        std::string name = object->GetClassName();
        const ApiClass* own = FindApiClass(name.c_str());
        if (own != nullptr && own->open != nullptr) return own->name;
        // No class block of its own: the deepest registered class it is.
        int count = 0;
        const ApiClass* classes = GetApiClasses(&count);
        const ApiClass* best = nullptr;
        int bestdepth = -1;
        for (int i = 0; i < count; ++i)
        {
            const ApiClass& api = classes[i];
            if (api.open == nullptr || api.isa == nullptr || !api.isa(object)) continue;
            int depth = Depth(&api);
            // Only a strictly deeper class replaces the best one, so the first of two equals
            // stays. Starting from -1 lets a root class of depth 0 win when nothing deeper
            // matches.
            if (depth <= bestdepth) continue;
            best = &api;
            bestdepth = depth;
        }
        return best != nullptr ? best->name : "Object";
    }

    void LuaScriptBridge::Push(Object* object, bool own)
    {
        lua_State* L = GetState();
        if (L == nullptr) return;
        if (object == nullptr)
        {
            lua_pushnil(L);
            return;
        }
        ScriptLifetime::PushUserType(L, object, ResolveTypeName(object));
        // Collection is registered only when the push really left a userdata on top.
        if (own && lua_type(L, -1) == LUA_TUSERDATA) ScriptLifetime::RegisterCollection(L, lua_gettop(L));
    }

    void LuaScriptBridge::SetReference(Object* object, bool flag)
    {
        lua_State* L = GetState();
        if (L == nullptr || object == nullptr) return;
        int top = lua_gettop(L);
        lua_getglobal(L, "objecttable");
        if (!lua_istable(L, -1))
        {
            lua_settop(L, top);
            Debug::Error("Object table not found.");
        }
        // Push picks the same newest state, so the object lands on top of the table just fetched.
        // With the copy or nil above it, the table is at -3 and the entry becomes object = object,
        // or is removed.
        Push(object, false);
        if (flag)
            lua_pushvalue(L, -1);
        else
            lua_pushnil(L);
        lua_settable(L, -3);
        lua_settop(L, top);
    }

    void LuaScriptBridge::Forget(Object* object)
    {
        ScriptReferences::Died(object);
        for (lua_State* L : states) ScriptLifetime::Forget(L, object);
    }
}
