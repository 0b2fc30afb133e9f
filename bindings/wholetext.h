#pragma once

#include <string>

extern "C"
{
#include <lua.h>
}

namespace Orvane
{
    // A script's text argument with every byte it holds. The glue's own
    // conversion stops at the first zero byte, so a path the script checked
    // would name another file on the disk; whole, the file system refuses it.
    // def is taken, as the glue takes it, only when the argument is absent.
    inline std::string WholeText(lua_State* L, int index, const char* def)
    {
        size_t length = 0;
        const char* text = lua_gettop(L) < index ? nullptr : lua_tolstring(L, index, &length);
        if (text == nullptr) return def != nullptr && lua_gettop(L) < index ? def : "";
        return std::string(text, length);
    }
}
