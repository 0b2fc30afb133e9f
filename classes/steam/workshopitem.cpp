/*
 * Looks up tags and dates on a Workshop record and builds its cache archive name, passing the
 * free-form title through CleanTitle first.
 */
#include "steam/workshopitem.h"

#include <algorithm>

#include "core/string.h"

namespace Orvane
{
    uint32_t WorkshopItem::GetTimeStamp() const { return std::max(created, updated); }

    bool WorkshopItem::HasTag(const std::string& tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

    std::string WorkshopItem::CleanTitle(const std::string& title)
    {
        static const std::string removed = "\\\"/:*?<>|";
        std::string clean;
        for (char c : title)
        {
            // Where char is signed, UTF-8 bytes would be negative and dropped as control
            // characters.
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) continue;
            if (removed.find(c) != std::string::npos) continue;
            clean += c;
        }
        // A folder named by the title must stay the title's own folder.
        if (clean == "." || clean == "..") return std::string();
        return clean;
    }

    std::string WorkshopItem::GetCacheName() const
    {
        const std::string prefix = HasTag("Game") ? "Game_" : "Asset_";
        // Id 12, owner 34 and title "A/B", tagged "Game", give "Game_12_34_AB.zip".
        return prefix + String::ULongToString(id) + "_" + String::ULongToString(owner) + "_" + CleanTitle(title) + ".zip";
    }
}
