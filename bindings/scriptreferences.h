#pragma once

struct lua_State;

namespace Orvane
{
    class Object;

    // The references to engine objects that scripts hold, counted per object
    // and per Lua state. A script gives up only what it took: the reference a
    // factory handed it (Create, Load, Copy, new and the like), one per
    // AddRef, and Lua's ownership of a value it collects. The rest of an
    // object's count belongs to engine objects (a context's font, a material's
    // textures), and no sequence of script calls may take it. Main thread only.
    class ScriptReferences
    {
    public:
        // The glue function of that script name hands its caller a new
        // reference.
        static bool IsFactory(const char* name);
        // The script took one reference to the object.
        static void Grant(lua_State* L, Object* object);

        // Object:Release and Object:AddRef as scripts call them. A Release
        // beyond what the script holds is an argument error and changes
        // nothing.
        static int Release(lua_State* L, Object* object);
        static int AddRef(lua_State* L, Object* object);

        // tolua.takeownership of the value at index: one reference the script
        // holds goes to the collector, which gives it up when it collects the
        // value (so the object dies then only if nothing else holds it). False
        // when the script holds none. Refused in sandbox mode.
        static bool TakeOwnership(lua_State* L, int index);
        // tolua.releaseownership: what the collector would have given up
        // becomes a reference the script holds again.
        static bool ReleaseOwnership(lua_State* L, int index);

        // The collector reached the object's value: the references it was
        // handed are given up.
        static void Collected(lua_State* L, Object* object);
        // The object died, or the state closed: the counts go.
        static void Died(Object* object);
        static void Closed(lua_State* L);
    };
}
