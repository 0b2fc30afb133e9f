#pragma once

#include <string>

namespace Orvane
{
    // Where a sandboxed script may reach on disk: the game's folder, and the
    // application's own data and documents folders (each under
    // System::AppName). Scripts can change both the working folder and the
    // application name, so main pins the three folders before the first
    // script runs; unpinned they follow the working folder and the name.
    // Every check is made on the place a path leads to, symbolic links
    // followed, never on its spelling.
    class SandboxFolders
    {
    public:
        enum Folder
        {
            Game,
            Data,
            Documents
        };

        // Takes the three folders from the working folder and the application
        // name as they are now.
        static void Pin();
        static void Unpin();
        // The folder, resolved; empty when it has no place (no home folder).
        static std::string Get(Folder folder);
        // True when the path leads into the folder or below it.
        static bool Contains(Folder folder, const std::string& path);
        // True when the path leads into any of the three.
        static bool Contains(const std::string& path);

        // The place on disk the path leads to: made full, named in the letter
        // case the disk has, every symbolic link followed; a missing tail is
        // kept as written. Empty when the path cannot be resolved (it climbs
        // above the root, a link dangles or loops, a folder cannot be read).
        static std::string Resolve(const std::string& path);
        // True when path equals folder or lies below it (both resolved).
        static bool IsWithin(const std::string& path, const std::string& folder);
    };
}
