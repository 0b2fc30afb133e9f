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

        int Cast(lua_State* L)
        {
            const char* name = lua_tostring(L, 2);
            if (name == nullptr)
            {
                lua_pushnil(L);
                return 1;
            }
            const std::string target = name;
            void* value = nullptr;
            bool allowed = false;
            if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
            {
                // A bare address: only the address of an engine object that
                // is alive, and only to a class it really is.
                value = lua_touserdata(L, 1);
                bool known = false;
                allowed = ScriptLifetime::IsLive(value) && ObjectIs(static_cast<Object*>(value), target, &known);
            }
            else if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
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
            if (allowed)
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
        lua_pop(L, 1);
    }
}
