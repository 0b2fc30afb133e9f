/*
 * Looks into downloaded Workshop packages through a provider that is installed from outside. Each
 * call asks the provider again, so it must stay alive until SetProvider replaces it.
 */
#include "filesystem/workshopcache.h"

#include "core/sandboxlift.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"

namespace Orvane
{
    namespace
    {
        WorkshopCache::Provider* provider = nullptr;
    }

    void WorkshopCache::SetProvider(Provider* p) { provider = p; }

    bool WorkshopCache::GetInitialized() { return provider != nullptr && provider->GetInitialized(); }

    std::string WorkshopCache::GetPath()
    {
        if (!GetInitialized()) return "";
        return provider->GetWorkshopCachePath();
    }

    bool WorkshopCache::List(std::vector<std::string>& names)
    {
        const std::string folder = GetPath();
        if (folder.empty()) return false;
        // Lives until LoadDir has returned, so it covers the whole listing.
        SandboxLift lift;
        return FileSystem::LoadDir(folder, names);
    }

    bool WorkshopCache::Holds(const std::string& name, const std::string& key)
    {
        const std::string folder = GetPath();
        // A slash would let the name reach into a subfolder.
        if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return false;
        Package* package = nullptr;
        {
            // The inner block ends the lift as soon as the package is loaded; the lookup needs
            // only its index.
            SandboxLift lift;
            package = Package::Load(folder + "/" + name, "", false);
        }
        if (package == nullptr) return false;
        // The answer is taken before Release, after which the package must not be used.
        const bool found = package->FindEntry(key) != nullptr;
        package->Release();
        return found;
    }
}
