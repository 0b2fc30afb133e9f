/*
 * Passes a script's reference calls on to ScriptReferences and its stack reads on to the
 * Interpreter. The reads go through CheckSlot first, and only then is the value fetched.
 */
#include "bindings/objectcalls.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "bindings/scriptreferences.h"
#include "core/object.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace ObjectCalls
    {
        int Release(Object* object, lua_State* L) { return ScriptReferences::Release(L, object); }

        int AddRef(Object* object, lua_State* L) { return ScriptReferences::AddRef(L, object); }

        void PushObject(lua_State*, Object* object, bool own)
        {
            Interpreter::PushObject(object, false);
            // The object was pushed on the interpreter's current state, so ownership is taken at
            // the top of that stack, not of the unused parameter.
            lua_State* state = Interpreter::GetState();
            if (own && object != nullptr) ScriptReferences::TakeOwnership(state, lua_gettop(state));
        }

        namespace
        {
            // An index past the stack is the script's error, in the words of
            // the interpreter's other stack calls; a slot that holds no
            // string keeps the interpreter's own fatal error.
            void CheckSlot(lua_State* L, int index)
            {
                const int top = Interpreter::GetStackSize();
                // With three values on the stack, 1 to 3 and -3 to -1 pass, while 0, 4 and -4
                // fail. The registry bound is tested before index is negated.
                const bool slot = index == LUA_GLOBALSINDEX || (index > 0 && index <= top) ||
                                  (index < 0 && index > LUA_REGISTRYINDEX && -index <= top);
                if (!slot) luaL_error(L, "Stack index %d is out of range.", index);
            }
        }

        std::string ToString(lua_State* L, int index)
        {
            CheckSlot(L, index);
            return Interpreter::ToString(index);
        }

        float ToNumber(lua_State* L, int index)
        {
            CheckSlot(L, index);
            return Interpreter::ToNumber(index);
        }
    }
}
