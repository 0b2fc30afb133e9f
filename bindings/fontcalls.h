#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace Orvane
{
    // Script calls of Font that the generated glue cannot tell apart.
    namespace FontCalls
    {
        // Font:Load(path, size, style, characters, flags): the form tried
        // first. A number converts to a string in the runtime's check, so a
        // family number would be taken for a character set; this form takes
        // only a string there and hands every other call to the forms tried
        // after it (otherforms), with the generated wrapper's result: the
        // font, the path and the set.
        int LoadWithCharacters(lua_State* L, lua_CFunction otherforms);
    }
}
