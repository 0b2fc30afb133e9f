#include "map/prefab.h"

#include <list>
#include <set>

#include "core/debug.h"
#include "core/driver.h"
#include "core/gcsection.h"
#include "core/keepalive.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "map/prefabbase.h"
#include "map/referencebudget.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Prefab files being read, by cache key: a reference record that
        // names one of them closes a loop and is refused instead of reading
        // the file again without end.
        std::set<std::string>& Reading()
        {
            static std::set<std::string> keys;
            return keys;
        }

        class ReadingMark
        {
        public:
            explicit ReadingMark(const std::string& key) : key(key) { Reading().insert(key); }
            ~ReadingMark() { Reading().erase(key); }
            ReadingMark(const ReadingMark&) = delete;
            ReadingMark& operator=(const ReadingMark&) = delete;

        private:
            std::string key;
        };

        // Prefab templates live in a cache of the map room's own rather than
        // in the graphics driver's: a server has no display and so no driver,
        // and its loads of one file must still share one template.
        Driver* Cache()
        {
            static Driver cache;
            return &cache;
        }

        // An instance made for a reference record draws on the load's budget
        // before a single entity of it is made, and so do the bodies that any
        // instance brings into a world (a template's belong to none).
        Entity* Instanced(PrefabBase* prefab, bool referenced)
        {
            const int64_t entities = referenced ? prefab->entitycount : 0;
            const int64_t bodies = World::GetCurrent() != nullptr ? prefab->bodycount : 0;
            if (entities == 0 && bodies == 0) return prefab->Instance();
            const bool already = ReferenceBudget::Stopped();
            if (ReferenceBudget::Take(ReferenceBudget::Cost(entities, bodies))) return prefab->Instance();
            if (!already)
                System::Print("Error: Prefab \"" + prefab->path + "\" would pass the limit of " +
                              std::to_string(ReferenceBudget::GetLimit()) +
                              " entities that one load may make through prefab references.");
            return nullptr;
        }

        // A load stopped at one of its limits has said so once; a prefab
        // that failed on its own is reported once per load and not read again.
        Entity* Failure(const std::string& key, const std::string& normalised, uint64_t workshopid)
        {
            if (ReferenceBudget::Stopped()) return nullptr;
            ReferenceBudget::RememberFailure(key, workshopid);
            System::Print("Error: Failed to load prefab \"" + normalised + "\".");
            return nullptr;
        }

        // The instance of a load, before its "Start".
        Entity* Made(const std::string& path, int flags, uint64_t workshopid, bool referenced)
        {
            Driver* driver = Cache();
            const std::string normalised =
                workshopid != 0 ? String::Replace(FileSystem::FixPath(path), "./", "") : FileSystem::RealPath(path);
            const std::string key = String::Lower(normalised);
            const bool managed = (flags & Asset::Unmanaged) == 0;
            if (managed)
            {
                // The key is already resolved and lower-cased; an empty one (a
                // path that climbs above the root) takes the general lookup.
                Asset* found =
                    key.empty() ? driver->FindAsset(key, workshopid) : driver->FindKeyedAsset(key, workshopid);
                PrefabBase* cached = dynamic_cast<PrefabBase*>(found);
                if (cached != nullptr) return Instanced(cached, referenced);
            }
            if (Reading().count(key) != 0)
            {
                System::Print("Error: Prefab \"" + normalised + "\" references itself.");
                return nullptr;
            }
            if (ReferenceBudget::Failed(key, workshopid)) return nullptr;

            PrefabBase* prefab = new PrefabBase();
            prefab->driver = driver;
            prefab->workshopid = workshopid;
            prefab->path = normalised;
            bool read = false;
            {
                ReadingMark mark(key);
                read = prefab->Reload(flags);
            }
            if (read || (flags & Asset::CreateNew) != 0)
            {
                if (managed) driver->StoreAsset(prefab, key, workshopid);
                Entity* instance = Instanced(prefab, referenced);
                // Kept with CreateNew, a template without a root has nothing to
                // instance: the prefab goes with its creation reference, quietly.
                if (instance == nullptr) prefab->path.clear();
                prefab->Release();
                if (instance != nullptr)
                {
                    Debug::Assert(prefab->GetRefCount() == 1);
                    return instance;
                }
                return Failure(key, normalised, workshopid);
            }
            prefab->path.clear();
            prefab->Release();
            return Failure(key, normalised, workshopid);
        }

        void HoldTree(Entity* entity, std::list<KeepAlive>& held)
        {
            held.emplace_back(entity);
            for (Entity* child : entity->kids) HoldTree(child, held);
        }

        // Held: whether anything but the holds keeps the object.
        bool Kept(Object* object) { return object == nullptr || object->GetRefCount() > object->GetPinCount(); }

        // A "Start" may clear or release the world, or release parts of the
        // instance, and collect the pending deletions at once: the walk goes
        // on to the children after each call, so the whole tree is held. An
        // instance whose reference went meanwhile, or whose world goes with
        // it, is not handed out.
        Entity* Started(Entity* instance, int flags)
        {
            if (instance == nullptr || (flags & Prefab::NoStartCall) != 0) return instance;
            // Whatever the holds alone kept dies once they all let go.
            GCSection section;
            std::list<KeepAlive> held;
            HoldTree(instance, held);
            World* world = instance->world;
            KeepAlive holdworld(world);
            instance->CallFunction("Start", true);
            return Kept(world) && Kept(instance) ? instance : nullptr;
        }
    }

    Entity* Prefab::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        Entity* instance = nullptr;
        {
            // Inside a read, the prefab is named by one of its reference records.
            const bool referenced = ReferenceBudget::Open();
            // The reads this load starts share its limits; its "Start" calls
            // are not part of it.
            ReferenceBudget load;
            instance = Made(path, flags, workshopid, referenced);
        }
        return Started(instance, flags);
    }

    Entity* Prefab::LoadStream(Stream* stream, int flags)
    {
        if (stream == nullptr) return nullptr;
        Prefab reader;
        reader.stream = stream;
        if (!reader.Reload(flags)) return nullptr;
        return reader.entity;
    }
}
