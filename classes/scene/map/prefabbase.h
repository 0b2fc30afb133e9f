#pragma once

#include <cstdint>
#include <string>

#include "core/asset.h"

namespace Orvane
{
    class Entity;

    // A prefab file read once into a template hierarchy that belongs to no
    // world; every load of the same file hands out an instance of it. Each
    // instance holds one reference, so the template lives as long as its
    // last instance (or its cache entry's first load) does.
    class PrefabBase : public Asset
    {
    public:
        PrefabBase() = default;
        PrefabBase(const PrefabBase&) = delete;
        PrefabBase& operator=(const PrefabBase&) = delete;
        ~PrefabBase() override;

        std::string GetClassName() override;
        bool Reload(int flags) override;
        void Reset() override;
        // Prefabs are shared, never copied.
        Asset* Copy() override;
        // A recursive instance of the template in the current world; null
        // when no file was read.
        virtual Entity* Instance();

        // The template's top entity, owned here.
        Entity* root = nullptr;
        // Entities of the template, its top one included: what an instance makes.
        int64_t entitycount = 0;
        // Those of them whose copies bring a physics body or a character
        // controller into the world.
        int64_t bodycount = 0;
    };
}
