#pragma once

// A test of the Steam layer over the scripted client, in a scratch folder of
// its own, on a clock that moves only while the layer waits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/system.h"
#include "core/time.h"
#include "filesystem/filesystem.h"
#include "steam/steamworks.h"
#include "support/scriptfolder.h"
#include "fakesteamclient.h"

namespace Orvane
{
    class SteamFixture : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.Enter(testing::TempDir(), "orvane_steam_"));
            Time::SetClock(&clock);
            SteamClient::SetCurrent(&client);
        }

        void TearDown() override
        {
            // The Workshop cache lies in the process's application data, not in
            // the test's folder: the next test (or the next repeat) must not
            // find this one's packages.
            std::error_code ignored;
            std::filesystem::remove_all(FileSystem::GetAppDataPath() + "/Orvane/Workshop", ignored);
            Steamworks::Shutdown();
            Steamworks::workshopitems.clear();
            Steamworks::workshoppaths.clear();
            SteamClient::SetCurrent(nullptr);
            Time::SetClock(nullptr);
            folder.Leave();
        }

        std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }

        static void WriteFile(const std::string& path, const std::string& bytes)
        {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
        }

        static std::string ReadBytes(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

        // The Workshop cache folder the layer reads, made.
        std::string MakeCache()
        {
            const std::string cache = Steamworks::GetWorkshopCachePath();
            std::filesystem::create_directories(cache);
            return cache;
        }

        FakeSteamClient client;
        WaitClock clock;
        ScriptFolder folder;
    };
}
