#include "bindings/usertypecache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "bindings/tableinstance.h"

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
            // The type name whose metatable sits at [slot + 1] of the block's
            // table, by the name's address.
            const char* metatables[Slots];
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

        // The running function's upvalues: the block, and its table, which
        // holds the metatables the block names (as keys for the pairs, at
        // numbered places for the pushes).
        const int BlockUpvalue = lua_upvalueindex(1);
        const int TableUpvalue = lua_upvalueindex(2);

        // The block of the running C function, if it has one. A light
        // userdata has no length, so only a full one of the block's size is
        // read.
        Block* RunningBlock(lua_State* L)
        {
            void* data = lua_touserdata(L, BlockUpvalue);
            if (data == nullptr || lua_objlen(L, BlockUpvalue) != sizeof(Block)) return nullptr;
            Block* block = static_cast<Block*>(data);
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
            if (!lua_istable(L, TableUpvalue) || !lua_getmetatable(L, index)) return;
            lua_pushboolean(L, 1);
            lua_rawset(L, TableUpvalue);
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
        lua_getfenv(L, -1);
        lua_pushcclosure(L, function, 2);
    }

    void UserTypeCache::PushClosure(lua_State* L, lua_CFunction function, int extra)
    {
        PushBlock(L);
        lua_getfenv(L, -1);
        // Block and table go below the extra values.
        lua_insert(L, -2 - extra);
        lua_insert(L, -2 - extra);
        lua_pushcclosure(L, function, 2 + extra);
    }

    void UserTypeCache::PushMetatable(lua_State* L, const char* type)
    {
        Block* block = RunningBlock(L);
        if (block == nullptr || !lua_istable(L, TableUpvalue))
        {
            luaL_getmetatable(L, type);
            return;
        }
        const size_t slot = SlotOf(type, nullptr);
        if (block->metatables[slot] == type)
        {
            lua_rawgeti(L, TableUpvalue, int(slot) + 1);
            return;
        }
        luaL_getmetatable(L, type);
        // Usertype metatables stay in the registry under their name for the
        // state's life, so the one found now is the one found later.
        if (!lua_istable(L, -1)) return;
        lua_pushvalue(L, -1);
        lua_rawseti(L, TableUpvalue, int(slot) + 1);
        block->metatables[slot] = type;
    }

    int UserTypeCache::IsUserType(lua_State* L, int index, const char* type, int def, tolua_Error* error)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
        // The runtime would look a table's ".c_instance" up through its
        // __index, running script code inside the checks; the table must hold
        // it itself, and it is never handed to the runtime as a table.
        if (index > 0 && !TableInstance::Resolve(L, index))
        {
            error->index = index;
            error->array = 0;
            error->type = type;
            return 0;
        }
        if (!Checked(L, index, type, def, error)) return 0;
        // A value taken as a plain Object is one the engine may keep and
        // hand back (an event's extra, a walk's): it must come back as the
        // script's own value.
        if (index > 0 && type != nullptr && type[0] == 'O' && std::strcmp(type, "Object") == 0)
            ScriptLifetime::ListValueBox(L, index);
        return 1;
    }

    int UserTypeCache::Checked(lua_State* L, int index, const char* type, int def, tolua_Error* error)
    {
        // Only a userdata: the runtime answers nil, and an absent optional
        // argument, itself.
        if (index <= 0 || lua_touserdata(L, index) == nullptr) return tolua_isusertype(L, index, type, def, error);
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
