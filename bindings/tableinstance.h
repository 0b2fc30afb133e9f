#pragma once

struct lua_State;

namespace Orvane
{
    // Where an engine object is expected, the binding runtime also takes a
    // table whose ".c_instance" holds one (what tolua.inherit makes). The
    // runtime looks the field up with its table's __index, which is script
    // code: it could release an argument already checked, or the object whose
    // field is being set, in the middle of a call's checks. The engine reads
    // the field raw instead, so no script runs while arguments are checked
    // and converted; a table that does not hold the field itself is refused
    // as any other wrong argument. Main thread only.
    class TableInstance
    {
    public:
        // When the slot holds a table, puts the userdata the table holds
        // itself under ".c_instance" in the table's place. False when the
        // slot holds a table without one (the slot is left as it is).
        static bool Resolve(lua_State* L, int index);
        // tolua_tousertype with the raw read: the object pointer the
        // userdata (or the table's own ".c_instance") holds, null for anything
        // else, def past the last argument.
        static void* ToUserType(lua_State* L, int index, void* def);
    };
}
