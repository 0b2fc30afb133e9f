#pragma once

#include <string>

struct lua_State;

namespace Orvane
{
    class Object;

    // Script calls that move references between a script and the engine:
    // each goes through ScriptReferences, so a script gives up only what it
    // took.
    namespace ObjectCalls
    {
        // Object:Release and Object:AddRef.
        int Release(Object* object, lua_State* L);
        int AddRef(Object* object, lua_State* L);
        // Interpreter:PushObject: with own, Lua's collector takes one of the
        // references the script holds (as tolua.takeownership does).
        void PushObject(lua_State* L, Object* object, bool own);
        // Interpreter:ToString and ToNumber: a stack index past the stack is
        // a script error naming it, where the interpreter would end the game.
        std::string ToString(lua_State* L, int index);
        float ToNumber(lua_State* L, int index);
    }
}
