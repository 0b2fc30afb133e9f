/*
 * Answers file requests from the mounted packages by looking the path up in PackageFile's mount
 * table. Reading goes on to the entry's own Read, while the calls that would write, list or
 * measure give a fixed refusal. AddPackage fills the table, so a package's files are found here
 * only after it has been mounted.
 */
#include "filesystem/packagefactory.h"

#include "core/bankstream.h"
#include "core/string.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/packagefile.h"

namespace Orvane
{
    Stream* PackageFactory::ReadFile(const std::string& path)
    {
        PackageFile* file = PackageFile::Find(path);
        // The root is mapped as well, with type Folder, so a mount folder's own path is found but
        // has no bytes to give.
        if (file == nullptr || file->GetType() != PackageFile::File) return nullptr;
        return file->Read();
    }

    Stream* PackageFactory::WriteFile(const std::string&) { return nullptr; }
    Stream* PackageFactory::OpenFile(const std::string&) { return nullptr; }
    bool PackageFactory::DeleteFile(const std::string&) { return false; }
    bool PackageFactory::CreateFile(const std::string&) { return false; }
    bool PackageFactory::CopyFile(const std::string&, const std::string&) { return false; }
    bool PackageFactory::RenameFile(const std::string&, const std::string&) { return false; }
    bool PackageFactory::DeleteDir(const std::string&, bool) { return false; }
    bool PackageFactory::CreateDir(const std::string&, bool) { return false; }
    bool PackageFactory::RenameDir(const std::string&, const std::string&) { return false; }
    int PackageFactory::GetFileSize(const std::string&) { return 0; }
    int PackageFactory::GetFileTime(const std::string&) { return 0; }
    int PackageFactory::GetFileMode(const std::string&) { return 0; }
    bool PackageFactory::SetFileMode(const std::string&, int) { return false; }
    Directory* PackageFactory::LoadDir(const std::string&) { return nullptr; }

    int PackageFactory::GetFileType(const std::string& path)
    {
        PackageFile* file = PackageFile::Find(path);
        return file == nullptr ? 0 : file->GetType();
    }

    bool PackageFactory::AddPackage(Package* package)
    {
        // The current folder is taken once, at this call; changing it later does not move the
        // package.
        return AddPackage(package, FileSystem::GetDir());
    }

    bool PackageFactory::AddPackage(Package* package, const std::string& folder)
    {
        if (package == nullptr) return true;
        std::string base = String::Lower(folder);
        // Remounting moves the package: nothing may stay mapped at its old place.
        if (package->mounted) PackageFile::Unmount(package);
        package->mounted = true;
        package->mountfolder = base;
        for (const auto& entry : package->GetEntries())
        {
            // The root's empty name maps to the folder itself, with no slash after it. With base
            // "/game", the entry "maps/a.map" gets the key "/game/maps/a.map" and the root gets
            // "/game".
            if (entry.first.empty())
                PackageFile::Mount(base, entry.second);
            else
                PackageFile::Mount(base + "/" + entry.first, entry.second);
        }
        return true;
    }
}
