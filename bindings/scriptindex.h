#pragma once

struct lua_State;

namespace Orvane
{
    // Index and slot numbers a script passes. The engine's classes end the
    // game (or ignore the call) on an index outside what they hold, as they
    // must for their own callers; a script's number is checked here first,
    // and one outside the range is a script error naming it, which the
    // script can catch with pcall.
    namespace ScriptIndex
    {
        // "<what> <index> is out of range." as a script error.
        void Refuse(lua_State* L, const char* what, int index);
        // Refuses index unless 0 <= index < count.
        void Check(lua_State* L, const char* what, int index, int count);
    }
}
