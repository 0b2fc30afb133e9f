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
            lua_State* state = Interpreter::GetState();
            if (own && object != nullptr) ScriptReferences::TakeOwnership(state, lua_gettop(state));
        }

        namespace
        {
            void CheckString(lua_State* L, int index)
            {
                if (!Interpreter::IsString(index)) luaL_error(L, "Lua index %d is not a string.", index);
            }
        }

        std::string ToString(lua_State* L, int index)
        {
            CheckString(L, index);
            return Interpreter::ToString(index);
        }

        float ToNumber(lua_State* L, int index)
        {
            CheckString(L, index);
            return Interpreter::ToNumber(index);
        }
    }
}
