#include "filesystem/workshopcache.h"

#include <map>

#include "core/sandboxlift.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"

namespace Orvane
{
    namespace
    {
        WorkshopCache::Provider* provider = nullptr;

        // Never destroyed: files may still be read from exit handlers.
        std::map<std::string, Package*>& Opened()
        {
            static std::map<std::string, Package*>* opened = new std::map<std::string, Package*>();
            return *opened;
        }
    }

    void WorkshopCache::SetProvider(Provider* p)
    {
        if (p == nullptr) ForgetAll();
        provider = p;
    }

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
        SandboxLift lift;
        return FileSystem::LoadDir(folder, names);
    }

    Package* WorkshopCache::Open(const std::string& name)
    {
        const std::string folder = GetPath();
        if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return nullptr;
        const std::string path = FileSystem::RealPath(folder + "/" + name);
        auto it = Opened().find(path);
        if (it != Opened().end()) return it->second;
        Package* package = nullptr;
        {
            SandboxLift lift;
            package = Package::Load(path, "", true);
        }
        if (package != nullptr) Opened()[path] = package;
        return package;
    }

    void WorkshopCache::Forget(const std::string& path)
    {
        auto it = Opened().find(FileSystem::RealPath(path));
        if (it == Opened().end()) return;
        it->second->Release();
        Opened().erase(it);
    }

    void WorkshopCache::ForgetAll()
    {
        for (auto& entry : Opened()) entry.second->Release();
        Opened().clear();
    }
}
