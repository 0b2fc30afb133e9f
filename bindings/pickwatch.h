#pragma once

struct lua_State;

namespace Orvane
{
    class PickInfo;

    // A pick record names the entity, surface and face it hit without
    // holding them, and scripts keep records far longer than a frame. Records
    // that script calls filled are watched: when one of those dies first
    // (a surface and a face with their model or brush), that field of the
    // record becomes null instead of an address a later read would follow
    // into freed memory.
    class PickWatch
    {
    public:
        // Call after a pick filled the record; a record that names none of
        // them stops being watched.
        static void Track(PickInfo* info);
        // How many records are watched (tests).
        static int Count();
    };

    // The variables "entity", "surface" and "face" of PickInfo, written by
    // hand so that a script's assignment is watched like a pick's; they
    // replace the plain accessor pairs in the class block the package opened.
    int OpenPickInfoFields(lua_State* L);
}
