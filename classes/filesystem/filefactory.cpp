/*
 * Reads, changes and lists files on the local disk through POSIX and C library calls. Paths go
 * through FindCase first, so a name written in the wrong letter case still reaches the file that
 * exists. In sandbox mode the methods that change the disk fail at once, while reading, queries
 * and listing still answer. Failures come back as null, false, 0 or -1.
 */
#include "filesystem/filefactory.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/system.h"
#include "filesystem/directory.h"
#include "filesystem/filesystem.h"

namespace Orvane
{
    namespace
    {
        bool Sandboxed() { return System::GetSandboxMode(); }

        // Uses lstat, so a link whose target is gone still exists here and can be found and
        // deleted.
        bool Exists(const std::string& path)
        {
            struct stat st;
            return ::lstat(path.c_str(), &st) == 0;
        }

        std::string Join(const std::string& folder, const std::string& name)
        {
            if (folder.empty()) return name;
            if (folder.back() == '/') return folder + name;
            return folder + "/" + name;
        }

        // Closes the folder on each way out of a function. unique_ptr does not call it for null,
        // so a failed opendir needs no extra care.
        struct DirCloser
        {
            void operator()(DIR* dir) const { ::closedir(dir); }
        };
        typedef std::unique_ptr<DIR, DirCloser> DirHandle;

        // The first name in folder equal to name when both ignore letter case.
        std::string MatchInFolder(const std::string& folder, const std::string& name)
        {
            // The result is empty when the folder cannot be opened or nothing matches. Among
            // several matches the one readdir returns first wins, and that order is not sorted.
            DirHandle dir(::opendir(folder.c_str()));
            if (!dir) return "";
            while (dirent* entry = ::readdir(dir.get()))
            {
                if (::strcasecmp(entry->d_name, name.c_str()) == 0) return entry->d_name;
            }
            return "";
        }

        // Compares device and inode without following links, so a link and its target count as two
        // files.
        bool SameFile(const std::string& a, const std::string& b)
        {
            struct stat sa, sb;
            if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
            return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
        }

        // Follows links, unlike Exists: a link to a folder is described as a folder, and a link
        // without a target fails.
        bool Stat(const std::string& path, struct stat& st)
        {
            return ::stat(FileFactory::FindCase(path).c_str(), &st) == 0;
        }

        Stream* OpenStream(const std::string& path, const char* mode, int access)
        {
            FILE* file = std::fopen(path.c_str(), mode);
            if (file == nullptr) return nullptr;
            return Stream::Open(file, access);
        }

        // The target of a rename. An existing target is never replaced (a rename
        // that would silently destroy another file fails), except when the target
        // only differs from the source in letter case.
        bool Rename(const std::string& from, const std::string& to)
        {
            std::string source = FileFactory::FindCase(FileSystem::FixPath(from));
            std::string fixedto = FileSystem::FixPath(to);
            std::string target = FileFactory::FindCase(fixedto);
            if (Exists(target))
            {
                // Renaming "Data.txt" to "data.txt" gets here, because FindCase turns the new name
                // back into the existing one. The target is then rebuilt with the wanted spelling
                // inside the folder as it exists on disk; otherwise the file would be renamed to
                // its old name.
                if (!SameFile(source, target)) return false;
                std::string::size_type slash = fixedto.find_last_of('/');
                if (slash == std::string::npos) target = fixedto;
                else target = Join(FileFactory::FindCase(fixedto.substr(0, slash + 1)), fixedto.substr(slash + 1));
            }
            return std::rename(source.c_str(), target.c_str()) == 0;
        }
    }

    // Walks the path from the left, fixing one component at a time. With "textures/wall.dds" on
    // disk, "Textures/Wall.dds" first resolves to "textures/" and then to the full name.
    std::string FileFactory::FindCase(const std::string& path)
    {
        // A path that exists as written wins without any folder being scanned.
        if (path.empty() || Exists(path)) return path;
        std::string prefix; // resolved so far, ending in "/" unless empty
        std::string::size_type start = 0;
        if (path[0] == '/')
        {
            prefix = "/";
            start = 1;
        }
        for (;;)
        {
            std::string::size_type end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            std::string name = path.substr(start, end - start);
            // An exact name is preferred at each level too. Empty components, "." and ".." pass
            // through unchanged.
            if (!name.empty() && name != "." && name != ".." && !Exists(prefix + name))
            {
                std::string match = MatchInFolder(prefix.empty() ? "." : prefix, name);
                // Nothing below an unmatched component can be looked up, so the rest of the path
                // is returned as written.
                if (match.empty()) return prefix + path.substr(start);
                name = match;
            }
            if (end == path.size()) return prefix + name;
            prefix += name + "/";
            start = end + 1;
        }
    }

    Stream* FileFactory::ReadFile(const std::string& path)
    {
        std::string real = FindCase(path);
        // The type is checked first because on Linux opening a folder with "rb" succeeds and only
        // reading from it fails.
        if (GetFileType(real) != 1) return nullptr;
        return OpenStream(real, "rb", Stream::ReadAccess);
    }

    // Creates the file or empties an existing one.
    Stream* FileFactory::WriteFile(const std::string& path)
    {
        if (Sandboxed()) return nullptr;
        FILE* file = std::fopen(FindCase(path).c_str(), "w+b");
        if (file == nullptr)
        {
            System::Print("fwrite error " + NumberToString(errno));
            return nullptr;
        }
        return Stream::Open(file, Stream::WriteAccess);
    }

    // The mode "r+b" neither creates nor empties, so a file that does not exist gives null.
    Stream* FileFactory::OpenFile(const std::string& path)
    {
        if (Sandboxed()) return nullptr;
        return OpenStream(FindCase(path), "r+b", Stream::ReadWriteAccess);
    }

    bool FileFactory::DeleteFile(const std::string& path)
    {
        if (Sandboxed()) return false;
        // unlink, not remove: deleting a file must never take an empty folder with it.
        return ::unlink(FindCase(path).c_str()) == 0;
    }

    // An existing file is emptied by this call.
    bool FileFactory::CreateFile(const std::string& path)
    {
        if (Sandboxed()) return false;
        FILE* file = std::fopen(FindCase(path).c_str(), "wb");
        if (file == nullptr) return false;
        std::fclose(file);
        return true;
    }

    bool FileFactory::CopyFile(const std::string& from, const std::string& to)
    {
        if (Sandboxed()) return false;
        std::string source = FileSystem::FixPath(from);
        std::string target = FileSystem::FixPath(to);
        // The source is opened before the target, so an unreadable source leaves an existing
        // target untouched.
        Stream* in = ReadFile(source);
        if (in == nullptr)
        {
            System::Print("Error: Failed to read file \"" + source + "\".");
            return false;
        }
        Stream* out = WriteFile(target);
        if (out == nullptr)
        {
            System::Print("Error: Failed to write file \"" + target + "\".");
            in->Release();
            return false;
        }
        // Read stops at the size measured when the file was opened.
        std::vector<char> buffer(1024);
        // A file of 2500 bytes passes through as 1024, 1024 and 452; the next read returns nothing
        // and ends the loop.
        for (int got; (got = in->Read(buffer.data(), int(buffer.size()))) > 0;) out->Write(buffer.data(), got);
        in->Release();
        out->Release();
        return true;
    }

    bool FileFactory::RenameFile(const std::string& from, const std::string& to)
    {
        if (Sandboxed()) return false;
        return Rename(from, to);
    }

    bool FileFactory::RenameDir(const std::string& from, const std::string& to)
    {
        if (Sandboxed()) return false;
        return Rename(from, to);
    }

    // The contents go first because rmdir removes only an empty folder; without recursive, a
    // folder with entries fails. The first child that cannot be deleted ends the call, and what
    // was deleted before it stays deleted.
    bool FileFactory::DeleteDir(const std::string& path, bool recursive)
    {
        if (Sandboxed()) return false;
        std::string folder = FindCase(FileSystem::FixPath(path));
        if (recursive)
        {
            // The names are collected in full before anything is deleted, so no folder is changed
            // while it is being read.
            std::unique_ptr<Directory> listing(LoadDir(folder));
            int count = listing ? listing->CountFiles() : 0;
            for (int i = 0; i < count; ++i)
            {
                std::string child = Join(folder, listing->GetFile(i));
                struct stat st;
                // An entry that vanished since the listing is no failure.
                if (::lstat(child.c_str(), &st) != 0) continue;
                // A link is removed as a link: its target, folder or not, is not ours to delete.
                if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
                {
                    if (::unlink(child.c_str()) != 0) return false;
                }
                else if (S_ISDIR(st.st_mode))
                {
                    if (!DeleteDir(child, true)) return false;
                }
            }
        }
        // Entries of other kinds, such as sockets, were left in place and make this fail.
        return ::rmdir(folder.c_str()) == 0;
    }

    // Makes one level only and ignores the flag; FileSystem::CreateDir builds a chain by calling
    // it once a level. A folder that already exists gives false.
    bool FileFactory::CreateDir(const std::string& path, bool)
    {
        if (Sandboxed()) return false;
        return ::mkdir(FindCase(FileSystem::FixPath(path)).c_str(), 0777) == 0;
    }

    int FileFactory::GetFileSize(const std::string& path)
    {
        struct stat st;
        if (!Stat(FileSystem::FixPath(path), st)) return -1;
        // Larger files report INT_MAX instead of wrapping to a wrong size.
        if (st.st_size > INT_MAX) return INT_MAX;
        return int(st.st_size);
    }

    int FileFactory::GetFileType(const std::string& path)
    {
        struct stat st;
        if (path.empty() || !Stat(path, st)) return 0;
        if (S_ISDIR(st.st_mode)) return 2;
        if (S_ISREG(st.st_mode)) return 1;
        return 0;
    }

    int FileFactory::GetFileTime(const std::string& path)
    {
        struct stat st;
        if (!Stat(FileSystem::FixPath(path), st)) return -1;
        return int(uint32_t(uint64_t(st.st_mtime)));
    }

    int FileFactory::GetFileMode(const std::string& path)
    {
        struct stat st;
        if (!Stat(FileSystem::FixPath(path), st)) return -1;
        return int(st.st_mode);
    }

    bool FileFactory::SetFileMode(const std::string& path, int mode)
    {
        if (Sandboxed()) return false;
        // The mask drops the file type bits that GetFileMode includes: 0100644 becomes 0644.
        return ::chmod(FindCase(FileSystem::FixPath(path)).c_str(), mode_t(mode) & 07777) == 0;
    }

    // Null means the folder could not be opened; an empty folder gives a listing with no names.
    // The order is that of readdir, unsorted.
    Directory* FileFactory::LoadDir(const std::string& path)
    {
        std::string folder = FileSystem::FixPath(path) + "/";
        DirHandle dir(::opendir(FindCase(folder).c_str()));
        if (!dir) return nullptr;
        Directory* listing = new Directory();
        while (dirent* entry = ::readdir(dir.get()))
        {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            listing->files.push_back(name);
        }
        return listing;
    }
}
