#include "map/prefabbase.h"

#include <vector>

#include "core/stream.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "map/map.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // A copy made in a world takes a body for its mass or its shape, and
        // a character its controller, as soon as the copy sets them.
        bool BringsBody(Entity* entity)
        {
            return entity->mass != 0.0f || entity->shape != nullptr || entity->physicsmode == Entity::CharacterPhysics;
        }

        // Marks the hierarchy and counts its entities and their bodies.
        void MarkPrefabMember(Entity* entity, int64_t& entities, int64_t& bodies)
        {
            entity->isprefab = true;
            ++entities;
            if (BringsBody(entity)) ++bodies;
            for (Entity* child : entity->kids) MarkPrefabMember(child, entities, bodies);
        }

        // Puts the current world back however the read ends.
        class WorldSwitch
        {
        public:
            explicit WorldSwitch(World* replacement) : previous(World::GetCurrent())
            {
                World::SetCurrent(replacement);
            }
            ~WorldSwitch() { World::SetCurrent(previous); }
            WorldSwitch(const WorldSwitch&) = delete;
            WorldSwitch& operator=(const WorldSwitch&) = delete;

        private:
            World* previous;
        };
    }

    PrefabBase::~PrefabBase()
    {
        if (!path.empty()) System::Print("Deleting prefab \"" + path + "\"");
        Reset();
    }

    std::string PrefabBase::GetClassName() { return "PrefabBase"; }

    Asset* PrefabBase::Copy() { return nullptr; }

    void PrefabBase::Reset()
    {
        if (root == nullptr) return;
        Entity* old = root;
        root = nullptr;
        entitycount = 0;
        bodycount = 0;
        old->prefab = nullptr;
        old->Release();
    }

    bool PrefabBase::Reload(int flags)
    {
        if (workshopid != 0)
            System::Print("Loading prefab \"" + path + "\" [" + std::to_string(workshopid) + "]...");
        else
            System::Print("Loading prefab \"" + path + "\"...");
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr)
        {
            System::Print("Error: Failed to read file \"" + path + "\".");
            return false;
        }
        Reset();
        bool result = false;
        {
            // The template joins no world.
            WorldSwitch noworld(nullptr);
            Map map;
            map.prefab = true;
            map.stream = stream;
            map.path = path;
            map.workshopid = workshopid;
            if (map.Reload(flags | Asset::LoadQuiet))
            {
                // A static brush that only lent its geometry to its parent's
                // shape has no place in any instance.
                for (Entity*& entity : map.entities)
                {
                    if (entity == nullptr || entity->parent == nullptr || !entity->sceneflag) continue;
                    if (!Map::IsStaticBrush(entity)) continue;
                    // Its own children stay, with its parent, as a scene's do.
                    while (entity->CountChildren() > 0) entity->GetChild(0)->SetParent(entity->parent, true);
                    Map::Discard(entity);
                    entity = nullptr;
                }
                // Only the last top-level record becomes the template; the
                // others belong to no world and would be lost.
                std::vector<Entity*> others;
                for (Entity* entity : map.entities)
                    if (entity != nullptr && entity != map.entity && entity->parent == nullptr) others.push_back(entity);
                for (Entity* other : others) other->Release();
                if (map.entity != nullptr)
                {
                    root = map.entity;
                    root->prefab = this;
                    MarkPrefabMember(root, entitycount, bodycount);
                    result = true;
                }
            }
        }
        delete stream;
        return result;
    }

    Entity* PrefabBase::Instance()
    {
        if (root == nullptr) return nullptr;
        Entity* instance = root->Instance(true, false);
        if (instance == nullptr) return nullptr;
        AddRef();
        instance->prefab = this;
        instance->GetExtras().prefabreference = this;
        return instance;
    }
}
