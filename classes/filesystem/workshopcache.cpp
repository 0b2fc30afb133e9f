#include "filesystem/workshopcache.h"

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
}
