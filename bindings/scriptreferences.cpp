#include "bindings/scriptreferences.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "core/object.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        // Registry tables, object address -> count: references the script
        // holds, and references handed to the collector.
        const char* const ScriptKey = "orvane_script_references";
        const char* const CollectorKey = "orvane_collector_references";

        // Script names of the functions whose result carries one reference
        // for the caller.
        const char* const Factories[] = {
            "Create", "Load", "Copy", "Instance", "new", "CubeMap", "Box", "Sphere", "Cone", "Cylinder",
            "Capsule", "Plane", "Extract", "ConvexHull", "PolyMesh", "ReadFile", "WriteFile", "OpenFile",
            "LoadImage", "Button", "Label", "TextField", "ComboBox", "Panel", "ProgressBar", "Slider", "Tabber",
            "TextArea", "TreeView", "TreeViewNode", "Ball", "Fixed", "Hinge", "Kinematic", "GetUserAvatar",
            "GetLeaderboard"};

        // Pushes the registry table under key, made on first use.
        void PushTable(lua_State* L, const char* key)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, key);
            if (lua_istable(L, -1)) return;
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, key);
        }

        int Count(lua_State* L, const char* key, const void* object)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, key);
            int count = 0;
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, const_cast<void*>(object));
                lua_rawget(L, -2);
                count = int(lua_tointeger(L, -1));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            return count;
        }

        void SetCount(lua_State* L, const char* key, const void* object, int count)
        {
            PushTable(L, key);
            lua_pushlightuserdata(L, const_cast<void*>(object));
            if (count > 0)
                lua_pushinteger(L, count);
            else
                lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }

        // The runtime's record of values Lua owns (its collector deletes them).
        bool IsLuaOwned(lua_State* L, const void* object)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
            bool owned = false;
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, const_cast<void*>(object));
                lua_rawget(L, -2);
                owned = !lua_isnil(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            return owned;
        }

        void DropLuaOwnership(lua_State* L, const void* object)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, const_cast<void*>(object));
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }

        // The engine object in the script value at index, or null when it is
        // not the value of a live engine object.
        Object* BoxedObject(lua_State* L, int index)
        {
            if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
            lua_rawget(L, LUA_REGISTRYINDEX);
            const char* type = lua_tostring(L, -1);
            bool object = type != nullptr && ScriptLifetime::IsObjectType(type);
            lua_pop(L, 1);
            if (!object) return nullptr;
            return *static_cast<Object**>(lua_touserdata(L, index));
        }

        [[noreturn]] void RaiseNotHeld(lua_State* L)
        {
            tolua_Error error;
            error.index = 1;
            error.array = 0;
            error.type = "reference held by the script";
            tolua_error(L, "#ferror in function 'Release'.", &error);
            std::abort(); // tolua_error does not return
        }
    }

    bool ScriptReferences::IsFactory(const char* name)
    {
        if (name == nullptr) return false;
        for (const char* factory : Factories)
            if (std::strcmp(factory, name) == 0) return true;
        return false;
    }

    void ScriptReferences::Grant(lua_State* L, Object* object)
    {
        if (L == nullptr || object == nullptr) return;
        SetCount(L, ScriptKey, object, Count(L, ScriptKey, object) + 1);
    }

    int ScriptReferences::Release(lua_State* L, Object* object)
    {
        const int held = Count(L, ScriptKey, object);
        if (held > 0)
            SetCount(L, ScriptKey, object, held - 1);
        else if (IsLuaOwned(L, object))
            DropLuaOwnership(L, object);
        else
            RaiseNotHeld(L);
        return object->Release();
    }

    int ScriptReferences::AddRef(lua_State* L, Object* object)
    {
        const int count = object->AddRef();
        Grant(L, object);
        return count;
    }

    bool ScriptReferences::TakeOwnership(lua_State* L, int index)
    {
        if (System::GetSandboxMode()) luaL_error(L, "tolua.takeownership cannot be used in sandbox mode.");
        Object* object = BoxedObject(L, index);
        if (object == nullptr || IsLuaOwned(L, object)) return false;
        const int held = Count(L, ScriptKey, object);
        if (held == 0) return false;
        SetCount(L, ScriptKey, object, held - 1);
        SetCount(L, CollectorKey, object, Count(L, CollectorKey, object) + 1);
        return true;
    }

    bool ScriptReferences::ReleaseOwnership(lua_State* L, int index)
    {
        Object* object = BoxedObject(L, index);
        if (object == nullptr) return false;
        const int given = Count(L, CollectorKey, object);
        if (given > 0)
            SetCount(L, CollectorKey, object, given - 1);
        else if (IsLuaOwned(L, object))
            DropLuaOwnership(L, object);
        else
            return false;
        Grant(L, object);
        return true;
    }

    void ScriptReferences::Collected(lua_State* L, Object* object)
    {
        int given = Count(L, CollectorKey, object);
        if (given == 0) return;
        SetCount(L, CollectorKey, object, 0);
        // Only the last release may end the object.
        given = std::min(given, object->GetRefCount());
        for (; given > 1; --given) object->Release();
        if (given == 1) object->Release();
    }

    void ScriptReferences::Forget(lua_State* L, Object* object)
    {
        if (Count(L, ScriptKey, object) > 0) SetCount(L, ScriptKey, object, 0);
        if (Count(L, CollectorKey, object) > 0) SetCount(L, CollectorKey, object, 0);
    }

    int ScriptReferences::Held(lua_State* L, Object* object)
    {
        return Count(L, ScriptKey, object) + (IsLuaOwned(L, object) ? 1 : 0);
    }
}
