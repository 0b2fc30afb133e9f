/*
 * Extracts the installed file names from a package record and tests names against the folder they
 * are relative to. Read returns names as listed, without testing them. StaysInside builds on
 * IsSafeName: the text is checked first, and only then are paths resolved on disk.
 */
#include "steam/workshoprecord.h"

#include "core/stream.h"
#include "core/string.h"
#include "filesystem/filesystem.h"
#include "filesystem/sandboxfolders.h"

namespace Orvane
{
    std::vector<std::string> WorkshopRecord::Read(Stream* stream)
    {
        std::vector<std::string> names;
        if (stream == nullptr) return names;
        bool listing = false;
        while (!stream->IsEOF())
        {
            const std::string line = stream->ReadLine();
            if (line.empty()) continue;
            // The match is exact and comes before the listing test, so a bare "}" ahead of the
            // header also ends the read, with an empty result.
            if (line == "}") break;
            if (!listing)
            {
                listing = line == "installedfiles {";
                continue;
            }
            const std::string name = String::Replace(String::Trim(line), "\"", "");
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }

    bool WorkshopRecord::IsSafeName(const std::string& name)
    {
        if (name.empty() || name[0] == '/') return false;
        // Refuses a colon in second place whatever precedes it, so "C:x" fails as well as "C:/x".
        if (name.size() >= 2 && name[1] == ':') return false;
        for (char c : name)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '\\' || u < 0x20 || u == 0x7F) return false;
        }
        for (const std::string& piece : String::Split(name, "/"))
        {
            if (piece == "." || piece == "..") return false;
        }
        return true;
    }

    bool WorkshopRecord::IsSafeFolderName(const std::string& name)
    {
        return IsSafeName(name) && name.find('/') == std::string::npos;
    }

    bool WorkshopRecord::StaysInside(const std::string& folder, const std::string& name)
    {
        if (!IsSafeName(name)) return false;
        const std::string root = SandboxFolders::Resolve(folder);
        if (root.empty()) return false;
        const std::string target = FileSystem::RealPath(folder + "/" + name);
        const std::string parent = SandboxFolders::Resolve(FileSystem::ExtractDir(target));
        if (parent.empty()) return false;
        // A file directly in the folder has the root itself as parent, hence the equality test.
        return parent == root || SandboxFolders::IsWithin(parent, root);
    }
}
