#pragma once

#include <string>

namespace Orvane
{
    // The folder of downloaded Workshop item packages. The Steam layer installs a
    // provider once it is up; until then the Workshop is not running: there is no
    // folder and nothing is found in it.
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
    };
}
