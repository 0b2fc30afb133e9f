#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/object.h"

namespace Orvane
{
    class Driver;

    // Something loaded from a file that may be shared: it knows its path and the
    // driver whose cache holds it. Every kind's static Load goes through Asset::Load.
    class Asset : public Object
    {
    public:
        // Load flags.
        static constexpr int Unmanaged = 1;   // neither look in nor add to the cache
        static constexpr int CreateNew = 2;   // keep the new asset even when Reload fails
        static constexpr int LoadQuiet = 4;   // no progress or failure lines
        static constexpr int SkipTextures = 4096;

        Asset();
        Asset(const Asset&) = delete;
        Asset& operator=(const Asset&) = delete;
        virtual ~Asset();

        std::string GetClassName() override;
        std::string Debug() override;

        virtual std::string GetPath();
        // Reads the file at path into the asset; true on success.
        virtual bool Reload(int flags) = 0;
        // Frees the loaded data.
        virtual void Reset() = 0;
        virtual Asset* Copy() = 0;

        struct LoadRequest
        {
            Driver* driver = nullptr;
            std::string path;
            int flags = 0;
            uint64_t workshopid = 0;
            // The kind's name in the failure line ("texture" prints
            // Error: Failed to load texture "<path>").
            std::string kind;
            // Extra parameters that join the key after "|" (a shader's defines,
            // a font's size); empty for plain kinds.
            std::string keysuffix;
            // Makes the new, empty asset of the kind.
            std::function<Asset*()> make;
            // A failed asset keeps its path as it is destroyed, for kinds whose
            // destruction names the file it failed on.
            bool keeppathonfailure = false;
        };

        // The load every kind follows: a live cached asset of the kind under
        // the resolved, lower-cased path gets one more reference; otherwise a
        // new asset is made, reloaded and, on success (or with CreateNew),
        // cached. On failure the kind's "Error: Failed to load <kind>
        // \"<path>\"" line and null. One path may be cached as another kind,
        // which is not this load's to hand out nor to replace: the new asset
        // then stays uncached.
        template <class Kind>
        static Kind* Load(const LoadRequest& request)
        {
            return static_cast<Kind*>(
                Load(request, [](Asset* found) { return dynamic_cast<Kind*>(found) != nullptr; }));
        }

        // The key a path is cached under for a Workshop id: the lower-cased
        // real path, or for a Workshop item's file the lower-cased path as
        // given, with its folders.
        static std::string MakeKey(const std::string& path, uint64_t workshopid);

        // Scripts read and assign the path.
        std::string path;
        // Set only by kinds whose key is more than the path.
        std::string key;
        // The driver whose cache holds the asset; not owned.
        Driver* driver = nullptr;
        uint64_t workshopid = 0;

    private:
        friend class Driver;
        static Asset* Load(const LoadRequest& request, bool (*ofkind)(Asset*));
        // Where the asset sits in its driver's cache, so that leaving it never
        // depends on a path a script may have changed since.
        bool cached = false;
        std::string cachedkey;
        uint64_t cachedworkshopid = 0;
    };
}
