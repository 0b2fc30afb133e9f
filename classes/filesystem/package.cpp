/*
 * Loads a zip archive into a table of entries that the rest of the program can read, mount or
 * extract to disk. Load builds a Package and has Reload open the archive, walk its directory and
 * index the entries by lower-cased name; Close undoes all of that and also serves the destructor.
 * The archive handle, the entry table, the key list and the root are shared state that is filled
 * and cleared together. Extraction goes from an entry through WriteEntry, which checks the name,
 * reads the data and writes it through FileSystem.
 */
#include "filesystem/package.h"

#include <sys/stat.h>

#include <climits>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "filesystem/packagefactory.h"
#include "filesystem/packagefile.h"

namespace Orvane
{
    namespace
    {
        // Names as long as the format allows; longer ones are cut here.
        constexpr int MaxNameLength = 10240;

        // An entry name that stays inside the folder it is extracted to: relative,
        // "/"-separated, without a drive prefix and without ".." components.
        bool IsSafeEntryName(const std::string& name)
        {
            // An empty name has no file to write to, and a leading slash would make the path
            // absolute.
            if (name.empty() || name[0] == '/') return false;
            if (name.find('\\') != std::string::npos) return false;
            if (name.find('\0') != std::string::npos) return false;
            // Catches drive prefixes such as "C:x", which hold no slash and would pass the tests
            // above.
            if (name.size() >= 2 && name[1] == ':') return false;
            std::string::size_type start = 0;
            // Compares whole components, so "a/../b" is refused while "a..b" passes. The bound
            // includes size() so that the empty component after a trailing slash is a valid,
            // harmless last round.
            while (start <= name.size())
            {
                std::string::size_type end = name.find('/', start);
                if (end == std::string::npos) end = name.size();
                if (name.compare(start, end - start, "..") == 0) return false;
                start = end + 1;
            }
            return true;
        }

        long long FileSizeOf(const std::string& path)
        {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) return 0;
            return (long long)st.st_size;
        }
    }

    Package* Package::Load(const std::string& path, const std::string& password, bool registerpackage)
    {
        Package* package = new Package();
        package->path = FileSystem::RealPath(path);
        package->password = password;
        if (!package->Reload())
        {
            package->Release();
            return nullptr;
        }
        if (registerpackage) PackageFactory::AddPackage(package);
        return package;
    }

    Package::Package() = default;

    Package::~Package() { Close(); }

    bool Package::Reload()
    {
        // Close clears the mounted flag, so the mount state is saved first. It is used again only
        // after a full load; a failed reload leaves the package unmounted and without entries.
        bool remount = mounted;
        std::string folder = mountfolder;
        Close();

        archive = unzOpen64(path.c_str());
        if (archive == nullptr)
        {
            System::Print("Error: Failed to load package \"" + path + "\"");
            return false;
        }
        archivesize = FileSizeOf(path);
        root = new PackageFile(this, PackageFile::Folder, "", 0);
        entries[""] = root;

        std::string name(MaxNameLength, '\0');
        unz_global_info64 global;
        // If the count cannot be read, assume one entry so that the walk is still tried. A count
        // of zero goes straight to the end-of-list state, which makes an empty archive load
        // successfully with just the root.
        if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) global.number_entry = 1;
        int walk = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(archive);
        for (; walk == UNZ_OK; walk = unzGoToNextFile(archive))
        {
            unz_file_info64 info;
            // The result goes into walk so that a failure here ends in the same damaged-archive
            // branch as a failed step to the next entry.
            walk = unzGetCurrentFileInfo64(archive, &info, &name[0], MaxNameLength, nullptr, 0, nullptr, 0);
            if (walk != UNZ_OK) break;
            // The buffer is reused between entries, so the length comes from the entry and not
            // from the buffer. It is capped because size_filename reports the full stored length:
            // a 12000-byte name yields 10240 bytes.
            std::string stored = name.substr(0, std::min<uLong>(info.size_filename, MaxNameLength));
            // A nameless entry would take the root's place.
            if (stored.empty()) continue;
            // Sizes are kept as int, so a 3 GiB entry is recorded as 2147483647 instead of
            // wrapping to a negative number.
            int size = info.uncompressed_size > uint64_t(INT_MAX) ? INT_MAX : int(info.uncompressed_size);
            PackageFile* file = new PackageFile(this, PackageFile::File, stored, size);
            unz64_file_pos where;
            if (unzGetFilePos64(archive, &where) == UNZ_OK) file->SetLocation(where);
            // Names differing only in case share a slot: after "A.txt", a later "a.txt" deletes
            // the first object and takes its place. A new slot starts as null, which delete
            // ignores.
            PackageFile*& slot = entries[String::Lower(stored)];
            delete slot;
            slot = file;
        }
        // A directory that breaks off before its last entry belongs to a damaged
        // or cut archive.
        if (walk != UNZ_END_OF_LIST_OF_FILE)
        {
            Close();
            System::Print("Error: Failed to load package \"" + path + "\"");
            return false;
        }
        keys.reserve(entries.size());
        for (const auto& entry : entries) keys.push_back(entry.first);
        if (remount) PackageFactory::AddPackage(this, folder);
        return true;
    }

    bool Package::Close()
    {
        if (mounted) PackageFile::Unmount(this);
        mounted = false;
        if (archive != nullptr) unzClose(archive);
        archive = nullptr;
        // The table owns the entries, the root included, so the root pointer is only reset below
        // and not deleted again.
        for (auto& entry : entries) delete entry.second;
        entries.clear();
        keys.clear();
        root = nullptr;
        return true;
    }

    // The root counts too: an archive with three distinct names gives 4. Indices for GetFile run
    // over the same set, and one of them returns the root's empty key.
    int Package::CountFiles() { return int(entries.size()); }

    std::string Package::GetFile(int index)
    {
        if (index < 0 || index >= int(keys.size())) return "";
        return keys[index];
    }

    PackageFile* Package::FindEntry(const std::string& key) const
    {
        auto it = entries.find(key);
        return it == entries.end() ? nullptr : it->second;
    }

    Package::WriteResult Package::WriteEntry(PackageFile* file, const std::string& target, bool skipnewer)
    {
        if (!IsSafeEntryName(file->GetName()))
        {
            System::Print("Error: Unsafe package file name \"" + file->GetName() + "\"");
            return WriteResult::Failed;
        }
        // Reading comes before the target is touched, so an unreadable entry leaves an existing
        // file as it was.
        BankStream* data = file->Read();
        if (data == nullptr)
        {
            System::Print("Error: Failed to read package file \"" + file->GetName() + "\"");
            return WriteResult::Failed;
        }
        // Only a strictly newer target is kept; equal times lead to a rewrite. The comparison uses
        // the time of the package file, not one stored for the entry.
        if (skipnewer && FileSystem::GetFileTime(target) > FileSystem::GetFileTime(path))
        {
            data->Release();
            return WriteResult::Skipped;
        }
        std::string folder = FileSystem::ExtractDir(target);
        if (!folder.empty() && FileSystem::GetFileType(folder) != 2) FileSystem::CreateDir(folder, true);
        Stream* out = FileSystem::WriteFile(target);
        if (out == nullptr)
        {
            System::Print("Error: Failed to write file \"" + target + "\"");
            data->Release();
            return WriteResult::Failed;
        }
        Bank* bank = data->GetBank();
        if (bank->GetSize() > 0) out->Write(bank->GetBuffer(), bank->GetSize());
        out->Release();
        data->Release();
        return WriteResult::Written;
    }

    bool Package::Extract(const std::string& folder, bool skipnewer)
    {
        std::string base = FileSystem::RealPath(folder);
        for (const std::string& key : keys)
        {
            PackageFile* file = entries[key];
            // Zero-sized entries are passed over, so empty files and folder records create nothing
            // on disk.
            if (file == root || file->GetSize() == 0) continue;
            // A skipped file does not stop the run. A failed one does, and the files written
            // before it stay in place.
            if (WriteEntry(file, base + "/" + file->GetName(), skipnewer) == WriteResult::Failed) return false;
        }
        return true;
    }

    bool Package::ExtractFile(const std::string& name, const std::string& folder, bool skipnewer, bool flatten)
    {
        std::string base = FileSystem::RealPath(folder);
        PackageFile* file = FindEntry(name);
        if (file == nullptr || file == root || file->GetSize() == 0) return true;
        // Flattening shortens only the target path; WriteEntry still checks the full stored name,
        // so "../a.txt" is refused either way.
        std::string target = base + "/" + (flatten ? FileSystem::StripDir(file->GetName()) : file->GetName());
        return WriteEntry(file, target, skipnewer) == WriteResult::Written;
    }
}
