/*
 * Calls the Steam operations with no client running and checks the neutral answer of each: false,
 * zero, null or an empty string. It uses no Steam fixture, so no fake client is installed. A
 * scratch folder holds an installed add-on, which must survive the calls. Output is captured
 * across the whole run, so the errors can be checked together at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "steam/htmlrenderer.h"
#include "steam/leaderboard.h"
#include "steam/steamworks.h"
#include "support/scriptfolder.h"

using namespace Orvane;

// The product's client: Steam is not running, nothing starts, every operation
// gives its not-running answer and touches no file.
TEST(NotRunningTest, EveryOperationAnswersNotRunning)
{
    ScriptFolder folder;
    // This is the only fatal check. The others use EXPECT, so one wrong answer does not hide the
    // rest and Leave is still reached.
    ASSERT_TRUE(folder.Enter(testing::TempDir(), "orvane_nosteam_"));
    // The folder must exist first, since an ofstream does not create directories. Each temporary
    // stream closes at the end of its statement, so both files are complete before Steamworks is
    // called.
    std::filesystem::create_directories(folder.Path() + "/AddOns/Kept");
    // The list names kept.txt as installed, which gives an add-on update something it could
    // delete.
    std::ofstream(folder.Path() + "/AddOns/Kept/workshop.dat") << "installedfiles {\nkept.txt\n}\n";
    std::ofstream(folder.Path() + "/AddOns/Kept/kept.txt") << "k";

    // Capturing starts before Initialize, because its error message is part of what is checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Steamworks::Initialize());
    EXPECT_FALSE(Steamworks::GetInitialized());
    EXPECT_EQ(Steamworks::GetSteamID(), 0u);
    EXPECT_EQ(Steamworks::GetUserID(), "0");
    EXPECT_EQ(Steamworks::GetUserName("1"), "");
    EXPECT_EQ(Steamworks::GetUserAvatar("0"), nullptr);
    EXPECT_FALSE(Steamworks::SetAchievement("A"));
    EXPECT_FALSE(Steamworks::GetAchievement("A"));
    Steamworks::SetStat("s", 1);
    Steamworks::IncrementAchievementProgress("s");
    EXPECT_FALSE(Steamworks::ButtonDown(1, 1));
    EXPECT_FALSE(Steamworks::AddScreenshot("a.tga", 1, 1));
    EXPECT_EQ(Steamworks::GetLeaderboard(), nullptr);
    EXPECT_EQ(HTMLRenderer::Create("a", 4, 4), nullptr);

    EXPECT_FALSE(Steamworks::WriteCloudFile("a", "b", 1));
    EXPECT_FALSE(Steamworks::CloudFileExists("a"));
    EXPECT_FALSE(Steamworks::DeleteCloudFile("a"));
    EXPECT_EQ(Steamworks::GetCloudFileSize("a"), 0);
    EXPECT_EQ(Steamworks::ReadCloudFile("a"), nullptr);
    EXPECT_EQ(Steamworks::PublishWorkshopItem("c", "t", "d", "p", {}, 0, nullptr, 0, 0), 0u);
    EXPECT_FALSE(Steamworks::UpdateWorkshopItem(0, 1, "", "", "", nullptr));
    EXPECT_EQ(Steamworks::PublishScreenshot("a.png", "t", "d", "", nullptr), 0u);
    EXPECT_EQ(Steamworks::StartPublishedFileUpdate(1, 0), 0u);
    EXPECT_FALSE(Steamworks::SubmitPublishedFileUpdate(1, ""));
    WorkshopItem item;
    EXPECT_FALSE(Steamworks::GetFileInfo(1, item));
    // One vector is shared by all the list queries, so a single emptiness check after the last of
    // them covers them all.
    std::vector<WorkshopItem> items;
    int page = 1;
    EXPECT_FALSE(Steamworks::QueryWorkshopItems(items, 0, 0, 0, &page));
    EXPECT_FALSE(Steamworks::QueryAllWorkshopItems(items, 1));
    EXPECT_NE(Steamworks::ListUserPublishedFiles(0).result, 1);
    EXPECT_FALSE(Steamworks::GetSubscribedWorkshopItems(items));
    EXPECT_FALSE(Steamworks::EnumerateWorkshopItems(items, 0, 0, 10, {}, {}));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(Steamworks::GetWorkshopCachePath(), "");
    // The path is passed as a variable that the call could change. A failed download must leave it
    // as the caller set it.
    std::string path = "kept";
    EXPECT_FALSE(Steamworks::DownloadWorkshopItem(1, false, path, nullptr));
    EXPECT_EQ(path, "kept");
    EXPECT_FALSE(Steamworks::DownloadSubscribedItem(1, nullptr));
    EXPECT_FALSE(Steamworks::SubscribeWorkshopItem(1));
    EXPECT_FALSE(Steamworks::SyncSubscribedItems());
    EXPECT_FALSE(Steamworks::UnsubscribeWorkshopItem(1));
    EXPECT_FALSE(Steamworks::UnsubscribeAllWorkshopItems());
    // Unlike the operations around it, this one answers true: having no add-ons to update does not
    // count as a failure.
    EXPECT_TRUE(Steamworks::UpdateAddons(true));
    EXPECT_EQ(Steamworks::ReadWorkshopPackageFile(1, "a"), nullptr);
    // The bank starts at 3 bytes and must still have 3 afterwards, so a failed receive does not
    // resize the caller's buffer.
    Bank* bank = Bank::Create(3);
    EXPECT_FALSE(Steamworks::ReceivePacket(bank));
    EXPECT_EQ(bank->GetSize(), 3);
    bank->Release();
    uint64_t user = 5;
    EXPECT_FALSE(Steamworks::AcceptPacketSession(user));
    EXPECT_EQ(FileSystem::GetFileType("a.txt", 5), 0);
    // Shutdown has to cope with an Initialize that failed. It runs before the capture ends, so
    // anything it prints is checked as well.
    Steamworks::Shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Failed to initialize Steamworks."), std::string::npos);
    EXPECT_NE(out.find("Error: Failed to initialize HTML renderer.\n"), std::string::npos) << out;
    // The two errors are expected, but no call may add a warning just because Steam is absent.
    EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;

    // Add-ons are left alone when the cache cannot be seen.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/AddOns/Kept/kept.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/AddOns/Kept/workshop.dat"));
    // The folder is left only after the checks above have looked at its files.
    folder.Leave();
}
