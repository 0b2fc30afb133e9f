#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/object.h"

namespace Orvane
{
    class Asset;

    // Base of the graphics, physics, sound and network drivers. Keeps the cache of
    // the assets it created: weak entries by Workshop id and key, which each
    // asset removes when it dies.
    class Driver : public Object
    {
    public:
        Driver();
        Driver(const Driver&) = delete;
        Driver& operator=(const Driver&) = delete;
        virtual ~Driver();

        virtual std::string GetName();
        // The live asset cached under the key, without adding a reference; dead
        // or empty entries met on the way are dropped.
        virtual Asset* FindAsset(const std::string& key, uint64_t workshopid);
        // The same for a key already in the form the cache keeps (as
        // Asset::MakeKey gives it), which is looked up without resolving it
        // again: for loads that made the key themselves.
        Asset* FindKeyedAsset(const std::string& key, uint64_t workshopid);

        // Caches the asset under (workshopid, key), replacing any entry but a
        // live one of another kind (the asset then stays uncached).
        void StoreAsset(Asset* asset, const std::string& key, uint64_t workshopid);
        // Drops the asset's entry when it is still the one cached.
        void ForgetAsset(Asset* asset);
        // How many entries the cache holds.
        int CountAssets() const;

        // Set by the concrete driver when it initialises ("OpenGL4").
        std::string name;

    private:
        std::map<uint64_t, std::map<std::string, Asset*>> assets;
    };
}
