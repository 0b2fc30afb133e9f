#include "core/driver.h"

#include <typeinfo>

#include "core/asset.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"

namespace Orvane
{
    Driver::Driver() = default;

    Driver::~Driver()
    {
        // Assets may outlive their driver; they must not reach back into a dead cache.
        for (auto& bucket : assets)
        {
            for (auto& entry : bucket.second)
            {
                if (entry.second == nullptr || entry.second->driver != this) continue;
                entry.second->cached = false;
                entry.second->driver = nullptr;
            }
        }
    }

    std::string Driver::GetName() { return name; }

    Asset* Driver::FindAsset(const std::string& key, uint64_t workshopid)
    {
        if (assets.find(workshopid) == assets.end()) return nullptr;
        return FindKeyedAsset(workshopid == 0 ? String::Lower(FileSystem::RealPath(key)) : key, workshopid);
    }

    Asset* Driver::FindKeyedAsset(const std::string& key, uint64_t workshopid)
    {
        if (key.empty()) return nullptr;
        auto bucket = assets.find(workshopid);
        if (bucket == assets.end()) return nullptr;
        auto it = bucket->second.find(key);
        if (it == bucket->second.end()) return nullptr;
        Asset* asset = it->second;
        // A released asset still waiting in a deferred-deletion section is not
        // handed out again; its entry goes and a fresh load takes its place.
        if (asset == nullptr || asset->GetRefCount() == 0 || asset->IsDeleted())
        {
            bucket->second.erase(it);
            return nullptr;
        }
        return asset;
    }

    void Driver::StoreAsset(Asset* asset, const std::string& key, uint64_t workshopid)
    {
        if (asset == nullptr) return;
        // A live asset of another kind keeps its entry: its release would
        // find a stranger there, and loads of its kind would miss it. The
        // newcomer goes uncached.
        Asset* held = FindKeyedAsset(key, workshopid);
        if (held != nullptr && held != asset && typeid(*held) != typeid(*asset)) return;
        assets[workshopid][key] = asset;
        asset->cached = true;
        asset->cachedkey = key;
        asset->cachedworkshopid = workshopid;
    }

    void Driver::ForgetAsset(Asset* asset)
    {
        auto bucket = assets.find(asset->cachedworkshopid);
        if (bucket == assets.end()) return;
        auto it = bucket->second.find(asset->cachedkey);
        if (it == bucket->second.end()) return;
        if (it->second == asset)
        {
            bucket->second.erase(it);
            if (bucket->second.empty()) assets.erase(bucket);
            return;
        }
        if (it->second == nullptr)
            System::Print("Error: Asset map value is null");
        else
            System::Print("Error: Asset map value is different");
    }

    int Driver::CountAssets() const
    {
        int count = 0;
        for (const auto& bucket : assets) count += int(bucket.second.size());
        return count;
    }
}
