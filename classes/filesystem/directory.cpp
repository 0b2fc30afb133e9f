/*
 * Gives bounds-checked access to a listing's names; index -1 or CountFiles() yields an empty
 * string.
 */
#include "filesystem/directory.h"

namespace Orvane
{
    int Directory::CountFiles() const { return static_cast<int>(files.size()); }

    std::string Directory::GetFile(int index) const
    {
        if (index < 0 || index >= CountFiles()) return std::string();
        return files[static_cast<size_t>(index)];
    }
}
