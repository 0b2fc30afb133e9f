#include "bindings/usertypecache.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

namespace Orvane
{
    namespace
    {
        // Type names reach the checks as string literals of the glue, so a
        // pair is known by the literal's address and the metatable's.
        struct Pair
        {
            const char* type;
            const void* metatable;
        };

        constexpr size_t Slots = 512;

        struct Block
        {
            // Tells the block from any other userdata a function may hold.
            const void* tag;
            Pair pairs[Slots];
        };

        const char BlockTag = 0;
        // Registry key (by address) of the state's block.
        const char BlockKey = 0;

        size_t SlotOf(const char* type, const void* metatable)
        {
            uintptr_t hash = reinterpret_cast<uintptr_t>(type) ^ (reinterpret_cast<uintptr_t>(metatable) >> 4);
            hash ^= hash >> 9;
            return hash & (Slots - 1);
        }

        // The block of the running C function, if it has one.
        Block* RunningBlock(lua_State* L)
        {
            const int upvalue = lua_upvalueindex(1);
            if (lua_type(L, upvalue) != LUA_TUSERDATA || lua_objlen(L, upvalue) != sizeof(Block)) return nullptr;
            Block* block = static_cast<Block*>(lua_touserdata(L, upvalue));
            return block->tag == &BlockTag ? block : nullptr;
        }

        void PushBlock(lua_State* L)
        {
            lua_pushlightuserdata(L, const_cast<char*>(&BlockKey));
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) == LUA_TUSERDATA) return;
            lua_pop(L, 1);
            Block* block = new (lua_newuserdata(L, sizeof(Block))) Block{};
            block->tag = &BlockTag;
            // The metatables of the pairs, held for as long as the block.
            lua_newtable(L);
            lua_setfenv(L, -2);
            lua_pushlightuserdata(L, const_cast<char*>(&BlockKey));
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }

        // The runtime said yes for the userdata at index (absolute).
        void Note(lua_State* L, Pair& pair, const char* type, const void* metatable, int index)
        {
            lua_getfenv(L, lua_upvalueindex(1));
            if (!lua_istable(L, -1) || !lua_getmetatable(L, index))
            {
                lua_pop(L, 1);
                return;
            }
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            lua_pop(L, 1);
            pair = Pair{type, metatable};
        }
    }

    void UserTypeCache::Register(lua_State* L, const char* name, lua_CFunction function)
    {
        tolua_function(L, name, function);
        lua_pushstring(L, name);
        PushFunction(L, function);
        lua_rawset(L, -3);
    }

    void UserTypeCache::PushFunction(lua_State* L, lua_CFunction function)
    {
        PushBlock(L);
        lua_pushcclosure(L, function, 1);
    }

    int UserTypeCache::IsUserType(lua_State* L, int index, const char* type, int def, tolua_Error* error)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
        // Only a full userdata: a table may carry a class's metatable too.
        if (index <= 0 || lua_type(L, index) != LUA_TUSERDATA) return tolua_isusertype(L, index, type, def, error);
        Block* block = RunningBlock(L);
        if (block == nullptr || !lua_getmetatable(L, index)) return tolua_isusertype(L, index, type, def, error);
        const void* metatable = lua_topointer(L, -1);
        lua_pop(L, 1);
        Pair& pair = block->pairs[SlotOf(type, metatable)];
        if (pair.type == type && pair.metatable == metatable) return 1;
        if (!tolua_isusertype(L, index, type, def, error)) return 0;
        Note(L, pair, type, metatable, index);
        return 1;
    }
}
