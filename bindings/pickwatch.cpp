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
#include "graphics/surface.h"
#include "scene/entity.h"
#include "scene/face.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace
    {
        void Deleted(Object* object);

        // What a record named when tracked: its entity, surface and face.
        constexpr int Targets = 3;

        struct Record
        {
            PickInfo* info;
            Object* targets[Targets];
        };

        struct Registry
        {
            std::map<Object*, Record> records;
            // How many watches each object carries (records and targets).
            DeleteWatch watched{Deleted};
        };

        Registry& State()
        {
            static Registry registry;
            return registry;
        }

        void Watch(Object* object) { State().watched.Watch(object); }

        void Unwatch(Object* object)
        {
            if (object != nullptr) State().watched.Unwatch(object);
        }

        Record Of(PickInfo* info)
        {
            return Record{info, {info->entity, info->surface, info->face}};
        }

        bool Same(const Record& a, const Record& b)
        {
            for (int i = 0; i < Targets; ++i)
                if (a.targets[i] != b.targets[i]) return false;
            return true;
        }

        bool Empty(const Record& record)
        {
            for (Object* target : record.targets)
                if (target != nullptr) return false;
            return true;
        }

        // The record's field that still names the dying object reads null.
        void Clear(PickInfo* info, int slot, Object* object)
        {
            if (slot == 0 && static_cast<Object*>(info->entity) == object) info->entity = nullptr;
            if (slot == 1 && static_cast<Object*>(info->surface) == object) info->surface = nullptr;
            if (slot == 2 && static_cast<Object*>(info->face) == object) info->face = nullptr;
        }

        // Only addresses are compared here: the dying object is never read.
        void Deleted(Object* object)
        {
            Registry& state = State();
            state.watched.Dropped(object);
            auto own = state.records.find(object);
            if (own != state.records.end())
            {
                const Record record = own->second;
                state.records.erase(own);
                for (Object* target : record.targets) Unwatch(target);
            }
            for (auto it = state.records.begin(); it != state.records.end();)
            {
                Record& record = it->second;
                for (int i = 0; i < Targets; ++i)
                {
                    if (record.targets[i] != object) continue;
                    Clear(record.info, i, object);
                    record.targets[i] = nullptr;
                }
                if (!Empty(record))
                {
                    ++it;
                    continue;
                }
                Object* watched = it->first;
                it = state.records.erase(it);
                Unwatch(watched);
            }
        }

        void Forget(Object* key)
        {
            Registry& state = State();
            auto it = state.records.find(key);
            if (it == state.records.end()) return;
            const Record record = it->second;
            state.records.erase(it);
            for (Object* target : record.targets) Unwatch(target);
            Unwatch(key);
        }
    }

    namespace
    {
        PickInfo* Self(lua_State* L, const char* variable)
        {
            return static_cast<PickInfo*>(FieldAccess::Self(L, variable));
        }

        int GetEntity(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, "entity")->entity, "Entity");
            return 1;
        }

        int SetEntity(lua_State* L)
        {
            PickInfo* self = Self(L, "entity");
            self->entity = static_cast<Entity*>(FieldAccess::Value(L, "Entity"));
            PickWatch::Track(self);
            return 0;
        }

        int GetSurface(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, "surface")->surface, "Surface");
            return 1;
        }

        int SetSurface(lua_State* L)
        {
            PickInfo* self = Self(L, "surface");
            self->surface = static_cast<Surface*>(FieldAccess::Value(L, "Surface"));
            PickWatch::Track(self);
            return 0;
        }

        int GetFace(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, "face")->face, "Face");
            return 1;
        }

        int SetFace(lua_State* L)
        {
            PickInfo* self = Self(L, "face");
            self->face = static_cast<Face*>(FieldAccess::Value(L, "Face"));
            PickWatch::Track(self);
            return 0;
        }
    }

    int OpenPickInfoFields(lua_State* L)
    {
        return FieldAccess::Open(L, "PickInfo",
                                 {{"entity", GetEntity, SetEntity}, {"surface", GetSurface, SetSurface},
                                  {"face", GetFace, SetFace}});
    }

    void PickWatch::Track(PickInfo* info)
    {
        if (info == nullptr) return;
        Object* key = info;
        const Record record = Of(info);
        auto it = State().records.find(key);
        if (it != State().records.end() && Same(it->second, record)) return;
        Forget(key);
        if (Empty(record)) return;
        State().records[key] = record;
        Watch(key);
        for (Object* target : record.targets)
            if (target != nullptr) Watch(target);
    }

    int PickWatch::Count() { return int(State().records.size()); }
}
