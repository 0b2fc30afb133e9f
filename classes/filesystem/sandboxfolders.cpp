/*
 * Decides whether a path leads into one of the three folders open to a sandboxed script. Paths and
 * folders alike go through Resolve, which makes them full, corrects their letter case and follows
 * their links, and IsWithin then compares the results as text. Get supplies the folders, either as
 * Pin stored them or worked out afresh. An empty string means "no place" throughout, and every
 * check answers false to it.
 */
#include "filesystem/sandboxfolders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "core/system.h"
#include "filesystem/filefactory.h"
#include "filesystem/filesystem.h"

namespace Orvane
{
    namespace
    {
        constexpr int FolderCount = 3;

        struct PinnedFolders
        {
            bool pinned = false;
            std::string folders[FolderCount];
        };

        // Never destroyed: files may still be reached from exit handlers.
        PinnedFolders& Pinned()
        {
            static PinnedFolders* pinned = new PinnedFolders();
            return *pinned;
        }

        // The folder as the working folder and the application name make it now.
        std::string CurrentFolder(SandboxFolders::Folder folder)
        {
            std::string base;
            switch (folder)
            {
            case SandboxFolders::Game:
                // The game's folder is the working folder itself, so it returns here, before the
                // application name is added.
                return SandboxFolders::Resolve(FileSystem::GetDir());
            case SandboxFolders::Data:
                base = FileSystem::GetAppDataPath();
                break;
            case SandboxFolders::Documents:
                base = FileSystem::GetDocumentsPath();
                break;
            }
            if (base.empty()) return std::string();
            return SandboxFolders::Resolve(base + "/" + System::AppName);
        }

        // Follows every link of a full path that exists on disk; a path that
        // does not exist is its resolved folder and its last name.
        std::string ResolveOnDisk(const std::string& path)
        {
            // Given a null buffer, realpath allocates the result with malloc, so it must be
            // released with free.
            std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
            if (real) return real.get();
            // Something is there but leads nowhere: a dangling link would be
            // followed by whoever opens it, so it has no safe place.
            struct stat status {};
            // lstat looks at the link itself, so it succeeds for a dangling or looping one that
            // realpath could not follow.
            if (::lstat(path.c_str(), &status) == 0) return std::string();
            if (path == "/") return std::string();
            std::string folder = FileSystem::ExtractDir(path);
            if (folder.empty()) return std::string();
            // The path is shortened name by name until a folder exists, and the missing names are
            // then put back. If "/a/link" leads to "/b" and "x" is missing, "/a/link/x/y" becomes
            // "/b/x/y".
            std::string resolved = ResolveOnDisk(folder);
            if (resolved.empty()) return std::string();
            std::string name = FileSystem::StripDir(path);
            return resolved == "/" ? "/" + name : resolved + "/" + name;
        }
    }

    void SandboxFolders::Pin()
    {
        PinnedFolders& pinned = Pinned();
        // While the folders are being replaced, Get would work them out afresh rather than return
        // a mix of old and new. A folder that has no place now stays empty until the next Pin or
        // Unpin.
        pinned.pinned = false;
        for (int i = 0; i < FolderCount; ++i) pinned.folders[i] = CurrentFolder(Folder(i));
        pinned.pinned = true;
    }

    void SandboxFolders::Unpin()
    {
        PinnedFolders& pinned = Pinned();
        pinned.pinned = false;
        for (std::string& folder : pinned.folders) folder.clear();
    }

    std::string SandboxFolders::Get(Folder folder)
    {
        // The value indexes the array of folders, so one cast from outside the enum must be
        // stopped here.
        if (folder < Game || folder > Documents) return std::string();
        const PinnedFolders& pinned = Pinned();
        if (pinned.pinned) return pinned.folders[folder];
        return CurrentFolder(folder);
    }

    bool SandboxFolders::Contains(Folder folder, const std::string& path)
    {
        std::string root = Get(folder);
        // A folder without a place contains nothing, so access is refused rather than left open.
        if (root.empty()) return false;
        return IsWithin(Resolve(path), root);
    }

    bool SandboxFolders::Contains(const std::string& path)
    {
        std::string resolved = Resolve(path);
        if (resolved.empty()) return false;
        for (int i = 0; i < FolderCount; ++i)
        {
            std::string root = Get(Folder(i));
            if (!root.empty() && IsWithin(resolved, root)) return true;
        }
        return false;
    }

    std::string SandboxFolders::Resolve(const std::string& path)
    {
        if (path.empty()) return std::string();
        std::string real = FileSystem::RealPath(path);
        if (real.empty()) return std::string();
        // The letter case is settled before links are followed: realpath would miss a link spelled
        // in the wrong case, and it would pass for a missing name.
        return ResolveOnDisk(FileFactory::FindCase(real));
    }

    bool SandboxFolders::IsWithin(const std::string& path, const std::string& folder)
    {
        if (path.empty() || folder.empty()) return false;
        // "/" already ends in the slash that the test below looks for after the folder's name, so
        // it needs its own case.
        if (folder == "/") return path[0] == '/';
        if (path == folder) return true;
        // The slash after the prefix keeps neighbours apart: "/game/maps" lies in "/game", but
        // "/gamedata" does not. The folder must therefore come without a trailing slash.
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
    }
}
