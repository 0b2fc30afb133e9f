#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    // The names of one folder's entries, in the order they were listed, without
    // "." and "..". Made by a file factory's LoadDir; whoever receives it deletes it.
    class Directory
    {
    public:
        std::vector<std::string> files;

        int CountFiles() const;
        // Empty for an index outside 0 .. CountFiles() - 1.
        std::string GetFile(int index) const;
    };
}
