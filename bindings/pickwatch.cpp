#include "bindings/pickwatch.h"

#include <map>

extern "C"
{
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/deletewatch.h"
#include "bindings/fieldaccess.h"
#include "bindings/scriptlifetime.h"
#include "core/object.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace
    {
        void Deleted(Object* object);

        struct Registry
        {
            // Each watched record and the entity it named when tracked.
            std::map<Object*, std::pair<PickInfo*, Object*>> records;
            // How many watches each object carries (records and entities).
            DeleteWatch watched{Deleted};
        };

        Registry& State()
        {
            static Registry registry;
            return registry;
        }

        void Watch(Object* object) { State().watched.Watch(object); }

        void Unwatch(Object* object) { State().watched.Unwatch(object); }

        // Only addresses are compared here: the dying object is never read.
        void Deleted(Object* object)
        {
            Registry& state = State();
            state.watched.Dropped(object);
            auto own = state.records.find(object);
            if (own != state.records.end())
            {
                Object* entity = own->second.second;
                state.records.erase(own);
                Unwatch(entity);
            }
            for (auto it = state.records.begin(); it != state.records.end();)
            {
                if (it->second.second != object)
                {
                    ++it;
                    continue;
                }
                PickInfo* info = it->second.first;
                if (static_cast<Object*>(info->entity) == object) info->entity = nullptr;
                Object* record = it->first;
                it = state.records.erase(it);
                Unwatch(record);
            }
        }

        void Forget(Object* record)
        {
            Registry& state = State();
            auto it = state.records.find(record);
            if (it == state.records.end()) return;
            Object* entity = it->second.second;
            state.records.erase(it);
            Unwatch(entity);
            Unwatch(record);
        }
    }

    namespace
    {
        PickInfo* Self(lua_State* L) { return static_cast<PickInfo*>(FieldAccess::Self(L, "entity")); }

        int GetEntity(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L)->entity, "Entity");
            return 1;
        }

        int SetEntity(lua_State* L)
        {
            PickInfo* self = Self(L);
            self->entity = static_cast<Entity*>(FieldAccess::Value(L, "Entity"));
            PickWatch::Track(self);
            return 0;
        }
    }

    int OpenPickInfoFields(lua_State* L)
    {
        return FieldAccess::Open(L, "PickInfo", {{"entity", GetEntity, SetEntity}});
    }

    void PickWatch::Track(PickInfo* info)
    {
        if (info == nullptr) return;
        Object* record = info;
        Object* entity = info->entity;
        auto it = State().records.find(record);
        if (it != State().records.end() && it->second.second == entity) return;
        Forget(record);
        if (entity == nullptr) return;
        State().records[record] = {info, entity};
        Watch(record);
        Watch(entity);
    }

    int PickWatch::Count() { return int(State().records.size()); }
}
