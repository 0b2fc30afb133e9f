#include "bindings/scriptlifetime.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "bindings/scriptreferences.h"
#include "bindings/sealedmetatables.h"
#include "bindings/tableinstance.h"
#include "bindings/usertypecache.h"
#include "bindings/valuebox.h"
#include "core/keepalive.h"
#include "core/object.h"

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

namespace Orvane
{
    namespace
    {
        bool tracking = true;
        const void* collecting = nullptr;
        // The object the collection event is handing to its collector.
        const void* permitted = nullptr;
        std::unordered_set<std::string> objecttypes;
        // Type names reach the pushes as string literals of the glue, so the
        // answer is cached by the literal's address.
        // The text is kept beside the answer in case an address is reused.
        struct CachedType
        {
            std::string name;
            bool object;
            bool known;
            bool stored; // Lua's values of it live in their own box
        };
        std::unordered_map<const char*, CachedType> typecache;
        // The entry asked last, and by which address: pushes come in runs of
        // one type. Entries keep their place in the map until it is cleared
        // (ForgetTypes); the text is compared as for any cached answer.
        const char* lasttype = nullptr;
        const CachedType* lastentry = nullptr;
        // Names the opener declares in every state it fills.
        std::unordered_set<std::string> knowntypes;
        // Names whose values Lua owns have a collector: those values are
        // kept in boxes of their own (ValueBox).
        std::unordered_set<std::string> storedtypes;
        // Whether a glue function (by its name's address) is a factory.
        std::unordered_map<const char*, bool> factorycache;
        // Registry key of the table usertype metatable -> collector.
        const char* const CollectorsKey = "orvane_collectors";
        // Registry key (by address) of the runtime's box table, so that it is
        // found without making a string: a string may run the collector, and
        // with it any finalizer a script set.
        const char BoxTableKey = 0;
        // Registry key (by address) of the table of value boxes the
        // collector reached while engine code held their values: value
        // address -> box, kept until the value ends (ValueBox::Collect).
        const char AnchorsKey = 0;

        // Glue functions are named "tolua_<package>_<Class>_<script name>"
        // with a two-digit overload number, and "_local" for the forms whose
        // value Lua owns.
        bool IsFactoryGlue(const char* function)
        {
            auto it = factorycache.find(function);
            if (it != factorycache.end()) return it->second;
            std::string name = function;
            bool factory = false;
            const std::string local = "_local";
            if (name.size() < local.size() || name.compare(name.size() - local.size(), local.size(), local) != 0)
            {
                while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
                const size_t separator = name.rfind('_');
                if (separator != std::string::npos)
                    factory = ScriptReferences::IsFactory(name.c_str() + separator + 1);
            }
            factorycache[function] = factory;
            return factory;
        }

        const CachedType& Lookup(const char* type)
        {
            if (type == lasttype && std::strcmp(lastentry->name.c_str(), type) == 0) return *lastentry;
            auto it = typecache.find(type);
            if (it != typecache.end() && it->second.name == type)
            {
                lasttype = type;
                lastentry = &it->second;
                return it->second;
            }
            CachedType& entry = typecache[type];
            entry = CachedType{type, objecttypes.count(type) > 0, knowntypes.count(type) > 0, storedtypes.count(type) > 0};
            return entry;
        }

        void ForgetTypes()
        {
            lasttype = nullptr;
            lastentry = nullptr;
            typecache.clear();
        }

        // Fills set with the names and their const forms; cached answers go.
        void ReplaceTypes(std::unordered_set<std::string>& set, const std::vector<std::string>& names)
        {
            set.clear();
            for (const std::string& name : names)
            {
                set.insert(name);
                set.insert("const " + name);
            }
            ForgetTypes();
        }

        // Clears t[object] in the table found under key in the table at index
        // (the registry or a metatable), and returns the old value on the stack
        // top (nil when there was none).
        void TakeEntry(lua_State* L, int index, const char* key, void* object)
        {
            lua_pushstring(L, key);
            lua_rawget(L, index);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_pushnil(L);
                return;
            }
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -4);
            lua_remove(L, -2);
        }

        // The box at index is no longer the object's: emptied, and out of
        // the box table when it stands there.
        void Unlink(lua_State* L, int index, void* object)
        {
            *static_cast<void**>(lua_touserdata(L, index)) = nullptr;
            if (!lua_istable(L, lua_upvalueindex(3))) return;
            lua_pushlightuserdata(L, object);
            lua_rawget(L, lua_upvalueindex(3));
            const bool listed = lua_rawequal(L, -1, index) != 0;
            lua_pop(L, 1);
            if (!listed) return;
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, lua_upvalueindex(3));
        }

        // Hands the object to a collector, which acts only while permitted.
        void CallCollector(lua_State* L, int box, const void* object)
        {
            permitted = object;
            lua_pushvalue(L, box);
            const int status = lua_pcall(L, 1, 0, 0);
            permitted = nullptr;
            if (status != 0) lua_error(L);
        }

        // Runs in place of the runtime's collection event, with the two
        // upvalues it reads (its ownership table and its base-class table).
        // Upvalue 3 caches the runtime's box table, upvalue 4 is the table of
        // collectors by metatable. A script can reach the event through any
        // class table and call it on a box it still holds: whatever the box
        // held is then gone from it, as after the last Release.
        int GuardedCollect(lua_State* L)
        {
            // Boxes hold one pointer; a script's own userdata may hold none.
            if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
            const size_t length = lua_objlen(L, 1);
            if (length < sizeof(void*)) return 0;
            void** box = static_cast<void**>(lua_touserdata(L, 1));
            if (*box == nullptr) return 0;
            if (ValueBox::Header* header = ValueBox::OfBlock(box, length))
            {
                ValueBox::Collect(L, 1, header);
                return 0;
            }
            if (lua_isnil(L, lua_upvalueindex(3)))
            {
                ScriptLifetime::PushBoxTable(L);
                if (lua_istable(L, -1))
                    lua_replace(L, lua_upvalueindex(3));
                else
                    lua_pop(L, 1);
            }
            bool stale = false;
            if (lua_istable(L, lua_upvalueindex(3)))
            {
                lua_pushlightuserdata(L, *box);
                lua_rawget(L, lua_upvalueindex(3));
                stale = !lua_isnil(L, -1) && !lua_rawequal(L, -1, 1);
                lua_pop(L, 1);
            }
            if (stale) return 0;

            // Counts are kept only for engine objects, so an address found
            // there is one.
            ScriptReferences::Collected(L, static_cast<Object*>(*box));
            if (*box == nullptr) return 0;
            void* object = *box;
            lua_pushlightuserdata(L, object);
            lua_rawget(L, lua_upvalueindex(1));
            if (!lua_istable(L, -1)) return 0;
            const int owner = lua_gettop(L);
            lua_getmetatable(L, 1);
            // The box must still be of the type (or a type derived from it)
            // under which Lua took the value.
            if (!tolua_fast_isa(L, owner + 1, owner, lua_upvalueindex(2))) return 0;
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, lua_upvalueindex(1));
            SealedMetatables::PushClass(L, owner);
            lua_rawget(L, lua_upvalueindex(4));
            if (lua_iscfunction(L, -1))
            {
                CallCollector(L, 1, object);
                // The object's end does not empty its own box (SetCollecting).
                Unlink(L, 1, object);
                return 0;
            }
            lua_pushvalue(L, owner);
            lua_rawget(L, LUA_REGISTRYINDEX);
            const char* owned = lua_tostring(L, -1);
            // Never free(): what the engine made it made with new.
            if (owned != nullptr && Lookup(owned).object) static_cast<Object*>(object)->Release();
            return 0;
        }

        // Gives the value box on the stack top the type's metatable and no
        // peer, as the runtime gives its own boxes; false when the type's
        // values are not kept in boxes of their own.
        bool ClaimValueBox(lua_State* L, const char* type)
        {
            if (!Lookup(type).stored) return false;
            UserTypeCache::PushMetatable(L, type);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                return false;
            }
            lua_setmetatable(L, -2);
            SealedMetatables::Apply(L, -1);
            lua_pushvalue(L, TOLUA_NOPEER);
            lua_setfenv(L, -2);
            return true;
        }

        // Pushes the table found under the registry key, or nothing (false).
        bool PushRegistryTable(lua_State* L, const char* key)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_istable(L, -1)) return true;
            lua_pop(L, 1);
            return false;
        }

        bool PushAnchoredBox(lua_State* L, Object* object)
        {
            if (!ValueBox::OfObject(object)->anchored || !PushRegistryTable(L, &AnchorsKey)) return false;
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (ValueBox::Of(L, -1) != nullptr && ValueBox::Of(L, -1)->value == object) return true;
            lua_pop(L, 1);
            return false;
        }

        void Unanchor(lua_State* L, Object* object)
        {
            if (!PushRegistryTable(L, &AnchorsKey)) return;
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }

        // A box passed to the call that pushes its value's address (a method
        // handing back its own object).
        bool PushBoxOnStack(lua_State* L, Object* object)
        {
            for (int index = lua_gettop(L); index >= 1; --index)
            {
                ValueBox::Header* header = ValueBox::Of(L, index);
                if (header == nullptr || header->value != object) continue;
                lua_pushvalue(L, index);
                ScriptLifetime::ListValueBox(L, -1);
                return true;
            }
            return false;
        }

        // A value living in its own box has that box as its one script value:
        // a second box of its address would neither keep the value's memory
        // nor learn of its end. The box is where the argument check listed
        // it, where the collector anchored it, or on the stack of this call.
        // Found nowhere, it is out of scripts' reach and waiting for its
        // finalizer (the listing of a box awaiting one is cleared): the value
        // is on its way out and pushes as nil. Nothing here runs the
        // collector, so nothing can end the value before its box is pushed.
        void PushStoredValue(lua_State* L, Object* object)
        {
            if (!ScriptLifetime::PushBoxOf(L, object) && !PushAnchoredBox(L, object) && !PushBoxOnStack(L, object))
            {
                lua_pushnil(L);
                return;
            }
            object->SetScriptPushed();
        }

        void Invalidate(lua_State* L)
        {
            if (lua_type(L, -1) == LUA_TUSERDATA)
            {
                void** box = static_cast<void**>(lua_touserdata(L, -1));
                if (box != nullptr) *box = nullptr;
            }
            lua_pop(L, 1);
        }
    }

    void ScriptLifetime::PushUserType(lua_State* L, void* value, const char* type)
    {
        if (type == nullptr)
        {
            lua_pushnil(L);
            return;
        }
        const CachedType& entry = Lookup(type);
        // The runtime reads the type's metatable without looking: a name it has
        // never heard of must not reach it.
        if (!entry.known)
        {
            luaL_getmetatable(L, type);
            bool registered = lua_istable(L, -1);
            lua_pop(L, 1);
            if (!registered)
            {
                lua_pushnil(L);
                return;
            }
        }
        if (value == nullptr || !tracking || !entry.object)
        {
            tolua_pushusertype(L, value, type);
            SealedMetatables::Apply(L, -1);
            return;
        }
        Object* object = static_cast<Object*>(value);
        if (object->IsScriptStored())
        {
            PushStoredValue(L, object);
            return;
        }
        // The push makes strings and a box, and any of them may run the
        // collector and a finalizer a script set, which may release what is
        // being pushed: it is held until its box knows of it, so a release
        // meanwhile ends it (and empties the box) only when the hold goes.
        KeepAlive hold(object);
        tolua_pushusertype(L, value, type);
        SealedMetatables::Apply(L, -1);
        object->SetScriptPushed();
    }

    bool ScriptLifetime::PushBoxOf(lua_State* L, const void* address)
    {
        if (!PushRegistryTable(L, &BoxTableKey)) return false;
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, -1)) == address) return true;
        lua_pop(L, 1);
        return false;
    }

    // The box at the index into the registry table of the key, under its
    // value's address; its header, or null when it is no value box or the
    // table could not be had.
    static ValueBox::Header* StoreValueBox(lua_State* L, int index, const char* key)
    {
        ValueBox::Header* header = ValueBox::Of(L, index);
        if (header == nullptr || !header->ops->object) return nullptr;
        if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
        if (!PushRegistryTable(L, key)) return nullptr;
        // Raw writes of a light key: nothing here runs the collector.
        lua_pushlightuserdata(L, header->value);
        lua_pushvalue(L, index);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        return header;
    }

    void ScriptLifetime::ListValueBox(lua_State* L, int index) { StoreValueBox(L, index, &BoxTableKey); }

    void ScriptLifetime::AnchorValueBox(lua_State* L, int index)
    {
        ValueBox::Header* header = StoreValueBox(L, index, &AnchorsKey);
        if (header != nullptr) header->anchored = true;
    }

    void ScriptLifetime::PushResult(lua_State* L, void* value, const char* type, const char* function)
    {
        const bool factory = IsFactoryGlue(function);
        if (ValueBox::TakePending(L, value))
        {
            // A value the glue made for Lua to own; a factory's (`new`) is the
            // script's to release instead, and goes to the heap like any object.
            if (!factory && ClaimValueBox(L, type)) return;
            ValueBox::Header* header = ValueBox::Of(L, -1);
            value = header->ops->relocate(value);
            header->value = nullptr;
            lua_pop(L, 1);
        }
        if (value == nullptr || !factory || !IsObjectType(type))
        {
            PushUserType(L, value, type);
            return;
        }
        // The reference is the script's once its box exists; until then no
        // finalizer may take the object away.
        Object* object = static_cast<Object*>(value);
        KeepAlive hold(object);
        PushUserType(L, value, type);
        if (lua_type(L, -1) == LUA_TUSERDATA) ScriptReferences::Grant(L, object);
    }

    int ScriptLifetime::IsValueNil(lua_State* L, int index, tolua_Error* error)
    {
        if (tolua_isvaluenil(L, index, error)) return 1;
        if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
        // A table stands for the ".c_instance" it holds itself, which takes
        // its place, so the value checked is the value read; one without it
        // is left to the type check, which refuses it.
        TableInstance::Resolve(L, index);
        if (lua_type(L, index) != LUA_TUSERDATA) return 0;
        void** box = static_cast<void**>(lua_touserdata(L, index));
        if (box == nullptr || *box != nullptr) return 0;
        error->index = index;
        error->array = 0;
        error->type = "value";
        return 1;
    }

    int ScriptLifetime::RegisterCollection(lua_State* L, int index)
    {
        // A value box is Lua's by being one.
        if (ValueBox::Of(L, index) != nullptr) return 1;
        return tolua_register_gc(L, index);
    }

    void ScriptLifetime::Forget(lua_State* L, Object* object)
    {
        bool anchored = false;
        if (object != nullptr && object->IsScriptStored())
        {
            anchored = ValueBox::OfObject(object)->anchored;
            ValueBox::Empty(object);
        }
        if (L == nullptr || object == nullptr || object == collecting) return;
        int top = lua_gettop(L);
        // Every box stands in the runtime's common table (RegisterClass).
        TakeEntry(L, LUA_REGISTRYINDEX, "tolua_ubox", object);
        Invalidate(L);
        // Lua's ownership record: without it the collector leaves the box alone.
        TakeEntry(L, LUA_REGISTRYINDEX, "tolua_gc", object);
        lua_pop(L, 1);
        // The box held only for the value's sake goes with it, last: the box
        // is the value's memory, and once it is no longer held any step of
        // the collector (any allocation) may free it while the value is
        // still ending. Nothing below allocates.
        if (anchored) Unanchor(L, object);
        lua_settop(L, top);
    }

    void ScriptLifetime::GuardCollection(lua_State* L)
    {
        lua_pushlightuserdata(L, const_cast<char*>(&BoxTableKey));
        PushBoxTable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, const_cast<char*>(&AnchorsKey));
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushstring(L, "tolua_gc_event");
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_tocfunction(L, -1) != class_gc_event)
        {
            lua_pop(L, 1);
            return;
        }
        int original = lua_gettop(L);
        lua_pushstring(L, "tolua_gc_event");
        lua_getupvalue(L, original, 1);
        lua_getupvalue(L, original, 2);
        lua_pushnil(L);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, CollectorsKey);
        lua_pushcclosure(L, GuardedCollect, 4);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }

    void ScriptLifetime::SetCollector(lua_State* L, const char* type, lua_CFunction collector)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, CollectorsKey);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return;
        }
        for (const std::string& name : {std::string(type), "const " + std::string(type)})
        {
            if (collector != nullptr)
                storedtypes.insert(name);
            else
                storedtypes.erase(name);
            luaL_getmetatable(L, name.c_str());
            if (lua_istable(L, -1))
            {
                if (collector != nullptr)
                    lua_pushcfunction(L, collector);
                else
                    lua_pushnil(L);
                lua_rawset(L, -3);
            }
            else
                lua_pop(L, 1);
        }
        lua_pop(L, 1);
        ForgetTypes();
    }

    bool ScriptLifetime::HasCollector(lua_State* L, const char* type)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, CollectorsKey);
        luaL_getmetatable(L, type);
        bool found = false;
        if (lua_istable(L, -2) && lua_istable(L, -1))
        {
            lua_rawget(L, -2);
            found = lua_iscfunction(L, -1);
        }
        lua_pop(L, 2);
        return found;
    }

    void ScriptLifetime::SetKnownTypes(const std::vector<std::string>& names) { ReplaceTypes(knowntypes, names); }

    void ScriptLifetime::SetObjectTypes(const std::vector<std::string>& names) { ReplaceTypes(objecttypes, names); }

    void ScriptLifetime::AddObjectType(const std::string& name)
    {
        objecttypes.insert(name);
        objecttypes.insert("const " + name);
        ForgetTypes();
    }

    bool ScriptLifetime::IsObjectType(const char* type)
    {
        if (type == nullptr) return false;
        return Lookup(type).object;
    }

    bool ScriptLifetime::IsStoredType(const char* type)
    {
        if (type == nullptr) return false;
        return Lookup(type).stored;
    }

    void ScriptLifetime::SetCollecting(const void* object) { collecting = object; }

    bool ScriptLifetime::MayCollect(const void* object) { return object != nullptr && object == permitted; }

    void ScriptLifetime::RegisterClass(lua_State* L, const char* lname, const char* name, const char* base,
                                       lua_CFunction collector)
    {
        tolua_cclass(L, lname, name, base, collector);
        for (const std::string& type : {std::string(name), "const " + std::string(name)})
        {
            luaL_getmetatable(L, type.c_str());
            if (lua_istable(L, -1))
            {
                lua_pushstring(L, "tolua_ubox");
                lua_pushnil(L);
                lua_rawset(L, -3);
                // The runtime's assignment to a key a class table lacks never
                // ends (its events call each other), and scripts have always
                // been able to assign this one: the key stays, without a
                // function.
                lua_pushstring(L, ".collector");
                lua_pushboolean(L, 0);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
    }

    void ScriptLifetime::PushBoxTable(lua_State* L)
    {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }

    void ScriptLifetime::SetTracking(bool enabled) { tracking = enabled; }
}
