#include "bindings/entityfields.h"

extern "C"
{
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/fieldaccess.h"
#include "bindings/scriptlifetime.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Entity* Self(lua_State* L, const char* variable)
        {
            return static_cast<Entity*>(FieldAccess::Self(L, variable));
        }

        template <class T>
        T* Value(lua_State* L, const char* type)
        {
            return static_cast<T*>(FieldAccess::Value(L, type));
        }

        int GetWorld(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, "world")->world, "World");
            return 1;
        }

        // The world's lists hold the entity from its creation to its end;
        // there is no moving it to another world, so only its own world (a
        // no-op) may be assigned.
        int SetWorld(lua_State* L)
        {
            Entity* self = Self(L, "world");
            World* world = Value<World>(L, "World");
            if (world != self->world)
                tolua_error(L, "invalid assignment to variable 'world': an entity stays in the world it was created in",
                            nullptr);
            return 0;
        }

        int GetParent(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, "parent")->parent, "Entity");
            return 1;
        }

        // Parenting through the engine, keeping the local values the entity
        // holds, as a store of the pointer alone would.
        int SetParent(lua_State* L)
        {
            Entity* self = Self(L, "parent");
            Entity* parent = Value<Entity>(L, "Entity");
            self->SetParent(parent, false);
            return 0;
        }
    }

    int OpenEntityFields(lua_State* L)
    {
        return FieldAccess::Open(L, "Entity", {{"world", GetWorld, SetWorld}, {"parent", GetParent, SetParent}});
    }
}
