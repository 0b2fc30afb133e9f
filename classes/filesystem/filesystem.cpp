/*
 * Cleans and resolves paths and passes file requests to a list of factories, the local disk first
 * and the mounted packages second. The first factory to succeed answers, so a file on disk hides
 * one with the same path in a package. Requests refuse paths holding a zero byte. In sandbox mode
 * changes are refused outright, while reads, queries and listings reach the disk only inside the
 * sandbox folders. CreateDir and CopyDir are built from the simpler calls and walk their paths or
 * trees themselves.
 */
#include "filesystem/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/directory.h"
#include "filesystem/filefactory.h"
#include "filesystem/package.h"
#include "filesystem/packagefactory.h"
#include "filesystem/sandboxfolders.h"
#include "filesystem/workshopcache.h"

namespace Orvane
{
    namespace
    {
        // A constant initial value is in place before any constructor runs, so InitFactories can
        // be called from static initialization.
        bool factoriescreated = false;

        // Lives for the whole process, as the factories do: nothing may tear it
        // down while exit handlers can still reach files.
        std::vector<FileFactory*>& Factories()
        {
            static std::vector<FileFactory*>* factories = new std::vector<FileFactory*>();
            return *factories;
        }

        // Asks each factory in turn; the first answer that counts as a success wins.
        template <typename Result, typename Call, typename Success>
        Result FirstFactory(Call call, Success success, Result failure)
        {
            // A global object elsewhere may ask for a file before the registrar below has run, so
            // the list is filled on demand.
            FileSystem::InitFactories();
            for (FileFactory* factory : Factories())
            {
                Result result = call(factory);
                // Later factories are not asked after a success. For a change such as a write or
                // delete this means that at most one factory carries it out.
                if (success(result)) return result;
            }
            return failure;
        }

        // Both 0 and -1 count as no answer and pass the question on. In the end an empty file and
        // one that does not exist both have size 0; GetFileType tells them apart.
        int FirstPositive(const std::function<int(FileFactory*)>& call)
        {
            return FirstFactory<int>(call, [](int value) { return value > 0; }, 0);
        }

        bool Sandboxed() { return System::GetSandboxMode(); }

        // The disk reads a name up to its first zero byte: a path holding one
        // names one file to whoever checked its text and another to the disk.
        bool HoldsZero(const std::string& path)
        {
            if (path.find('\0') == std::string::npos) return false;
            std::string shown;
            // The byte is shown as the two characters \0, so the message is not cut short where
            // the path would be.
            for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            System::Print("Error: Path \"" + shown + "\" was refused: paths cannot hold zero bytes.");
            return true;
        }

        // Stops at the first bad path, so only one error is printed.
        bool EitherHoldsZero(const std::string& first, const std::string& second)
        {
            return HoldsZero(first) || HoldsZero(second);
        }

        // In sandbox mode the disk answers only inside the sandbox folders;
        // the mounted packages are the game's own and always answer.
        bool MayAsk(FileFactory* factory, const std::string& real)
        {
            // The factory's type decides, so packages skip the folder check. The path passed in
            // must already be resolved, since it is compared with the sandbox folders.
            if (!Sandboxed() || dynamic_cast<PackageFactory*>(factory) != nullptr) return true;
            return SandboxFolders::Contains(real);
        }

        // A positive answer of the first factory about the real path; 0 when
        // the path cannot be resolved or no factory knows it.
        int AskFactories(const std::string& path, int (FileFactory::*query)(const std::string&))
        {
            if (HoldsZero(path)) return 0;
            // Factories receive the resolved absolute path, so neither the working folder nor a
            // ".." is left for them to interpret.
            const std::string real = FileSystem::RealPath(path);
            if (real.empty()) return 0;
            // Calling through the member pointer still dispatches virtually, so a package factory
            // answers with its own override.
            return FirstPositive([&](FileFactory* factory) { return MayAsk(factory, real) ? (factory->*query)(real) : 0; });
        }

        bool FirstTrue(const std::function<bool(FileFactory*)>& call)
        {
            return FirstFactory<bool>(call, [](bool value) { return value; }, false);
        }

        // T must be named at the call, as in FirstNonNull<Stream>, because it cannot be deduced
        // from a lambda.
        template <typename T>
        T* FirstNonNull(const std::function<T*(FileFactory*)>& call)
        {
            return FirstFactory<T*>(call, [](T* value) { return value != nullptr; }, nullptr);
        }

        // The components between "/" separators, empty ones skipped.
        std::vector<std::string> Components(const std::string& path)
        {
            std::vector<std::string> pieces;
            size_t start = 0;
            // An end at the path's size sets start one past it, which ends the loop. "/a//b/"
            // gives "a" and "b".
            while (start <= path.size())
            {
                size_t end = path.find('/', start);
                if (end == std::string::npos) end = path.size();
                if (end > start) pieces.push_back(path.substr(start, end - start));
                start = end + 1;
            }
            return pieces;
        }

        // An absolute path with no empty, "." or ".." component and no
        // trailing separator: what resolving it would give back unchanged.
        bool IsResolved(const std::string& path)
        {
            if (path.empty() || path[0] != '/') return false;
            if (path.size() == 1) return true;
            size_t start = 1;
            while (true)
            {
                size_t end = path.find('/', start);
                if (end == std::string::npos) end = path.size();
                const size_t length = end - start;
                // Catches a doubled separator and a trailing one: in "/a/" the last component
                // starts at the end of the text and has length 0.
                if (length == 0) return false;
                // Only whole components count, so "/a/.hidden" passes while "/a/.." does not. The
                // second character is read only when the length is 2.
                if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) return false;
                if (end == path.size()) return true;
                start = end + 1;
            }
        }

        std::string JoinAbsolute(const std::vector<std::string>& pieces)
        {
            // No components means the root; otherwise each gets a "/" before it, so "a" and "b"
            // become "/a/b".
            if (pieces.empty()) return "/";
            std::string result;
            for (const std::string& piece : pieces) result += "/" + piece;
            return result;
        }

        // A folder name handed back by a listing must stay a single component.
        bool IsPlainName(const std::string& name)
        {
            return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
        }

        // Inode numbers repeat between devices, so both values are needed to tell files apart.
        struct FileId
        {
            dev_t device = 0;
            ino_t inode = 0;
            // Gives std::set its order. Two ids are equal when neither is less than the other,
            // which is how CopyFile compares them.
            bool operator<(const FileId& other) const
            {
                return device != other.device ? device < other.device : inode < other.inode;
            }
        };

        // Follows links, so a link to a folder has the folder's own id; the loop check in CopyTree
        // depends on that. On failure the id is left unchanged.
        bool GetFileId(const std::string& path, FileId& id)
        {
            struct stat status {};
            if (stat(path.c_str(), &status) != 0) return false;
            id.device = status.st_dev;
            id.inode = status.st_ino;
            return true;
        }

        // Folders written by one CopyDir call, and the source folders being walked:
        // a source met again (a symbolic-link loop) or a source that is one of our
        // own targets (copying a folder into itself) is not descended into.
        struct CopyGuard
        {
            std::set<FileId> targets;
            std::set<FileId> walking;
        };

        // Copies one folder level and calls itself for each subfolder. An existing target folder
        // is merged into. The first failure ends the walk and leaves what was already copied.
        bool CopyTree(const std::string& from, const std::string& to, CopyGuard& guard)
        {
            FileId source, target;
            bool hassource = GetFileId(from, source);
            // A folder skipped here counts as success, so a link loop does not fail the whole
            // copy.
            if (hassource && (guard.walking.count(source) || guard.targets.count(source))) return true;

            if (FileSystem::GetFileType(to) != 2 && !FileSystem::CreateDir(to, true)) return false;
            std::unique_ptr<Directory> listing(FileSystem::LoadDir(from));
            if (!listing) return false;
            // The id can be taken only now, since the target may just have been created. Recording
            // it before the children are visited stops the walk when one of them leads back into
            // the target.
            if (GetFileId(to, target)) guard.targets.insert(target);
            if (hassource) guard.walking.insert(source);

            bool ok = true;
            for (int i = 0; ok && i < listing->CountFiles(); ++i)
            {
                std::string name = listing->GetFile(i);
                if (!IsPlainName(name)) continue;
                std::string src = from + "/" + name;
                std::string dst = to + "/" + name;
                int type = FileSystem::GetFileType(src);
                // Entries that are neither file nor folder, such as a link without a target, are
                // passed over without failing.
                if (type == 1) ok = FileSystem::CopyFile(src, dst);
                else if (type == 2) ok = CopyTree(src, dst, guard);
            }
            // The set holds only the folders between the top and this one. Removing the id on the
            // way out lets two links to the same folder, side by side, both be copied.
            if (hassource) guard.walking.erase(source);
            return ok;
        }

        std::string EnvironmentFolder(const char* variable)
        {
            const char* value = std::getenv(variable);
            // A variable set to nothing counts as unset.
            if (value == nullptr || value[0] == '\0') return std::string();
            return value;
        }

        // Empty when HOME is unset. A HOME ending in "/" causes no doubled separator, because
        // FixPath collapses it.
        std::string HomeFolder(const char* below)
        {
            std::string home = EnvironmentFolder("HOME");
            if (home.empty()) return std::string();
            return FileSystem::FixPath(home + "/" + below);
        }

        // Made so that the two factories exist before main runs.
        struct FileFactoryRegistrar
        {
            FileFactoryRegistrar() { FileSystem::InitFactories(); }
        };
        FileFactoryRegistrar* registrar = new FileFactoryRegistrar();
    }

    // ---- Paths -------------------------------------------------------------

    std::string FileSystem::FixPath(const std::string& path)
    {
        // Works on the text alone: backslashes become "/", runs of separators become one and a
        // trailing one is dropped, so "a\\b//c/" gives "a/b/c". "." and ".." are kept for
        // RealPath.
        std::string result;
        result.reserve(path.size());
        for (char c : path)
        {
            if (c == '\\') c = '/';
            if (c == '/' && !result.empty() && result.back() == '/') continue;
            result += c;
        }
        // Runs are already collapsed, so one removal is enough. The size check keeps the root "/"
        // from becoming empty.
        if (result.size() > 1 && result.back() == '/') result.pop_back();
        return result;
    }

    // Makes a path absolute and removes "." and ".." by text alone: the path need not exist and
    // links are not followed. From the folder "/game", "maps/../a.txt" gives "/game/a.txt", and an
    // empty path gives the folder itself. An empty result means failure, so callers test for it.
    std::string FileSystem::RealPath(const std::string& path)
    {
        std::string fixed = FixPath(path);
        if (fixed.empty() || fixed[0] != '/')
        {
            std::string current = GetDir();
            if (current.empty()) return std::string();
            // With the root as working folder this begins with "//"; IsResolved rejects that and
            // Components drops the empty piece.
            fixed = current + "/" + fixed;
        }
        // Most paths asked for are already in their resolved form (asset keys
        // are resolved on every load): they go back as they are, without
        // splitting and joining them again.
        if (IsResolved(fixed)) return fixed;
        std::vector<std::string> result;
        for (const std::string& piece : Components(fixed))
        {
            if (piece == ".") continue;
            if (piece != "..")
            {
                result.push_back(piece);
                continue;
            }
            // Climbing above the root resolves to nothing rather than to the root.
            if (result.empty()) return std::string();
            result.pop_back();
        }
        return JoinAbsolute(result);
    }

    // Returns the path spelled as the listings spell it, keeping a relative path relative. With
    // "maps/start.map" present, "Maps/START.map" comes back in lower case. Unlike
    // FileFactory::FindCase, it returns an empty string when any component has no match.
    std::string FileSystem::CasedPath(const std::string& path)
    {
        if (path.empty()) return std::string();
        std::string fixed = FixPath(path);
        std::string result = fixed[0] == '/' ? "/" : "";
        for (const std::string& piece : Components(fixed))
        {
            std::string match;
            if (piece == "." || piece == "..")
                match = piece;
            else
            {
                // Each level is listed from the part matched so far; the first component of a
                // relative path is looked up in the working folder.
                std::unique_ptr<Directory> listing(LoadDir(result.empty() ? GetDir() : RealPath(result)));
                if (!listing) return std::string();
                // Names that differ only in case can sit side by side here: the
                // exact one wins, then the first that matches ignoring case.
                std::string lower = String::Lower(piece);
                for (int i = 0; i < listing->CountFiles(); ++i)
                {
                    std::string name = listing->GetFile(i);
                    if (name == piece)
                    {
                        match = name;
                        break;
                    }
                    if (match.empty() && String::Lower(name) == lower) match = name;
                }
                if (match.empty()) return std::string();
            }
            // The check keeps a path that starts at the root from getting a second "/".
            if (!result.empty() && result.back() != '/') result += "/";
            result += match;
        }
        return result;
    }

    // The path is cleaned first, so a trailing separator does not count: "a/b/" gives "a", as
    // "a/b" does. A bare name has no folder and gives an empty string.
    std::string FileSystem::ExtractDir(const std::string& path)
    {
        std::string fixed = FixPath(path);
        size_t slash = fixed.rfind('/');
        if (slash == std::string::npos) return std::string();
        // The folder of "/x" is the root itself.
        if (slash == 0) return fixed.size() > 1 ? "/" : std::string();
        return fixed.substr(0, slash);
    }

    std::string FileSystem::ExtractExt(const std::string& path)
    {
        size_t dot = path.rfind('.');
        if (dot == std::string::npos) return std::string();
        // The dot is left out, and only the last part counts: "a.tar.gz" gives "gz".
        return path.substr(dot + 1);
    }

    // A trailing separator is kept as a boundary here, so "maps/" gives an empty name.
    std::string FileSystem::StripDir(const std::string& path)
    {
        std::string converted = path;
        for (char& c : converted)
            if (c == '\\') c = '/';
        size_t slash = converted.rfind('/');
        if (slash == std::string::npos) return converted;
        return converted.substr(slash + 1);
    }

    std::string FileSystem::StripExt(const std::string& path)
    {
        size_t dot = path.rfind('.');
        if (dot == std::string::npos) return path;
        size_t slash = path.rfind('/');
        size_t backslash = path.rfind('\\');
        // A dot before the last separator belongs to a folder: "v1.2/readme" comes back whole,
        // while "v1.2/readme.txt" loses ".txt". Both separators are tested because the path is not
        // converted here.
        if (slash != std::string::npos && slash > dot) return path;
        if (backslash != std::string::npos && backslash > dot) return path;
        return path.substr(0, dot);
    }

    // "maps/start.map" gives "start".
    std::string FileSystem::StripAll(const std::string& path) { return StripExt(StripDir(path)); }

    // ---- Folders and special places -----------------------------------------

    std::string FileSystem::GetDir()
    {
        // With a null buffer getcwd allocates the text itself, and that memory has to go back
        // through free.
        std::unique_ptr<char, void (*)(void*)> current(getcwd(nullptr, 0), std::free);
        if (!current)
        {
            System::Print("Warning: Failed to get current directory.  Check directory permissions.");
            return std::string();
        }
        return FixPath(current.get());
    }

    bool FileSystem::SetDir(const std::string& path)
    {
        if (HoldsZero(path)) return false;
        std::string fixed = FixPath(path);
        if (fixed.empty()) return false;
        if (!Sandboxed()) return chdir(fixed.c_str()) == 0;
        // The checked place is entered, not the spelling: the system would
        // climb out of a linked folder on "..".
        std::string resolved = SandboxFolders::Resolve(fixed);
        if (resolved.empty() || !SandboxFolders::Contains(resolved))
        {
            System::Print("Error: Sandbox mode refuses to enter folder \"" + fixed + "\".");
            return false;
        }
        return chdir(resolved.c_str()) == 0;
    }

    std::string FileSystem::GetAppDataPath()
    {
        std::string folder = FixPath(EnvironmentFolder("XDG_DATA_HOME"));
        // A relative XDG folder is invalid and ignored, as the XDG rules say.
        if (folder.empty() || folder[0] != '/') folder = HomeFolder(".local/share");
        if (folder.empty() || folder[0] != '/') return std::string();
        // Made with the system call directly: the settings and the log live
        // here, and they are written even in sandbox mode.
        std::string built;
        for (const std::string& piece : Components(folder))
        {
            built += "/" + piece;
            // Levels that already exist report EEXIST and are passed over; any other error means
            // the folder cannot be made.
            if (mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return std::string();
        }
        struct stat status {};
        // EEXIST is also reported when a plain file has the name, so the finished path is checked
        // to be a folder before it is returned.
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
        return folder;
    }

    // Only names the place: the folder is neither created nor checked to exist.
    std::string FileSystem::GetDocumentsPath()
    {
        std::string folder = FixPath(EnvironmentFolder("XDG_DOCUMENTS_DIR"));
        if (!folder.empty()) return folder;
        return HomeFolder("Documents");
    }

    // ---- Queries --------------------------------------------------------------

    int FileSystem::GetFileType(const std::string& path, uint64_t workshopid)
    {
        if (HoldsZero(path)) return 0;
        // With an id, only the workshop cache is asked. The folder part and letter case of the
        // path are ignored, and the answer is 1 or 0.
        if (workshopid != 0)
        {
            if (!WorkshopCache::GetInitialized()) return 0;
            const std::string id = String::ULongToString(workshopid);
            const std::string wanted = String::Lower(StripDir(path));
            std::vector<std::string> names;
            if (wanted.empty() || !WorkshopCache::List(names)) return 0;
            for (const std::string& name : names)
            {
                std::vector<std::string> pieces = String::Split(name, "_");
                // The id is the second piece between underscores: for id 42, "item_42_1" qualifies
                // and "item_7_42" does not.
                if (pieces.size() < 2 || pieces[1] != id) continue;
                if (WorkshopCache::Holds(name, wanted)) return 1;
            }
            return 0;
        }
        return AskFactories(path, &FileFactory::GetFileType);
    }

    int FileSystem::GetFileSize(const std::string& path) { return AskFactories(path, &FileFactory::GetFileSize); }

    int FileSystem::GetFileTime(const std::string& path) { return AskFactories(path, &FileFactory::GetFileTime); }

    int FileSystem::GetFileMode(const std::string& path) { return AskFactories(path, &FileFactory::GetFileMode); }

    // ---- Listing ----------------------------------------------------------------

    Directory* FileSystem::LoadDir(const std::string& path)
    {
        // The first factory that has the folder supplies the whole listing, so a folder present on
        // disk and in a package shows only the disk's names.
        if (HoldsZero(path)) return nullptr;
        std::string real = RealPath(path);
        if (real.empty()) return nullptr;
        return FirstNonNull<Directory>([&](FileFactory* factory) { return MayAsk(factory, real) ? factory->LoadDir(real) : nullptr; });
    }

    // Names are added after those already in the vector, which stays unchanged on failure.
    bool FileSystem::LoadDir(const std::string& path, std::vector<std::string>& names)
    {
        std::unique_ptr<Directory> listing(LoadDir(path));
        if (!listing) return false;
        for (int i = 0; i < listing->CountFiles(); ++i) names.push_back(listing->GetFile(i));
        return true;
    }

    // ---- Streams ---------------------------------------------------------------

    Stream* FileSystem::ReadFile(const std::string& path)
    {
        if (HoldsZero(path)) return nullptr;
        if (path.empty()) return nullptr;
        std::string real = RealPath(path);
        if (real.empty()) return nullptr;
        // The refusal is reported only when no package supplied the file either, since a path
        // closed on disk may still be served from one.
        bool refused = false;
        Stream* stream = FirstNonNull<Stream>([&](FileFactory* factory) -> Stream* {
            if (MayAsk(factory, real)) return factory->ReadFile(real);
            refused = true;
            return nullptr;
        });
        if (stream == nullptr && refused) System::Print("Error: Sandbox mode refuses to read file \"" + real + "\".");
        return stream;
    }

    Stream* FileSystem::ReadFileEx(const std::string& path, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        return ReadFile(path);
    }

    Stream* FileSystem::WriteFile(const std::string& path)
    {
        if (HoldsZero(path)) return nullptr;
        if (Sandboxed()) return nullptr;
        std::string real = RealPath(path);
        if (real.empty()) return nullptr;
        // No MayAsk here: sandbox mode has already been turned away above.
        return FirstNonNull<Stream>([&](FileFactory* factory) { return factory->WriteFile(real); });
    }

    Stream* FileSystem::OpenFile(const std::string& path)
    {
        if (HoldsZero(path)) return nullptr;
        if (Sandboxed()) return nullptr;
        return FirstNonNull<Stream>([&](FileFactory* factory) { return factory->OpenFile(path); });
    }

    // Reads up to 65536 bytes at a time, so 150000 bytes arrive in at least three reads. Zero
    // bytes are kept because the count is given to append. An unreadable file and an empty one
    // both give an empty string.
    std::string FileSystem::LoadString(const std::string& path)
    {
        Stream* stream = ReadFile(path);
        if (stream == nullptr) return std::string();
        std::string text;
        char buffer[65536];
        for (;;)
        {
            int count = stream->Read(buffer, static_cast<int>(sizeof(buffer)));
            if (count <= 0) break;
            text.append(buffer, static_cast<size_t>(count));
        }
        stream->Release();
        return text;
    }

    // ---- Managing files and folders ------------------------------------------

    bool FileSystem::CreateFile(const std::string& path)
    {
        if (HoldsZero(path)) return false;
        if (Sandboxed()) return false;
        std::string real = RealPath(path);
        if (real.empty()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->CreateFile(real); });
    }

    bool FileSystem::DeleteFile(const std::string& path)
    {
        if (HoldsZero(path)) return false;
        if (Sandboxed()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->DeleteFile(path); });
    }

    bool FileSystem::RenameFile(const std::string& from, const std::string& to)
    {
        if (EitherHoldsZero(from, to)) return false;
        if (Sandboxed()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->RenameFile(from, to); });
    }

    bool FileSystem::CopyFile(const std::string& from, const std::string& to)
    {
        if (EitherHoldsZero(from, to)) return false;
        if (Sandboxed()) return false;
        // Opening the target truncates it, so copying a file onto itself would
        // empty it.
        // The disk matches names ignoring case, so compare what it would open.
        FileId source, target;
        // A target that does not exist yet has no id and cannot clash. Links are followed, so
        // copying onto a link to the source is caught as well.
        if (GetFileId(FileFactory::FindCase(FixPath(from)), source) &&
            GetFileId(FileFactory::FindCase(FixPath(to)), target) && !(source < target) && !(target < source))
        {
            System::Print("Error: Cannot copy file \"" + FixPath(from) + "\" onto itself.");
            return false;
        }
        return FirstTrue([&](FileFactory* factory) { return factory->CopyFile(from, to); });
    }

    // Without recursive, a folder that already exists gives false; with it, an existing folder is
    // a success.
    bool FileSystem::CreateDir(const std::string& path, bool recursive)
    {
        if (HoldsZero(path)) return false;
        if (Sandboxed()) return false;
        std::string real = RealPath(path);
        if (real.empty()) return false;
        if (!recursive) return FirstTrue([&](FileFactory* factory) { return factory->CreateDir(real, false); });
        std::vector<std::string> pieces = Components(real);
        // The root has no components to create, so it only has to be there.
        if (pieces.empty()) return GetFileType(real) == 2;
        std::string built;
        for (const std::string& piece : pieces)
        {
            built += "/" + piece;
            // The result is ignored because levels that already exist fail to be created. The type
            // check below decides instead: "/a/b/c" must find a folder at "/a", "/a/b" and
            // "/a/b/c" in turn.
            FirstTrue([&](FileFactory* factory) { return factory->CreateDir(built, false); });
            if (GetFileType(built) != 2) return false;
        }
        return true;
    }

    bool FileSystem::DeleteDir(const std::string& path, bool recursive)
    {
        if (HoldsZero(path)) return false;
        if (Sandboxed()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->DeleteDir(path, recursive); });
    }

    bool FileSystem::RenameDir(const std::string& from, const std::string& to)
    {
        if (EitherHoldsZero(from, to)) return false;
        if (Sandboxed()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->RenameDir(from, to); });
    }

    bool FileSystem::CopyDir(const std::string& from, const std::string& to)
    {
        if (EitherHoldsZero(from, to)) return false;
        if (Sandboxed()) return false;
        std::string source = FixPath(from);
        std::string target = FixPath(to);
        // A target inside the source would be listed and copied into itself
        // without end.
        std::string realsource = RealPath(source);
        std::string realtarget = RealPath(target);
        if (realsource.empty() || realtarget.empty()) return false;
        // The added "/" limits the match to whole names: "/data/ab" is not inside "/data/a". The
        // root is tested apart, because "/" with a separator added is "//", which no resolved path
        // starts with.
        if (realtarget == realsource || realtarget.compare(0, realsource.size() + 1, realsource + "/") == 0 ||
            realsource == "/")
        {
            System::Print("Error: Cannot copy folder \"" + source + "\" into itself.");
            return false;
        }
        // The test above compares only text; the guard catches a target that is reached through
        // links during the walk.
        CopyGuard guard;
        return CopyTree(source, target, guard);
    }

    bool FileSystem::SetFileMode(const std::string& path, int mode)
    {
        if (HoldsZero(path)) return false;
        if (Sandboxed()) return false;
        return FirstTrue([&](FileFactory* factory) { return factory->SetFileMode(path, mode); });
    }

    // ---- Factories -------------------------------------------------------------

    void FileSystem::InitFactories()
    {
        if (factoriescreated) return;
        // Set before the factories are made, so a constructor that gets back here returns at once
        // instead of filling the list twice.
        factoriescreated = true;
        // The order decides who is asked first: disk, then packages.
        Factories().push_back(new FileFactory());
        Factories().push_back(new PackageFactory());
    }

    const std::vector<FileFactory*>& FileSystem::GetFactories()
    {
        // Fills the list first, so callers get both factories even during static initialization.
        InitFactories();
        return Factories();
    }
}
