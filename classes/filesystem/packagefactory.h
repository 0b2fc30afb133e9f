#pragma once

#include <string>

#include "filesystem/filefactory.h"

namespace Orvane
{
    class Package;

    // The mounted packages as a source of files: read-only, unlisted, unmeasured.
    // Writing to a packaged path creates a loose file through the disk instead.
    class PackageFactory : public FileFactory
    {
    public:
        Stream* ReadFile(const std::string& path) override;
        Stream* WriteFile(const std::string& path) override;
        Stream* OpenFile(const std::string& path) override;
        bool DeleteFile(const std::string& path) override;
        bool CreateFile(const std::string& path) override;
        bool CopyFile(const std::string& from, const std::string& to) override;
        bool RenameFile(const std::string& from, const std::string& to) override;
        bool DeleteDir(const std::string& path, bool recursive = false) override;
        bool CreateDir(const std::string& path, bool recursive = false) override;
        bool RenameDir(const std::string& from, const std::string& to) override;
        int GetFileSize(const std::string& path) override;
        int GetFileType(const std::string& path) override;
        int GetFileTime(const std::string& path) override;
        int GetFileMode(const std::string& path) override;
        bool SetFileMode(const std::string& path, int mode) override;
        Directory* LoadDir(const std::string& path) override;

        // Lays the package's entries over the current folder; among packages
        // holding the same file, the one mounted last wins. Always true.
        static bool AddPackage(Package* package);
        // The same over a given folder.
        static bool AddPackage(Package* package, const std::string& folder);
    };
}
