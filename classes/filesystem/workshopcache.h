#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    // The folder of downloaded Workshop item packages. The Steam layer installs a
    // provider once it is up; until then the Workshop is not running: there is no
    // folder and nothing is found in it.
    //
    // The cache is the engine's own folder, read whatever a script's sandbox
    // allows. A package in it is only ever looked into: it is opened for the
    // look and closed again, never mounted, so an item's files cannot stand in
    // for the game's own.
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

        // Not owned; null puts the Workshop back to not running.
        static void SetProvider(Provider* provider);
        static bool GetInitialized();
        // Empty while the Workshop is not running.
        static std::string GetPath();

        // The names in the cache folder; false when it cannot be listed.
        static bool List(std::vector<std::string>& names);
        // True when the cache entry of that name is a package holding the
        // entry key (a lower-cased entry name).
        static bool Holds(const std::string& name, const std::string& key);
    };
}
