#pragma once

#include <map>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "core/object.h"

namespace Orvane
{
    class PackageFile;

    // A zip archive opened for reading, with every entry indexed by its name in
    // lower case. Mounted packages serve their entries to the file system.
    class Package : public Object
    {
    public:
        // Null (after an "Error: " line) when the archive cannot be opened.
        // registerpackage mounts it below the current folder. The caller owns it.
        static Package* Load(const std::string& path, const std::string& password = "", bool registerpackage = true);

        Package();
        Package(const Package&) = delete;
        Package& operator=(const Package&) = delete;
        virtual ~Package();

        // The index-th key in key order (index 0 is the root's empty name).
        virtual std::string GetFile(int index);
        virtual int CountFiles();
        virtual bool Extract(const std::string& folder, bool skipnewer = false);
        virtual bool ExtractFile(const std::string& name, const std::string& folder, bool skipnewer = false, bool flatten = false);
        virtual bool Close();
        virtual bool Reload();

        const std::string& GetPath() const { return path; }
        const std::string& GetPassword() const { return password; }
        PackageFile* GetRoot() const { return root; }
        // The entry under its lower-cased name, or null.
        PackageFile* FindEntry(const std::string& key) const;
        const std::map<std::string, PackageFile*>& GetEntries() const { return entries; }
        bool IsVerified() const { return verified; }

    private:
        friend class PackageFile;
        friend class PackageFactory;

        bool verified = false;
        unzFile archive = nullptr;
        std::string path;
        std::string password;
        std::map<std::string, PackageFile*> entries;
        std::vector<std::string> keys; // entries' keys in order, for GetFile
        PackageFile* root = nullptr;
        long long archivesize = 0;
        bool mounted = false;
        std::string mountfolder; // lower-cased

        enum class WriteResult { Written, Skipped, Failed };
        WriteResult WriteEntry(PackageFile* file, const std::string& target, bool skipnewer);
    };
}
