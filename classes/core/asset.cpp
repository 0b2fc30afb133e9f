#include "core/asset.h"

#include "core/debug.h"
#include "core/driver.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"

namespace Orvane
{
    Asset::Asset() = default;

    Asset::~Asset()
    {
        Debug::Assert(!IsDeleted());
        if (cached && driver != nullptr) driver->ForgetAsset(this);
        cached = false;
        key.clear();
        path.clear();
    }

    std::string Asset::GetClassName() { return "Asset"; }

    std::string Asset::Debug() { return "{path=\"" + path + "\"}"; }

    std::string Asset::GetPath() { return path; }

    std::string Asset::MakeKey(const std::string& path, uint64_t workshopid)
    {
        // An item's path is kept as given, folders and all: two files of one
        // item with one name in different folders are two assets.
        if (workshopid != 0) return String::Lower(path);
        return String::Lower(FileSystem::RealPath(path));
    }

    Asset* Asset::Load(const LoadRequest& request, bool (*ofkind)(Asset*))
    {
        if (request.path.empty() || !request.make) return nullptr;
        Driver* driver = request.driver;
        std::string resolved = request.workshopid == 0 ? FileSystem::RealPath(request.path) : request.path;
        std::string key = MakeKey(request.path, request.workshopid);
        if (!request.keysuffix.empty()) key += "|" + request.keysuffix;
        bool managed = (request.flags & Unmanaged) == 0 && driver != nullptr;

        if (managed)
        {
            // An asset of another kind under this path is left where it is:
            // handed out as this kind it would be used as what it is not.
            Asset* found = driver->FindAsset(key, request.workshopid);
            if (found != nullptr && ofkind(found))
            {
                found->AddRef();
                return found;
            }
        }

        Asset* asset = request.make();
        if (asset == nullptr) return nullptr;
        asset->workshopid = request.workshopid;
        asset->path = resolved;
        if (!request.keysuffix.empty()) asset->key = key;
        asset->driver = driver;

        if (asset->Reload(request.flags) || (request.flags & CreateNew) != 0)
        {
            if (managed) driver->StoreAsset(asset, key, request.workshopid);
            return asset;
        }
        if ((request.flags & LoadQuiet) == 0)
            System::Print("Error: Failed to load " + request.kind + " \"" + resolved + "\"");
        if (!request.keeppathonfailure) asset->path.clear();
        asset->Release();
        return nullptr;
    }
}
