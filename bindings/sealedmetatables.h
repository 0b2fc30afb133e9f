#pragma once

struct lua_State;

namespace Orvane
{
    // A finalizer a script sets may raise while the collector steps inside
    // compiled code, which the Lua runtime cannot unwind: the process ends.
    // The binding runtime gives every value of a class the class table itself
    // as its metatable, and class tables are scripts' globals, so a script
    // could set the finalizer of every value of a class (`Vec3.__gc = f`).
    // In sandbox mode the values get a twin of their class's metatable
    // instead, which no script reaches: it holds the class's metamethods
    // and its element read and store as they stood once the API was
    // registered, and its lookups go on to the class table, so functions a
    // script adds to a class are still found.
    // getmetatable hands out neither the twin nor a class's base, and
    // setmetatable replaces neither. Main thread only.
    class SealedMetatables
    {
    public:
        // Makes the twins of every class metatable in the state; the runtime
        // and the engine's checks take a twin for its class.
        static void Seal(lua_State* L);
        // Gives the value at index the twin of its class's metatable, when
        // its metatable has one (pushes and casts set the class's own).
        static void Apply(lua_State* L, int index);
        // Pushes the class metatable the metatable at index stands for: the
        // class's for its twin, else itself.
        static void PushClass(lua_State* L, int index);
    };
}
