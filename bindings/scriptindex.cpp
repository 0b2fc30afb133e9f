/*
 * Raises a Lua error for an index out of range, so execution gets past Check only with a valid
 * one.
 */
#include "bindings/scriptindex.h"

#include <string>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace Orvane
{
    namespace ScriptIndex
    {
        void Refuse(lua_State* L, const char* what, int index)
        {
            const std::string text = std::string(what) + " " + std::to_string(index) + " is out of range.";
            luaL_error(L, "%s", text.c_str());
        }

        void Check(lua_State* L, const char* what, int index, int count)
        {
            // With a count of 0 even index 0 is refused.
            if (index < 0 || index >= count) Refuse(L, what, index);
        }
    }
}
