#include "bindings/objectcalls.h"

extern "C"
{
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
    }
}
