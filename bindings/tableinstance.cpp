/*
 * Turns a stack slot into an engine object pointer: Resolve swaps a table for the userdata it
 * holds, and ToUserType then reads the pointer stored in that userdata.
 */
#include "bindings/tableinstance.h"

#include <cstdlib>

extern "C"
{
#include <lua.h>
}

namespace Orvane
{
    namespace
    {
        const char* const InstanceKey = ".c_instance";

        // Has to run before anything is pushed: with 5 values on the stack, -1 becomes 5.
        // Pseudo-indices stay as they are.
        int Absolute(lua_State* L, int index)
        {
            if (index < 0 && index > LUA_REGISTRYINDEX) return lua_gettop(L) + index + 1;
            return index;
        }
    }

    bool TableInstance::Resolve(lua_State* L, int index)
    {
        index = Absolute(L, index);
        // True here means only that there is no table to swap, not that the slot holds a userdata.
        if (!lua_istable(L, index)) return true;
        lua_pushstring(L, InstanceKey);
        lua_rawget(L, index);
        // A light userdata passes this test too; ToUserType turns it down afterwards.
        if (!lua_isuserdata(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        lua_replace(L, index);
        return true;
    }

    void* TableInstance::ToUserType(lua_State* L, int index, void* def)
    {
        if (lua_gettop(L) < std::abs(index)) return def;
        if (!Resolve(L, index)) return nullptr;
        // A light userdata holds no object: the runtime reads its first word
        // all the same, which is an arbitrary address.
        if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
        void* box = lua_touserdata(L, index);
        return box == nullptr ? nullptr : *static_cast<void**>(box);
    }
}
