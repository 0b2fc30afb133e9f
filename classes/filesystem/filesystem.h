#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane
{
    class Directory;
    class FileFactory;
    class Stream;

    // The front end to files and folders. Path functions are pure string work;
    // everything that touches a file is handed to the file factories in order
    // (the disk first, then the mounted packages) and the first success answers.
    // A full path starts with "/" and holds no "." or ".." components; letter
    // case is never changed. In sandbox mode every write-side call refuses, and
    // the disk is read, listed, queried and entered only inside the sandbox
    // folders (SandboxFolders); the mounted packages stay readable.
    class FileSystem
    {
    public:
        // Paths
        static std::string FixPath(const std::string& path);
        // Empty when the path cannot be resolved (it climbs above the root, or
        // the current folder cannot be read).
        static std::string RealPath(const std::string& path);
        // Each component in the letter case it has on disk; empty when one is missing.
        static std::string CasedPath(const std::string& path);
        static std::string ExtractDir(const std::string& path);
        static std::string ExtractExt(const std::string& path);
        static std::string StripDir(const std::string& path);
        static std::string StripExt(const std::string& path);
        static std::string StripAll(const std::string& path);

        // Folders and special places
        static std::string GetDir();
        static bool SetDir(const std::string& path);
        // $XDG_DATA_HOME, else $HOME/.local/share; created when missing.
        static std::string GetAppDataPath();
        // $XDG_DOCUMENTS_DIR, else $HOME/Documents.
        static std::string GetDocumentsPath();

        // Queries: 0 when nothing answers. File types: 0 none, 1 file, 2 folder.
        static int GetFileType(const std::string& path, uint64_t workshopid = 0);
        static int GetFileSize(const std::string& path);
        static int GetFileTime(const std::string& path);
        static int GetFileMode(const std::string& path);

        // Listing: the caller deletes the Directory.
        static Directory* LoadDir(const std::string& path);
        static bool LoadDir(const std::string& path, std::vector<std::string>& names);

        // Streams: the caller releases them.
        static Stream* ReadFile(const std::string& path);
        static Stream* ReadFileEx(const std::string& path, uint64_t workshopid = 0);
        static Stream* WriteFile(const std::string& path);
        static Stream* OpenFile(const std::string& path);
        // The whole file as bytes; empty when it cannot be opened.
        static std::string LoadString(const std::string& path);

        // Managing files and folders: true when a factory succeeded.
        static bool CreateFile(const std::string& path);
        static bool DeleteFile(const std::string& path);
        static bool RenameFile(const std::string& from, const std::string& to);
        static bool CopyFile(const std::string& from, const std::string& to);
        static bool CreateDir(const std::string& path, bool recursive = false);
        static bool DeleteDir(const std::string& path, bool recursive = false);
        static bool RenameDir(const std::string& from, const std::string& to);
        static bool CopyDir(const std::string& from, const std::string& to);
        static bool SetFileMode(const std::string& path, int mode);

        // Creates the disk factory and the package factory once.
        static void InitFactories();
        // In the order they are asked.
        static const std::vector<FileFactory*>& GetFactories();
    };
}
