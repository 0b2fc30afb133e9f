#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    class Package;

    // The folder of downloaded Workshop item packages. The Steam layer installs a
    // provider once it is up; until then the Workshop is not running: there is no
    // folder and nothing is found in it.
    //
    // The cache is the engine's own folder, read whatever a script's sandbox
    // allows. A package found in it stays mounted (below the current folder,
    // as packages are) so that the file found is then read like any other,
    // until the Workshop stops or the package is forgotten.
    class WorkshopCache
    {
    public:
        struct Provider
        {
            virtual ~Provider() = default;
            virtual bool GetInitialized() = 0;
            // The folder holding the item packages, named "<anything>_<item id>[_…]".
            virtual std::string GetWorkshopCachePath() = 0;
        };

        // Not owned; null puts the Workshop back to not running and unmounts
        // the packages opened from the cache.
        static void SetProvider(Provider* provider);
        static bool GetInitialized();
        // Empty while the Workshop is not running.
        static std::string GetPath();

        // The names in the cache folder; false when it cannot be listed.
        static bool List(std::vector<std::string>& names);
        // The cache entry of that name, opened and mounted once; null when it
        // is not a package. Owned by the cache.
        static Package* Open(const std::string& name);
        // Unmounts and closes the package of that path, if it was opened.
        static void Forget(const std::string& path);
        static void ForgetAll();
    };
}
