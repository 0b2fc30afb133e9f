/*
 * Keeps a registry of pick records that name something, and nulls a record's field when the object
 * it names is deleted. Track copies the record's three pointers into the registry and watches both
 * the record and its targets. Deleted, the callback given to the DeleteWatch, handles a dying
 * object in either role: as a record, whose entry is dropped, or as a target of other records. The
 * Lua setters write a field and then call Track, so the registry follows assignments too.
 */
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

        // The addresses as they stood at the last Track, in the order entity, surface, face; the
        // slot numbers in Clear rely on that order.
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
            // A record may name only some of its targets, and Track puts no watch on a null one,
            // so none is taken off here.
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
            // The field may have been changed since the last Track, so it is nulled only while it
            // still holds the dying address; a newer pointer stays.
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
                // Copied because the erase destroys the entry, and its targets are still needed to
                // take their watches off. The record's own watch is not taken off here as Forget
                // does, since Dropped has already been told of the object.
                const Record record = own->second;
                state.records.erase(own);
                for (Object* target : record.targets) Unwatch(target);
            }
            // Several records can name the same object, so all are searched. A record naming an
            // entity and a face stays listed when the entity dies, with only the face left; when
            // the face dies too it is empty and leaves.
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
                // The key is read before the erase makes the iterator invalid; the loop goes on
                // from the one erase returns.
                Object* watched = it->first;
                it = state.records.erase(it);
                Unwatch(watched);
            }
        }

        // Undoes what Track did for one record: one watch off each target it named and one off the
        // record itself. A key that is not listed changes nothing.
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

        // A variable of the record: its name, its class and its field.
        struct Variable
        {
            const char* name;
            const char* type;
        };
        constexpr Variable EntityVariable{"entity", "Entity"};
        constexpr Variable SurfaceVariable{"surface", "Surface"};
        constexpr Variable FaceVariable{"face", "Face"};

        // The field and its names are template arguments, so each instance is a plain Lua C
        // function that needs no upvalues.
        template <typename T, T* PickInfo::*field, const Variable& variable>
        int Get(lua_State* L)
        {
            ScriptLifetime::PushUserType(L, Self(L, variable.name)->*field, variable.type);
            return 1;
        }

        template <typename T, T* PickInfo::*field, const Variable& variable>
        int Set(lua_State* L)
        {
            PickInfo* self = Self(L, variable.name);
            self->*field = static_cast<T*>(FieldAccess::Value(L, variable.type));
            // Must follow the assignment, because Track reads the fields as they are now.
            PickWatch::Track(self);
            return 0;
        }
    }

    int OpenPickInfoFields(lua_State* L)
    {
        return FieldAccess::Open(L, "PickInfo",
                                 {{EntityVariable.name, Get<Entity, &PickInfo::entity, EntityVariable>,
                                   Set<Entity, &PickInfo::entity, EntityVariable>},
                                  {SurfaceVariable.name, Get<Surface, &PickInfo::surface, SurfaceVariable>,
                                   Set<Surface, &PickInfo::surface, SurfaceVariable>},
                                  {FaceVariable.name, Get<Face, &PickInfo::face, FaceVariable>,
                                   Set<Face, &PickInfo::face, FaceVariable>}});
    }

    void PickWatch::Track(PickInfo* info)
    {
        if (info == nullptr) return;
        Object* key = info;
        const Record record = Of(info);
        auto it = State().records.find(key);
        // A pick that hits the same things again ends here, with the watches left as they are.
        if (it != State().records.end() && Same(it->second, record)) return;
        // The old watches go before the new are set; otherwise objects the record no longer names
        // would keep a count that nothing takes off.
        Forget(key);
        if (Empty(record)) return;
        State().records[key] = record;
        // A record naming an entity and a face adds three watches, its own and two for the
        // targets, and Forget takes off the same three.
        Watch(key);
        for (Object* target : record.targets)
            if (target != nullptr) Watch(target);
    }

    int PickWatch::Count() { return int(State().records.size()); }
}
