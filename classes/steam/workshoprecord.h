#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    class Stream;

    // The install record "workshop.dat" of an installed package: whatever
    // comes first, then the line "installedfiles {", one installed file per
    // line (relative to the package folder, optionally quoted and indented),
    // and the line "}".
    class WorkshopRecord
    {
    public:
        // The names the record lists, in order.
        static std::vector<std::string> Read(Stream* stream);

        // A name that stays inside the folder it is relative to: not empty,
        // not absolute, no drive prefix, no backslash, no control character,
        // no "." or ".." component.
        static bool IsSafeName(const std::string& name);
        // A single folder or file name by the same rules, without "/".
        static bool IsSafeFolderName(const std::string& name);
        // True when folder + "/" + name, its links followed up to its last
        // component, still lies inside folder (whose own links are followed
        // too). The last component itself is not followed: deleting a link
        // deletes the link.
        static bool StaysInside(const std::string& folder, const std::string& name);
    };
}
