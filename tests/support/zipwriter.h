/*
 * Writes a list of name and content pairs through minizip into a new archive, in list order,
 * reporting success as a bool.
 */
#pragma once

// Small zip packages for fixtures: each entry a name and its bytes, deflated.

#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

namespace Orvane
{
    inline bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (zip == nullptr) return false;
        for (const auto& entry : entries)
        {
            zip_fileinfo info {};
            if (zipOpenNewFileInZip(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION) != ZIP_OK)
                return zipClose(zip, nullptr), false;
            zipWriteInFileInZip(zip, entry.second.data(), unsigned(entry.second.size()));
            zipCloseFileInZip(zip);
        }
        return zipClose(zip, nullptr) == ZIP_OK;
    }
}
