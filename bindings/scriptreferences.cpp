/*
 * Keeps a ledger, per object and Lua state, of which references belong to the script and which
 * were passed to the collector. Factory results and AddRef add to the script's share, Release
 * spends it, and the two ownership calls move single references between the shares without
 * touching the object's own count. A value that Lua itself owns is recorded elsewhere, in its box
 * or in the runtime's "tolua_gc" table, so the release and ownership paths consult both records.
 * Died and Closed remove entries, by object and by state.
 */
#include "bindings/scriptreferences.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "bindings/valuebox.h"
#include "core/object.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        // Script names of the functions whose result carries one reference
        // for the caller.
        const char* const Factories[] = {
            "Create", "Load", "Copy", "Instance", "new", "CubeMap", "Box", "Sphere", "Cone", "Cylinder",
            "Capsule", "Plane", "Extract", "ConvexHull", "PolyMesh", "ReadFile", "WriteFile", "OpenFile",
            "LoadImage", "Button", "Label", "TextField", "ComboBox", "Panel", "ProgressBar", "Slider", "Tabber",
            "TextArea", "TreeView", "TreeViewNode", "Ball", "Fixed", "Hinge", "Kinematic", "GetUserAvatar",
            "GetLeaderboard"};

        // What one state's scripts hold of one object: references the script
        // may give up, and references handed to the collector.
        struct Held
        {
            // The registry's address, used only for comparison; it identifies the state for as
            // long as that state is open.
            const void* state;
            int script;
            int collector;
        };
        // Kept beside the objects rather than in the states: an object's death
        // (frequent, for values) is one look-up.
        std::unordered_map<const Object*, std::vector<Held>> held;
        // Collector references of all states: while there are none, the
        // collection of a value has nothing to look up.
        int collectortotal = 0;

        // A state and its coroutines share one registry.
        const void* StateKey(lua_State* L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

        // The pointer aims into the object's vector, so it is good only until an entry is added
        // for another state or one is erased. Looking up never creates an entry.
        Held* Find(lua_State* L, const Object* object)
        {
            auto it = held.find(object);
            if (it == held.end()) return nullptr;
            const void* state = StateKey(L);
            for (Held& entry : it->second)
                if (entry.state == state) return &entry;
            return nullptr;
        }

        // A new entry starts with both counts at zero, so the caller must raise one of them for it
        // to mean anything.
        Held& Make(lua_State* L, const Object* object)
        {
            Held* found = Find(L, object);
            if (found != nullptr) return *found;
            std::vector<Held>& entries = held[object];
            entries.push_back(Held{StateKey(L), 0, 0});
            return entries.back();
        }

        int ScriptCount(lua_State* L, const Object* object)
        {
            const Held* entry = Find(L, object);
            return entry != nullptr ? entry->script : 0;
        }

        // The runtime's record of values Lua owns (its collector deletes them);
        // a value in a box of its own is Lua's until the script takes it over.
        bool IsLuaOwned(lua_State* L, Object* object)
        {
            // The box's own flag decides here, and the registry table is not consulted.
            if (object->IsScriptStored()) return !ValueBox::OfObject(object)->disowned;
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
            bool owned = false;
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, object);
                lua_rawget(L, -2);
                owned = !lua_isnil(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            return owned;
        }

        void DropLuaOwnership(lua_State* L, Object* object)
        {
            if (object->IsScriptStored())
            {
                ValueBox::OfObject(object)->disowned = true;
                return;
            }
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }

        // The engine object in the script value at index, or null when it is
        // not the value of a live engine object.
        Object* BoxedObject(lua_State* L, int index)
        {
            // The rawget swaps the metatable for its registered type name, and the pop removes
            // that name before index is used again, so a negative index still points at the same
            // value.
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

    // Records only; the object's count must already include this reference.
    void ScriptReferences::Grant(lua_State* L, Object* object)
    {
        if (L == nullptr || object == nullptr) return;
        ++Make(L, object).script;
    }

    // Script references are spent first, Lua's ownership last. With a factory result and one
    // AddRef the script count is 2: two calls bring it to 0, and a third raises the error unless
    // Lua owns the value.
    int ScriptReferences::Release(lua_State* L, Object* object)
    {
        Held* entry = Find(L, object);
        if (entry != nullptr && entry->script > 0)
            --entry->script;
        else if (IsLuaOwned(L, object))
            DropLuaOwnership(L, object);
        else
            RaiseNotHeld(L);
        // Comes after the bookkeeping, because this call may end the object, and entry is not used
        // past it.
        return object->Release();
    }

    int ScriptReferences::AddRef(lua_State* L, Object* object)
    {
        // The returned number is the object's whole count, not the script's share.
        const int count = object->AddRef();
        Grant(L, object);
        return count;
    }

    bool ScriptReferences::TakeOwnership(lua_State* L, int index)
    {
        if (System::GetSandboxMode()) luaL_error(L, "tolua.takeownership cannot be used in sandbox mode.");
        Object* object = BoxedObject(L, index);
        // A value Lua already owns is refused, since its collection is already arranged. Otherwise
        // one reference moves: script 2, collector 0 becomes 1 and 1.
        if (object == nullptr || IsLuaOwned(L, object) || ScriptCount(L, object) == 0) return false;
        Held& entry = Make(L, object);
        --entry.script;
        ++entry.collector;
        ++collectortotal;
        return true;
    }

    bool ScriptReferences::ReleaseOwnership(lua_State* L, int index)
    {
        Object* object = BoxedObject(L, index);
        if (object == nullptr) return false;
        Held* entry = Find(L, object);
        // A reference handed to the collector is taken back before Lua's ownership record is
        // considered.
        if (entry != nullptr && entry->collector > 0)
        {
            --entry->collector;
            --collectortotal;
        }
        else if (IsLuaOwned(L, object))
            DropLuaOwnership(L, object);
        else
            return false;
        Grant(L, object);
        return true;
    }

    void ScriptReferences::Collected(lua_State* L, Object* object)
    {
        if (collectortotal == 0) return;
        Held* entry = Find(L, object);
        if (entry == nullptr || entry->collector == 0) return;
        int given = entry->collector;
        // Cleared, with the total, before any release: if the object's end leads to Died, the
        // entry is erased there and must not be subtracted twice.
        entry->collector = 0;
        collectortotal -= given;
        // Only the last release may end the object.
        given = std::min(given, object->GetRefCount());
        // With 3 references handed over and an object count of 2, the minimum is 2: the loop
        // releases one and the line after it the last. A count of 0 releases nothing.
        for (; given > 1; --given) object->Release();
        if (given == 1) object->Release();
    }

    // Drops the entries of every state, so a later object at the same address does not inherit
    // these counts.
    void ScriptReferences::Died(Object* object)
    {
        if (held.empty()) return;
        auto it = held.find(object);
        if (it == held.end()) return;
        for (const Held& entry : it->second) collectortotal -= entry.collector;
        held.erase(it);
    }

    // Needs the state still open, as its key is read from the registry. The references themselves
    // are not released here, only forgotten.
    void ScriptReferences::Closed(lua_State* L)
    {
        const void* state = StateKey(L);
        for (auto it = held.begin(); it != held.end();)
        {
            std::vector<Held>& entries = it->second;
            // Walks backwards so that an erase shifts only entries already visited.
            for (size_t i = entries.size(); i-- > 0;)
            {
                if (entries[i].state != state) continue;
                collectortotal -= entries[i].collector;
                entries.erase(entries.begin() + long(i));
            }
            it = entries.empty() ? held.erase(it) : std::next(it);
        }
    }
}
