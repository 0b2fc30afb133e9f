#include "bindings/operatorshortcuts.h"

#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/sealedmetatables.h"
#include "bindings/usertypecache.h"

namespace Orvane
{
    namespace
    {
        // An operator of a class whose overload taking the class itself is not
        // the one tried first: the Lua event, the runtime's name of the
        // operator, and which registration of it (from 0) takes the class.
        struct Shortcut
        {
            const char* type;
            const char* event;
            const char* name;
            int overload;
        };

        // Each row was checked against the package file: no overload tried
        // before the one named takes a value of the class itself.
        const Shortcut shortcuts[] = {
            {"Vec3", "__add", ".add", 0},  {"Vec3", "__sub", ".sub", 0},  {"Vec3", "__mul", ".mul", 0},
            {"Vec3", "__div", ".div", 0},  {"dVec3", "__add", ".add", 0}, {"dVec3", "__sub", ".sub", 0},
            {"dVec3", "__mul", ".mul", 0}, {"dVec3", "__div", ".div", 0},
        };

        // One registration of an operator, noted while the classes are filled.
        struct Noted
        {
            const void* table;
            std::string name;
            lua_CFunction function;
        };
        std::vector<Noted> noted;

        // The registration of name in the table (the class's metatable), by
        // its place in registration order; count gets how many there are.
        lua_CFunction FindNoted(const void* table, const char* name, int overload, int* count)
        {
            lua_CFunction found = nullptr;
            *count = 0;
            for (const Noted& entry : noted)
            {
                if (entry.table != table || entry.name != name) continue;
                if (*count == overload) found = entry.function;
                ++*count;
            }
            return found;
        }

        // What a shortcut compares against, by address; the objects
        // themselves are upvalues of the shortcut too, so the addresses stay
        // theirs.
        struct Targets
        {
            const void* metatable;
            const void* chain;
        };

        bool HasMetatable(lua_State* L, int index, const void* metatable)
        {
            if (!lua_getmetatable(L, index)) return false;
            // The class's own metatable, or (sandboxed) its twin.
            if (lua_topointer(L, -1) == metatable)
            {
                lua_pop(L, 1);
                return true;
            }
            SealedMetatables::PushClass(L, -1);
            const bool same = lua_topointer(L, -1) == metatable;
            lua_pop(L, 2);
            return same;
        }

        // Upvalues: the runtime's event, the class's metatable, the operator's
        // name, the overload chain as registered, the overload taking the
        // class, and the Targets of the two in the middle.
        int ShortcutEvent(lua_State* L)
        {
            const auto* targets = static_cast<const Targets*>(lua_touserdata(L, lua_upvalueindex(6)));
            if (lua_gettop(L) == 2 && HasMetatable(L, 1, targets->metatable) && HasMetatable(L, 2, targets->metatable))
            {
                // The class table is the script's to write: only while the
                // operator is still the registered one.
                lua_pushvalue(L, lua_upvalueindex(3));
                lua_rawget(L, lua_upvalueindex(2));
                const bool registered = lua_topointer(L, -1) == targets->chain;
                lua_pop(L, 1);
                // Called as the runtime calls it, so that its errors read the same.
                if (registered)
                {
                    lua_pushvalue(L, lua_upvalueindex(5));
                    lua_insert(L, 1);
                    lua_call(L, 2, 1);
                    return 1;
                }
            }
            return lua_tocfunction(L, lua_upvalueindex(1))(L);
        }

        void InstallShortcut(lua_State* L, const Shortcut& shortcut)
        {
            const int top = lua_gettop(L);
            luaL_getmetatable(L, shortcut.type);
            const int metatable = lua_gettop(L);
            if (!lua_istable(L, metatable))
            {
                lua_settop(L, top);
                return;
            }
            int count = 0;
            lua_CFunction preferred = FindNoted(lua_topointer(L, metatable), shortcut.name, shortcut.overload, &count);
            lua_getfield(L, metatable, shortcut.event);
            lua_getfield(L, metatable, shortcut.name);
            // Only over the runtime's own event and a chain of more than one.
            if (preferred == nullptr || count < 2 || !lua_iscfunction(L, -2) || !lua_iscfunction(L, -1))
            {
                lua_settop(L, top);
                return;
            }
            const int original = metatable + 1;
            const int chain = metatable + 2;
            lua_pushstring(L, shortcut.event);
            lua_pushvalue(L, original);
            lua_pushvalue(L, metatable);
            lua_pushstring(L, shortcut.name);
            lua_pushvalue(L, chain);
            UserTypeCache::PushFunction(L, preferred);
            auto* targets = static_cast<Targets*>(lua_newuserdata(L, sizeof(Targets)));
            *targets = Targets{lua_topointer(L, metatable), lua_topointer(L, chain)};
            lua_pushcclosure(L, ShortcutEvent, 6);
            lua_rawset(L, metatable);
            lua_settop(L, top);
        }
    }

    void OperatorShortcuts::Register(lua_State* L, const char* name, lua_CFunction function)
    {
        UserTypeCache::Register(L, name, function);
        if (name == nullptr || name[0] != '.') return;
        for (const Shortcut& shortcut : shortcuts)
        {
            if (std::strcmp(shortcut.name, name) != 0) continue;
            noted.push_back(Noted{lua_topointer(L, -1), name, function});
            return;
        }
    }

    void OperatorShortcuts::Install(lua_State* L)
    {
        for (const Shortcut& shortcut : shortcuts) InstallShortcut(L, shortcut);
        noted.clear();
    }
}
