#pragma once

struct lua_State;

namespace Orvane
{
    class Object;

    // One class of the script API, in registration order. A class whose
    // package file does not exist yet has no opener and is skipped.
    struct ApiClass
    {
        const char* name;
        const char* base;             // "" for none
        int (*open)(lua_State*);      // the package's generated opener, or null
        int (*collector)(lua_State*); // for value classes Lua may own, or null
        bool (*isa)(Object*);         // for classes on the Object base, or null
        int (*extra)(lua_State*);     // hand-written members, or null
    };

    // Every class of the script API, in registration order.
    const ApiClass* GetApiClasses(int* count);
    // The row of a class name, or null.
    const ApiClass* FindApiClass(const char* name);
}

// Registers the whole script API into the state: the usertypes, every class
// with its members in registration order, then "import". Leaves the stack as
// it found it and returns 1. Also installs the core's script bridge.
int tolua_Orvane_open(lua_State* L);
// The same, in the usual form of a Lua module entry point.
extern "C" int luaopen_Orvane(lua_State* L);
