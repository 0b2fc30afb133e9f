#pragma once

#include <cstdint>
#include <string>

#include <minizip/unzip.h>

namespace Orvane
{
    class BankStream;
    class Package;

    // One entry of a package (type 1), or the package's root (type 2). The
    // process-wide mount table, through which mounted packages answer for paths
    // below the folder they were mounted in, lives here too.
    class PackageFile
    {
    public:
        static constexpr int File = 1;
        static constexpr int Folder = 2;

        PackageFile(Package* package, int type, const std::string& name, int size);
        PackageFile(const PackageFile&) = delete;
        PackageFile& operator=(const PackageFile&) = delete;
        virtual ~PackageFile() = default;

        Package* GetPackage() const { return package; }
        int GetSize() const { return size; }
        int GetType() const { return type; }
        // The name as stored in the archive (its letter case, "/" separators).
        const std::string& GetName() const { return name; }

        // The entry's bytes in a new bank stream that owns its bank, or null,
        // printing nothing, when the entry cannot be read, fails its CRC check
        // or does not match the size its directory records.
        BankStream* Read();

        // Where the entry sits in the archive's directory, recorded when the
        // package is indexed so that reads go straight to it.
        void SetLocation(const unz64_file_pos& where);

        // The mounted entry for a full path, ignoring letter case; null when none.
        static PackageFile* Find(const std::string& path);
        // Maps a lower-cased full path to an entry, replacing any earlier mapping.
        static void Mount(const std::string& key, PackageFile* file);
        // Drops every mapping that points into package.
        static void Unmount(Package* package);

        // Looks for the file name of path at the root of the downloaded Workshop
        // packages; on success path becomes the lower-cased file name and id the
        // item's id. False at once while the Workshop is not running.
        static bool FindWorkshopFile(std::string& path, uint64_t& id);

    private:
        Package* package;
        int size;
        int type;
        std::string name;
        unz64_file_pos location{};
        bool located = false;
    };

    // The CRC-32 of zip and zlib (reflected polynomial 0xEDB88320).
    uint32_t CRC32(const void* data, size_t length);
}
