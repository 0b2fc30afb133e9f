#pragma once

#include <string>

namespace Orvane
{
    class Directory;
    class Stream;

    // One source of files for the file system. This class is also the source
    // for the local disk; PackageFactory serves the mounted packages. Paths that
    // do not exist as written are looked up again ignoring letter case, component
    // by component, so data made on a case-insensitive system loads.
    class FileFactory
    {
    public:
        FileFactory() = default;
        FileFactory(const FileFactory&) = delete;
        FileFactory& operator=(const FileFactory&) = delete;
        virtual ~FileFactory() = default;

        virtual Stream* ReadFile(const std::string& path);
        virtual Stream* WriteFile(const std::string& path);
        virtual Stream* OpenFile(const std::string& path);
        virtual bool DeleteFile(const std::string& path);
        virtual bool CreateFile(const std::string& path);
        virtual bool CopyFile(const std::string& from, const std::string& to);
        virtual bool RenameFile(const std::string& from, const std::string& to);
        virtual bool DeleteDir(const std::string& path, bool recursive = false);
        virtual bool CreateDir(const std::string& path, bool recursive = false);
        virtual bool RenameDir(const std::string& from, const std::string& to);
        virtual int GetFileSize(const std::string& path);
        // 0 nothing (or neither a file nor a folder), 1 file, 2 folder.
        virtual int GetFileType(const std::string& path);
        virtual int GetFileTime(const std::string& path);
        virtual int GetFileMode(const std::string& path);
        virtual bool SetFileMode(const std::string& path, int mode);
        virtual Directory* LoadDir(const std::string& path);

        // The path as it exists on disk: unchanged when it exists as written,
        // otherwise each component matched ignoring letter case; components that
        // match nothing are kept as written (so new files can be created).
        static std::string FindCase(const std::string& path);
    };
}
