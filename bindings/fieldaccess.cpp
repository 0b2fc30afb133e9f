#include "bindings/fieldaccess.h"

#include <cstdlib>
#include <optional>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "bindings/sealedmetatables.h"
#include "bindings/tableinstance.h"
#include "bindings/usertypecache.h"
#include "bindings/valuebox.h"
#include "core/keepalive.h"
#include "core/object.h"

namespace Orvane
{
    namespace FieldAccess
    {
        namespace
        {
            // Upvalues of the checking closures, after the type check's block.
            const int AccessorUpvalue = lua_upvalueindex(3);
            const int TypeUpvalue = lua_upvalueindex(4);
            const int NameUpvalue = lua_upvalueindex(5);
            const int ElementsUpvalue = lua_upvalueindex(6);

            const char* const SelfKey = ".self";

            [[noreturn]] void RefuseSelf(lua_State* L)
            {
                lua_pushfstring(L, "invalid 'self' in accessing variable '%s'", lua_tostring(L, NameUpvalue));
                lua_error(L);
                std::abort(); // lua_error does not return
            }

            bool IsOfClass(lua_State* L, int index)
            {
                tolua_Error error;
                return UserTypeCache::IsUserType(L, index, lua_tostring(L, TypeUpvalue), 0, &error) != 0;
            }

            // Leaves at 1 what the accessor may take as its object: a box of
            // the class, or nil (a variable of the class itself reached
            // through the class table, which passes the table).
            void CheckSelf(lua_State* L)
            {
                if (lua_gettop(L) < 1 || lua_isnil(L, 1)) return;
                const bool table = lua_istable(L, 1);
                if (IsOfClass(L, 1) && lua_type(L, 1) == LUA_TUSERDATA) return;
                if (!table) RefuseSelf(L);
                lua_pushnil(L);
                lua_replace(L, 1);
            }

            // A getter pushes a field inside its object (an alias), and the
            // push may run a finalizer that releases the object, taking the
            // field with it: the object is held for the access. A value in a
            // box of its own stays in memory while its box is on the stack,
            // so a count is hold enough; an engine object is pinned. A value
            // elsewhere is mostly a field of another object itself, which
            // has no count of its own to hold.
            class OwnerHold
            {
            public:
                OwnerHold(lua_State* L, int index)
                {
                    const char* type = lua_tostring(L, TypeUpvalue);
                    if (lua_type(L, index) != LUA_TUSERDATA || !ScriptLifetime::IsObjectType(type)) return;
                    Object* object = *static_cast<Object**>(lua_touserdata(L, index));
                    if (object == nullptr || object->GetRefCount() < 1) return;
                    if (object->IsScriptStored())
                    {
                        counted = object;
                        counted->AddRef();
                    }
                    else if (!ScriptLifetime::IsStoredType(type))
                        pinned.emplace(object);
                }
                ~OwnerHold()
                {
                    if (counted != nullptr) counted->Release();
                }
                OwnerHold(const OwnerHold&) = delete;
                OwnerHold& operator=(const OwnerHold&) = delete;

            private:
                Object* counted = nullptr;
                std::optional<KeepAlive> pinned;
            };

            int CheckedAccessor(lua_State* L)
            {
                CheckSelf(L);
                OwnerHold hold(L, 1);
                return lua_tocfunction(L, AccessorUpvalue)(L);
            }

            // Whether the value at index is an engine value class's (a vector,
            // a matrix, a box: an Object kept in boxes of its own), by its
            // metatable's class name. Runs no script code and makes no value.
            bool IsEngineValue(lua_State* L, int index)
            {
                if (!lua_getmetatable(L, index)) return false;
                SealedMetatables::PushClass(L, -1);
                lua_rawget(L, LUA_REGISTRYINDEX);
                const char* type = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
                const bool value = ScriptLifetime::IsStoredType(type) && ScriptLifetime::IsObjectType(type);
                lua_pop(L, 2);
                return value;
            }

            // A getter that hands out a value class's field of its object (a
            // row, a corner, a position) hands out part of the object's memory:
            // the part learns what owns it, so that engine code holding the
            // part across script calls holds the owner (KeepAlive).
            void MarkPart(lua_State* L)
            {
                if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, -1) != LUA_TUSERDATA) return;
                if (!ScriptLifetime::IsObjectType(lua_tostring(L, TypeUpvalue))) return;
                // A value in a box of its own is no part of anything.
                if (ValueBox::Of(L, -1) != nullptr || !IsEngineValue(L, -1)) return;
                Object* owner = *static_cast<Object**>(lua_touserdata(L, 1));
                Object* part = *static_cast<Object**>(lua_touserdata(L, -1));
                if (owner == nullptr || part == nullptr || part == owner) return;
                part->SetOwner(owner);
            }

            int CheckedGetter(lua_State* L)
            {
                CheckSelf(L);
                OwnerHold hold(L, 1);
                const int results = lua_tocfunction(L, AccessorUpvalue)(L);
                if (results == 1) MarkPart(L);
                return results;
            }

            // The object's box, from the element table at 1 or the object
            // itself; refused unless it is a live box of the class.
            void* ArrayObject(lua_State* L, int index)
            {
                if (lua_istable(L, index))
                {
                    lua_pushstring(L, SelfKey);
                    lua_rawget(L, index);
                    lua_replace(L, index);
                }
                if (lua_type(L, index) != LUA_TUSERDATA || !IsOfClass(L, index)) RefuseSelf(L);
                void* object = *static_cast<void**>(lua_touserdata(L, index));
                if (object == nullptr) RefuseSelf(L);
                return object;
            }

            // element table[i] and element table[i] = v: the runtime's
            // accessor, handed the address it expects once the box is checked.
            int CheckedElement(lua_State* L)
            {
                void* object = ArrayObject(L, 1);
                OwnerHold hold(L, 1);
                lua_newtable(L);
                lua_pushstring(L, SelfKey);
                lua_pushlightuserdata(L, object);
                lua_rawset(L, -3);
                lua_replace(L, 1);
                return lua_tocfunction(L, AccessorUpvalue)(L);
            }

            // Keeps the table at the stack top in the peer table of the box at
            // 1 under the variable's name, where the runtime's lookup finds it
            // before the getter from then on. Raw: a peer table a script set
            // may carry a metatable of its own.
            void KeepInPeer(lua_State* L)
            {
                lua_getfenv(L, 1);
                if (lua_rawequal(L, -1, TOLUA_NOPEER))
                {
                    lua_pop(L, 1);
                    lua_newtable(L);
                    lua_pushvalue(L, -1);
                    lua_setfenv(L, 1);
                }
                lua_pushvalue(L, NameUpvalue);
                lua_pushvalue(L, -3);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            }

            // object.array: the element table over the object's box, made on
            // the first read and kept with the object, so that every read
            // gives the same table.
            int ArrayTable(lua_State* L)
            {
                if (lua_gettop(L) < 1) RefuseSelf(L);
                ArrayObject(L, 1);
                lua_newtable(L);
                lua_pushstring(L, SelfKey);
                lua_pushvalue(L, 1);
                lua_rawset(L, -3);
                lua_pushvalue(L, ElementsUpvalue);
                lua_setmetatable(L, -2);
                KeepInPeer(L);
                return 1;
            }

            // The class's type name, by its metatable at the stack top; nil
            // for a module that is not a class.
            void PushTypeName(lua_State* L)
            {
                lua_pushvalue(L, -1);
                lua_rawget(L, LUA_REGISTRYINDEX);
                if (!lua_isstring(L, -1))
                {
                    lua_pop(L, 1);
                    lua_pushnil(L);
                }
            }

            // Pushes the checking closure of accessor, or nil without one.
            void PushChecked(lua_State* L, const char* name, lua_CFunction accessor, lua_CFunction check, int module)
            {
                if (accessor == nullptr)
                {
                    lua_pushnil(L);
                    return;
                }
                lua_pushcfunction(L, accessor);
                lua_pushvalue(L, module);
                PushTypeName(L);
                lua_remove(L, -2);
                lua_pushstring(L, name);
                UserTypeCache::PushClosure(L, check, 3);
            }

            // Replaces table[name] in the module's ".get" or ".set" table.
            void Replace(lua_State* L, int module, const char* accessors, const char* name)
            {
                lua_pushstring(L, accessors);
                lua_rawget(L, module);
                if (!lua_istable(L, -1))
                {
                    lua_pop(L, 2);
                    return;
                }
                lua_pushstring(L, name);
                lua_pushvalue(L, -3);
                lua_rawset(L, -3);
                lua_pop(L, 2);
            }

            bool IsClass(lua_State* L, int module)
            {
                lua_pushvalue(L, module);
                lua_rawget(L, LUA_REGISTRYINDEX);
                const bool named = lua_isstring(L, -1);
                lua_pop(L, 1);
                return named;
            }
        }

        void Register(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
        {
            tolua_variable(L, name, get, set);
            const int module = lua_gettop(L);
            // Variables of a plain module take no object.
            if (!IsClass(L, module)) return;
            PushChecked(L, name, get, CheckedGetter, module);
            Replace(L, module, ".get", name);
            if (set == nullptr) return;
            PushChecked(L, name, set, CheckedAccessor, module);
            Replace(L, module, ".set", name);
        }

        void RegisterArray(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
        {
            tolua_array(L, name, get, set);
            const int module = lua_gettop(L);
            if (!IsClass(L, module)) return;
            // The element tables' metatable.
            lua_newtable(L);
            const int elements = lua_gettop(L);
            PushChecked(L, name, get, CheckedElement, module);
            lua_setfield(L, elements, "__index");
            PushChecked(L, name, set, CheckedElement, module);
            lua_setfield(L, elements, "__newindex");
            // The class's getter makes the element table.
            lua_pushcfunction(L, get);
            lua_pushvalue(L, module);
            PushTypeName(L);
            lua_remove(L, -2);
            lua_pushstring(L, name);
            lua_pushvalue(L, elements);
            UserTypeCache::PushClosure(L, ArrayTable, 4);
            Replace(L, module, ".get", name);
            lua_pop(L, 1);
        }

        int Open(lua_State* L, const char* classname, std::initializer_list<Field> fields)
        {
            tolua_module(L, nullptr, 0);
            tolua_beginmodule(L, nullptr);
            tolua_beginmodule(L, classname);
            for (const Field& field : fields) Register(L, field.name, field.get, field.set);
            tolua_endmodule(L);
            tolua_endmodule(L);
            return 1;
        }

        void* Self(lua_State* L, const char* variable)
        {
            void* self = TableInstance::ToUserType(L, 1, nullptr);
            if (self == nullptr)
            {
                lua_pushfstring(L, "invalid 'self' in accessing variable '%s'", variable);
                lua_error(L);
            }
            return self;
        }

        void* Value(lua_State* L, const char* type)
        {
            tolua_Error error;
            if (!UserTypeCache::IsUserType(L, 2, type, 0, &error))
                tolua_error(L, "#vinvalid type in variable assignment.", &error);
            return TableInstance::ToUserType(L, 2, nullptr);
        }
    }
}
