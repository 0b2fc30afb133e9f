#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane
{
    // The local record of a Workshop item or of a DLC entry.
    class WorkshopItem
    {
    public:
        uint64_t owner = 0;
        // For a DLC entry, the DLC's application id.
        uint64_t id = 0;
        uint64_t preview = 0;
        uint64_t app = 0;
        uint32_t created = 0;
        uint32_t updated = 0;
        uint64_t file = 0;
        int32_t filetype = 0;
        std::string filename;
        std::string previewurl;
        std::string title;
        std::string description;
        std::string url;
        std::vector<std::string> tags;
        // Where the item's content lies on disk; empty until known.
        std::string path;

        uint32_t GetTimeStamp() const;
        bool HasTag(const std::string& tag) const;

        // The title as it may appear in a file or folder name: without the
        // characters file names cannot hold, without control characters, and
        // never "." or "..".
        static std::string CleanTitle(const std::string& title);
        // prefix + id + "_" + owner + "_" + clean title + ".zip"; the prefix is
        // "Game_" when the item is tagged "Game", else "Asset_".
        std::string GetCacheName() const;
    };
}
