#pragma once

struct lua_State;

namespace Orvane
{
    // The runtime's script table "tolua" keeps its functions, except those
    // that reach memory on the script's word, which are replaced here:
    // - cast pushes the object again under the named class only along the
    //   object's real class chain (else nil); a light userdata passes only as
    //   the address of an object whose live value the script has;
    // - takeownership and releaseownership hand references between the
    //   script and the collector (ScriptReferences), never making the
    //   collector free what the engine holds;
    // - setpeer takes only a userdata and a table (or nil), inherit only a
    //   table first: the runtime's own store whatever they are given.
    class ToluaTable
    {
    public:
        // In a state where tolua_open ran and every class is registered.
        static void Install(lua_State* L);
    };
}
