#pragma once

struct lua_State;

namespace Orvane
{
    class PickInfo;

    // A pick record names the entity it hit without holding it, and scripts
    // keep records far longer than a frame. Records that script calls filled
    // are watched: when the entity dies first, the record's entity becomes
    // null instead of an address a later read would follow into freed memory.
    class PickWatch
    {
    public:
        // Call after a pick filled the record; a record whose entity is null
        // stops being watched.
        static void Track(PickInfo* info);
        // How many records are watched (tests).
        static int Count();
    };

    // The variable "entity" of PickInfo, written by hand so that a script's
    // assignment is watched like a pick's; replaces the plain accessor pair in
    // the class block the package opened.
    int OpenPickInfoFields(lua_State* L);
}
