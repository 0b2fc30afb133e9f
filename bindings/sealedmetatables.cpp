#include "bindings/sealedmetatables.h"

#include <cstring>

extern "C"
{
#include <lua.h>
}

namespace Orvane
{
    namespace
    {
        // Registry keys (by address): class metatable to twin, and back.
        const char TwinsKey = 0;
        const char ClassesKey = 0;

        int Absolute(lua_State* L, int index)
        {
            if (index < 0 && index > LUA_REGISTRYINDEX) return lua_gettop(L) + index + 1;
            return index;
        }

        void PushRegistryTable(lua_State* L, const char* key)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_rawget(L, LUA_REGISTRYINDEX);
        }

        void Protect(lua_State* L, int table)
        {
            lua_pushstring(L, "__metatable");
            lua_pushboolean(L, 0);
            lua_rawset(L, table);
        }

        // The runtime's metatables: it keeps each type's name in the registry
        // under its metatable. Listed first, as the registry grows after.
        int ListClasses(lua_State* L)
        {
            lua_newtable(L);
            const int list = lua_gettop(L);
            int count = 0;
            lua_pushnil(L);
            while (lua_next(L, LUA_REGISTRYINDEX) != 0)
            {
                if (lua_istable(L, -2) && lua_type(L, -1) == LUA_TSTRING)
                {
                    lua_pushvalue(L, -2);
                    lua_rawseti(L, list, ++count);
                }
                lua_pop(L, 1);
            }
            return count;
        }

        // What the runtime looks up in the value's own metatable alone: the
        // metamethods, and the element store, which it takes from the
        // value's own class and from no base (so without it here a store by
        // index would land in the value's peer table). The element read goes
        // with it, so reads and stores of one value use the same pair.
        bool IsOwnKey(const char* key, size_t length)
        {
            if (length > 2 && std::strncmp(key, "__", 2) == 0) return true;
            return std::strcmp(key, ".seti") == 0 || std::strcmp(key, ".geti") == 0;
        }

        // Those entries of the class table at c, copied into the table at
        // twin. They are the runtime's functions, which scripts reach through
        // the class table anyway; the class table itself stays out of reach.
        void CopyMetamethods(lua_State* L, int c, int twin)
        {
            lua_pushnil(L);
            while (lua_next(L, c) != 0)
            {
                size_t length = 0;
                const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tolstring(L, -2, &length) : nullptr;
                if (key != nullptr && IsOwnKey(key, length))
                {
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -2);
                    lua_rawset(L, twin);
                }
                lua_pop(L, 1);
            }
        }

        // The runtime's base-class entry of the twin: the class's bases and
        // the class itself, so a value keeps its type across pushes and the
        // collection event's type test.
        void CopyBases(lua_State* L, int c, int twin, int super)
        {
            if (!lua_istable(L, super)) return;
            lua_newtable(L);
            const int bases = lua_gettop(L);
            lua_pushvalue(L, c);
            lua_rawget(L, super);
            if (lua_istable(L, -1))
            {
                lua_pushnil(L);
                while (lua_next(L, -2) != 0)
                {
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, bases);
                }
            }
            lua_pop(L, 1);
            lua_pushvalue(L, c);
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_pushboolean(L, 1);
            lua_rawset(L, bases);
            lua_pushvalue(L, twin);
            lua_insert(L, -2);
            lua_rawset(L, super);
        }

        void MakeTwin(lua_State* L, int c, int twins, int classes, int super)
        {
            lua_newtable(L);
            const int twin = lua_gettop(L);
            CopyMetamethods(L, c, twin);
            Protect(L, twin);
            // Methods, fields and what scripts add are found through the class.
            lua_pushvalue(L, c);
            lua_setmetatable(L, twin);
            lua_pushvalue(L, twin);
            lua_pushvalue(L, c);
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_rawset(L, LUA_REGISTRYINDEX);
            CopyBases(L, c, twin, super);
            lua_pushvalue(L, c);
            lua_pushvalue(L, twin);
            lua_rawset(L, twins);
            lua_pushvalue(L, twin);
            lua_pushvalue(L, c);
            lua_rawset(L, classes);
            lua_pop(L, 1);
        }

        void StoreTable(lua_State* L, const char* key, int table)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_pushvalue(L, table);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }

    void SealedMetatables::Seal(lua_State* L)
    {
        const int top = lua_gettop(L);
        const int count = ListClasses(L);
        const int list = top + 1;
        lua_newtable(L);
        const int twins = lua_gettop(L);
        lua_newtable(L);
        const int classes = lua_gettop(L);
        lua_pushstring(L, "tolua_super");
        lua_rawget(L, LUA_REGISTRYINDEX);
        const int super = lua_gettop(L);
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, list, i);
            const int c = lua_gettop(L);
            MakeTwin(L, c, twins, classes, super);
            // A class table's own metatable is its base's table.
            Protect(L, c);
            lua_pop(L, 1);
        }
        StoreTable(L, &TwinsKey, twins);
        StoreTable(L, &ClassesKey, classes);
        lua_settop(L, top);
    }

    void SealedMetatables::Apply(lua_State* L, int index)
    {
        index = Absolute(L, index);
        if (lua_type(L, index) != LUA_TUSERDATA) return;
        PushRegistryTable(L, &TwinsKey);
        if (!lua_istable(L, -1) || !lua_getmetatable(L, index))
        {
            lua_pop(L, 1);
            return;
        }
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
            lua_setmetatable(L, index);
        else
            lua_pop(L, 1);
        lua_pop(L, 1);
    }

    void SealedMetatables::PushClass(lua_State* L, int index)
    {
        index = Absolute(L, index);
        PushRegistryTable(L, &ClassesKey);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, index);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (lua_istable(L, -1)) return;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, index);
    }
}
