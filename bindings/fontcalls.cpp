/*
 * Matches one overload of the font loader strictly by argument type and runs it, or passes the
 * untouched Lua stack to the remaining overloads. Arguments are converted only once every check
 * has passed, and the results are left on the stack in the order font, path, characters.
 */
#include "bindings/fontcalls.h"

#include <string>

extern "C"
{
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "bindings/scriptnumber.h"
#include "graphics/font.h"

namespace Orvane
{
    namespace FontCalls
    {
        int LoadWithCharacters(lua_State* L, lua_CFunction otherforms)
        {
            tolua_Error error;
            // Argument 6 may be left out, since its check has the default flag set, and then reads
            // as 0. Position 7 must be empty, so a longer call goes to otherforms.
            if (!tolua_isusertable(L, 1, "Font", 0, &error) || !tolua_iscppstring(L, 2, 0, &error) ||
                !tolua_isnumber(L, 3, 0, &error) || !tolua_isnumber(L, 4, 0, &error) || lua_type(L, 5) != LUA_TSTRING ||
                !tolua_isnumber(L, 6, 1, &error) || !tolua_isnoobj(L, 7, &error))
                return otherforms(L);
            std::string path = tolua_tocppstring(L, 2, 0);
            const int size = ScriptNumber<int>{} * tolua_tonumber(L, 3, 0);
            const int style = ScriptNumber<int>{} * tolua_tonumber(L, 4, 0);
            std::string characters = tolua_tocppstring(L, 5, 0);
            const int flags = ScriptNumber<int>{} * tolua_tonumber(L, 6, 0);
            Font* font = Font::Load(path, size, style, characters, flags);
            // As the glue pushes a loader's result: the reference is the script's.
            ScriptLifetime::PushResult(L, font, "Font", "tolua_font_Font_Load02");
            tolua_pushcppstring(L, path);
            tolua_pushcppstring(L, characters);
            return 3;
        }
    }
}
