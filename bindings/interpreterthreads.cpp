#include "bindings/interpreterthreads.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "bindings/usertypecache.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace InterpreterThreads
    {
        namespace
        {
            // Upvalues: the check cache's two (as every glue function has,
            // so the wrapped function finds its own), then the wrapped function.
            int OnCallingThread(lua_State* L)
            {
                const lua_CFunction wrapped = lua_tocfunction(L, lua_upvalueindex(3));
                Interpreter::CallingThread thread(L);
                return wrapped(L);
            }
        }

        int Open(lua_State* L)
        {
            const int top = lua_gettop(L);
            luaL_getmetatable(L, "Interpreter");
            const int table = lua_gettop(L);
            if (!lua_istable(L, table))
            {
                lua_settop(L, top);
                return 0;
            }
            lua_pushnil(L);
            while (lua_next(L, table) != 0)
            {
                // Functions only, under their script names (no runtime entries).
                const lua_CFunction function = lua_tocfunction(L, -1);
                if (lua_type(L, -2) == LUA_TSTRING && function != nullptr && lua_tostring(L, -2)[0] != '.')
                {
                    lua_pushvalue(L, -2);
                    lua_pushcfunction(L, function);
                    UserTypeCache::PushClosure(L, OnCallingThread, 1);
                    lua_rawset(L, table);
                }
                lua_pop(L, 1);
            }
            lua_settop(L, top);
            return 0;
        }
    }
}
