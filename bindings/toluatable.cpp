#include "bindings/toluatable.h"

#include <string>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/opener.h"
#include "bindings/scriptlifetime.h"
#include "bindings/scriptreferences.h"
#include "bindings/sealedmetatables.h"
#include "bindings/valuebox.h"
#include "core/object.h"

namespace Orvane
{
    namespace
    {
        std::string WithoutConst(const std::string& type)
        {
            const std::string prefix = "const ";
            return type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : type;
        }

        // The runtime's base-class table lists every base of a type: whether
        // the usertype of the box at index is target or derives from it.
        bool BoxTypeIs(lua_State* L, int index, const std::string& current, const std::string& target)
        {
            if (WithoutConst(current) == WithoutConst(target)) return true;
            bool found = false;
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
            if (lua_istable(L, -1) && lua_getmetatable(L, index))
            {
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    lua_getfield(L, -1, target.c_str());
                    found = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            return found;
        }

        // Whether the engine object is of the named class: its own class
        // test when the class has one.
        bool ObjectIs(Object* object, const std::string& target, bool* known)
        {
            const ApiClass* api = FindApiClass(WithoutConst(target).c_str());
            *known = api != nullptr && api->isa != nullptr;
            return *known && api->isa(object);
        }

        // Pushes the live box the runtime keeps for the address, or nil.
        void PushBoxOf(lua_State* L, void* address)
        {
            ScriptLifetime::PushBoxTable(L);
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, address);
                lua_rawget(L, -2);
                lua_remove(L, -2);
                void** box = static_cast<void**>(lua_touserdata(L, -1));
                if (lua_type(L, -1) == LUA_TUSERDATA && box != nullptr && *box == address) return;
            }
            lua_pop(L, 1);
            lua_pushnil(L);
        }

        // The runtime keeps one box per address and hands it back for every
        // push, retyped only toward a class derived from its own; a value in
        // a box of its own is not in its table, so its cast is done here alike.
        void PushCastValueBox(lua_State* L, const char* name)
        {
            bool base = false;
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
            if (lua_istable(L, -1) && lua_getmetatable(L, 1))
            {
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    lua_getfield(L, -1, name);
                    base = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            if (!base)
            {
                luaL_getmetatable(L, name);
                if (!lua_istable(L, -1))
                {
                    lua_pop(L, 1);
                    lua_pushnil(L);
                    return;
                }
                lua_setmetatable(L, 1);
                SealedMetatables::Apply(L, 1);
            }
            lua_pushvalue(L, 1);
        }

        int Cast(lua_State* L)
        {
            const char* name = lua_tostring(L, 2);
            if (name == nullptr)
            {
                lua_pushnil(L);
                return 1;
            }
            const std::string target = name;
            // A bare address counts only as the object of a live value the
            // script has; the object it was pushed as decides.
            if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
            {
                PushBoxOf(L, lua_touserdata(L, 1));
                lua_replace(L, 1);
            }
            void* value = nullptr;
            bool allowed = false;
            if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
            {
                lua_rawget(L, LUA_REGISTRYINDEX);
                const char* type = lua_tostring(L, -1);
                const std::string current = type != nullptr ? type : "";
                lua_pop(L, 1);
                value = current.empty() ? nullptr : *static_cast<void**>(lua_touserdata(L, 1));
                if (value != nullptr)
                {
                    bool known = false;
                    if (ScriptLifetime::IsObjectType(current.c_str()))
                        allowed = ObjectIs(static_cast<Object*>(value), target, &known);
                    // Classes without a class test of their own: only to the
                    // box's own type or one of its bases.
                    if (!known) allowed = BoxTypeIs(L, 1, current, target);
                }
            }
            if (allowed && ValueBox::Of(L, 1) != nullptr)
                PushCastValueBox(L, name);
            else if (allowed)
                ScriptLifetime::PushUserType(L, value, name);
            else
                lua_pushnil(L);
            return 1;
        }

        int TakeOwnership(lua_State* L)
        {
            lua_pushboolean(L, ScriptReferences::TakeOwnership(L, 1));
            return 1;
        }

        int ReleaseOwnership(lua_State* L)
        {
            lua_pushboolean(L, ScriptReferences::ReleaseOwnership(L, 1));
            return 1;
        }

        // The runtime's own setpeer and inherit store what they are given
        // without looking at it (an environment that is not a table, a field
        // of what is not a table); they run only on the arguments they take.
        int CallOriginal(lua_State* L)
        {
            lua_settop(L, 2);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, 2, LUA_MULTRET);
            return lua_gettop(L);
        }

        int SetPeer(lua_State* L)
        {
            luaL_checktype(L, 1, LUA_TUSERDATA);
            if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
            return CallOriginal(L);
        }

        int Inherit(lua_State* L)
        {
            luaL_checktype(L, 1, LUA_TTABLE);
            return CallOriginal(L);
        }

        void Wrap(lua_State* L, const char* name, lua_CFunction check)
        {
            lua_getfield(L, -1, name);
            if (!lua_isfunction(L, -1))
            {
                lua_pop(L, 1);
                return;
            }
            lua_pushcclosure(L, check, 1);
            lua_setfield(L, -2, name);
        }
    }

    void ToluaTable::Install(lua_State* L)
    {
        lua_getglobal(L, "tolua");
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return;
        }
        lua_pushcfunction(L, Cast);
        lua_setfield(L, -2, "cast");
        lua_pushcfunction(L, TakeOwnership);
        lua_setfield(L, -2, "takeownership");
        lua_pushcfunction(L, ReleaseOwnership);
        lua_setfield(L, -2, "releaseownership");
        Wrap(L, "setpeer", SetPeer);
        Wrap(L, "inherit", Inherit);
        lua_pop(L, 1);
    }
}
