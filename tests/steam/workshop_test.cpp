/*
 * Follows Workshop items through their life on disk: cache names, install records, package
 * extraction, add-on folders, subscriptions, downloads and reads from a package. Tests put items
 * into the scripted client or zips into the cache folder, call Steamworks, and then look at the
 * files and at the tables workshopitems and workshoppaths. A folder beside the scratch folder
 * holds one known file, and tests that feed in names or links leading there check afterwards that
 * it is unchanged. Steam is already running when a test body begins.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bankstream.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "steam/steamworkscallbackhandler.h"
#include "steam/workshopitem.h"
#include "steam/workshoprecord.h"
#include "steamfixture.h"
#include "support/zipwriter.h"

using namespace Orvane;

namespace
{
    class WorkshopTest : public SteamFixture
    {
    protected:
        // The base class comes first, as it enters the scratch folder and installs the client that
        // Initialize needs. For a scratch folder X the second folder is X/../X_outside.
        void SetUp() override
        {
            SteamFixture::SetUp();
            ASSERT_TRUE(Steamworks::Initialize());
            // Beside the scratch folder: what must never be touched.
            outside = Path("../" + std::filesystem::path(folder.Path()).filename().string() + "_outside");
            std::filesystem::create_directories(outside);
            WriteFile(outside + "/keep.txt", "keep");
        }

        // The outside path runs through the scratch folder and back by "..", so it is removed
        // before the base class leaves that folder. The error code keeps a failed removal from
        // throwing.
        void TearDown() override
        {
            std::error_code ignored;
            std::filesystem::remove_all(outside, ignored);
            SteamFixture::TearDown();
        }

        // Returns the client's own record, so a caller can go on to set further fields, as with
        // updated = 50 below.
        SteamUGCDetails_t& Item(uint64_t id, uint64_t owner, const std::string& title, const std::string& tags)
        {
            SteamUGCDetails_t& details = client.items[id];
            details.publishedfile = id;
            details.owner = owner;
            details.title = title;
            details.tags = tags;
            return details;
        }

        // A record in the format an installer writes, CR LF line ends.
        static std::string Record(const std::vector<std::string>& names)
        {
            // The line before the header is not part of the list, and the reader has to pass over
            // it. With no names the result is still a valid record, of an empty list.
            std::string text = "// installed by the test\r\ninstalledfiles {\r\n";
            for (const std::string& name : names) text += "\t\"" + name + "\"\r\n";
            return text + "}\r\n";
        }

        // The content shows that keep.txt was not rewritten, the count of 1 that nothing was added
        // beside it.
        bool OutsideUntouched() const
        {
            return ReadBytes(outside + "/keep.txt") == "keep" && std::distance(std::filesystem::directory_iterator(outside), {}) == 1;
        }

        std::string outside;
    };
}

TEST_F(WorkshopTest, CacheNames)
{
    struct Case
    {
        uint64_t id;
        uint64_t owner;
        std::string title;
        std::vector<std::string> tags;
        std::string expected;
    };
    // A name is kind, id, owner and title. The kind is "Game" only for a tag spelt just so; "game"
    // or no tag gives "Asset". Characters that file names cannot hold on Windows and control
    // characters are dropped, so "My: Box" becomes "My Box", and a title of "." or ".." becomes
    // empty, since it would name a folder.
    const Case cases[] = {
        {123, 456, "My: Box", {"Asset", "Model"}, "Asset_123_456_My Box.zip"},
        {7, 9, "Big/Level", {"Game"}, "Game_7_9_BigLevel.zip"},
        {123, 456, "\\\"/:*?<>|", {}, "Asset_123_456_.zip"},
        {123, 456, "A_B", {"game"}, "Asset_123_456_A_B.zip"},
        {1, 2, "..", {}, "Asset_1_2_.zip"},
        {1, 2, ".", {}, "Asset_1_2_.zip"},
        {1, 2, "Tab\tNew\nLine", {}, "Asset_1_2_TabNewLine.zip"},
    };
    for (const Case& c : cases)
    {
        WorkshopItem item;
        item.id = c.id;
        item.owner = c.owner;
        item.title = c.title;
        item.tags = c.tags;
        EXPECT_EQ(item.GetCacheName(), c.expected);
    }
}

TEST_F(WorkshopTest, InstallRecordsReadBackWhatWasWritten)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> names;
    };
    // The list starts at a line that is exactly "installedfiles {", without indent, and ends at
    // the next "}"; inside it the same text is an ordinary name. Blank lines are skipped, and
    // quotes keep the spaces within them. A zero byte ends a line too: the last text is 16 + 1 + 5
    // + 1 + 1 = 24 characters and the literal's own terminator, so its length of 25 is given, as
    // the string would otherwise stop at the first zero.
    const Case cases[] = {
        {Record({"Models/crate.mdl", "a b.txt"}), {"Models/crate.mdl", "a b.txt"}},
        {"installedfiles {\nplain.txt\n  \" spaced .txt\"  \n}\nafter.txt\n", {"plain.txt", " spaced .txt"}},
        {"}\ninstalledfiles {\na.txt\n}\n", {}},
        {"no list here\na.txt\n", {}},
        {"  installedfiles {\na.txt\n}\n", {}},
        {"installedfiles {\n\n\ninstalledfiles {\n}", {"installedfiles {"}},
        {std::string("installedfiles {\0a.txt\0}", 25), {"a.txt"}},
    };
    for (const Case& c : cases)
    {
        WriteFile(Path("record.dat"), c.text);
        Stream* stream = FileSystem::ReadFile(Path("record.dat"));
        ASSERT_NE(stream, nullptr);
        // Read leaves the stream to its caller, who releases it.
        EXPECT_EQ(WorkshopRecord::Read(stream), c.names) << c.text;
        stream->Release();
    }
}

TEST_F(WorkshopTest, UninstallDeletesListedFilesOnlyInsideTheFolder)
{
    WriteFile(Path("AddOns/Crate/Models/a.mdl"), "m");
    WriteFile(Path("AddOns/Crate/Materials/a.mat"), "t");
    WriteFile(Path("AddOns/Crate/unlisted.txt"), "u");
    WriteFile(Path("AddOns/Crate/workshop.dat"), Record({"Models/a.mdl", "Materials/a.mat"}));
    // What the record lists goes, and the record with it; the unlisted file stays and so keeps the
    // folder alive.
    ASSERT_TRUE(Steamworks::UninstallWorkshopItem("AddOns/Crate"));
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/Crate/Models/a.mdl")));
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/Crate/workshop.dat")));
    EXPECT_TRUE(std::filesystem::exists(Path("AddOns/Crate/unlisted.txt")));

    WriteFile(Path("AddOns/Flat/one.txt"), "1");
    WriteFile(Path("AddOns/Flat/workshop.dat"), Record({"one.txt"}));
    // Here nothing is left after the listed file and the record, so the folder goes as well.
    ASSERT_TRUE(Steamworks::UninstallWorkshopItem("AddOns/Flat"));
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/Flat")));

    testing::internal::CaptureStdout();
    // A missing folder fails, but the message naming the last part of the path is printed first.
    EXPECT_FALSE(Steamworks::UninstallWorkshopItem("AddOns/None"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Uninstalling Workshop package \"None\"..."), std::string::npos);

    // A record that reaches out by every road there is.
    const std::string name = std::filesystem::path(outside).filename().string();
    std::filesystem::create_directories(Path("AddOns/Evil"));
    std::filesystem::create_directory_symlink(outside, Path("AddOns/Evil/link"));
    // The package folder lies two levels down, so three ".." lead from AddOns/Evil to the parent
    // of the scratch folder, where the outside folder is; the name beginning with "sub" needs
    // four. The others try an absolute path, the link, backslashes and a drive letter.
    WriteFile(Path("AddOns/Evil/workshop.dat"),
              Record({"../../../" + name + "/keep.txt", outside + "/keep.txt", "link/keep.txt", "..\\..\\..\\" + name + "\\keep.txt",
                      "C:/" + name + "/keep.txt", "./../../../" + name + "/keep.txt", "sub/../../../../" + name + "/keep.txt"}));
    testing::internal::CaptureStdout();
    // Refused names are reported and passed over; they do not make the uninstall fail.
    EXPECT_TRUE(Steamworks::UninstallWorkshopItem("AddOns/Evil"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Unsafe file name"), std::string::npos);
    EXPECT_TRUE(OutsideUntouched());
    EXPECT_TRUE(std::filesystem::is_symlink(Path("AddOns/Evil/link")));
}

TEST_F(WorkshopTest, InstallExtractsSourcesFirstAndNothingOutside)
{
    const std::string cache = MakeCache();
    // The archive order is deliberately not the install order: c.meta stands before the images but
    // has to come out last. README has no extension and is not extracted by this call.
    ASSERT_TRUE(WriteZip(cache + "/Asset_31_1_Pack.zip", {{"README", "r"}, {"c.meta", "m"}, {"b.mat", "b"}, {"a.png", "p"}, {"Textures/Wall.PNG", "w"},
                                                          {"../escape.txt", "x"}, {"/tmp/orvane_steam_abs.txt", "x"},
                                                          {"Sub\\..\\..\\win.txt", "x"}, {"link/evil.txt", "x"}}));
    // The package is extracted into the scratch folder, so "link/evil.txt" would land outside by
    // way of this link.
    std::filesystem::create_directory_symlink(outside, Path("link"));
    // Setting the path by hand spares the download; the install takes the package from this table.
    Steamworks::workshopitems[31].path = cache + "/Asset_31_1_Pack.zip";
    // Static, so that the lambda can reach it without a capture; it is cleared because it survives
    // a repeated run.
    static std::vector<std::string> extracted;
    extracted.clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Steamworks::InstallWorkshopPackage(31, [](const char* name) { extracted.push_back(name); }));
    testing::internal::GetCapturedStdout();
    // The callback hears each entry by its name as stored, letter case kept.
    ASSERT_GE(extracted.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(extracted.begin(), extracted.begin() + 2), (std::vector<std::string> {"a.png", "Textures/Wall.PNG"}));
    EXPECT_EQ(ReadBytes(Path("Textures/Wall.PNG")), "w");
    EXPECT_EQ(extracted.back(), "c.meta");
    EXPECT_EQ(ReadBytes(Path("a.png")), "p");
    EXPECT_EQ(ReadBytes(Path("b.mat")), "b");
    EXPECT_FALSE(std::filesystem::exists(Path("README")));
    EXPECT_FALSE(std::filesystem::exists("/tmp/orvane_steam_abs.txt"));
    EXPECT_TRUE(OutsideUntouched());

    EXPECT_FALSE(Steamworks::InstallWorkshopPackage(32, nullptr));
    // Asking for an unknown id fails but leaves an empty entry for it in the table.
    EXPECT_EQ(Steamworks::workshopitems.count(32), 1u);
}

TEST_F(WorkshopTest, AddonsFollowTheCacheAndStayInTheirFolders)
{
    const std::string cache = MakeCache();
    ASSERT_TRUE(WriteZip(cache + "/Asset_1_5_Crate.zip", {{"crate.mdl", "new"}, {"crate.meta", "meta"}, {"NOEXT", "n"}}));
    ASSERT_TRUE(WriteZip(cache + "/Game_2_5_Level.zip", {{"level.map", "l"}}));
    // The title part of this name is "..", so its folder would be AddOns/.., the scratch folder
    // itself; escape.txt is looked for there below.
    ASSERT_TRUE(WriteZip(cache + "/Asset_3_5_...zip", {{"escape.txt", "x"}}));
    ASSERT_TRUE(WriteZip(cache + "/Asset_4_5_Evil.zip", {{"../../escape.txt", "x"}, {"link/evil.txt", "x"}, {"ok.txt", "ok"}}));
    WriteFile(Path("AddOns/Crate/workshop.dat"), Record({"crate.mdl"}));
    WriteFile(Path("AddOns/Evil/workshop.dat"), Record({"ok.txt"}));
    std::filesystem::create_directory_symlink(outside, Path("AddOns/Evil/link"));
    // Gone has a record but no package in the cache, so it is uninstalled. Loose, below, has no
    // record and is therefore left alone.
    WriteFile(Path("AddOns/Gone/workshop.dat"), Record({"gone.txt"}));
    WriteFile(Path("AddOns/Gone/gone.txt"), "g");
    WriteFile(Path("AddOns/Loose/file.txt"), "l");
    WriteFile(Path("AddOns/Level/workshop.dat"), Record({}));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(Steamworks::UpdateAddons(false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(Path("AddOns/Crate/crate.mdl")), "new");
    EXPECT_EQ(ReadBytes(Path("AddOns/Crate/crate.meta")), "meta");
    // Unlike README in the direct install above, a file without an extension is extracted into an
    // add-on folder.
    EXPECT_EQ(ReadBytes(Path("AddOns/Crate/NOEXT")), "n");
    EXPECT_EQ(ReadBytes(Path("AddOns/Evil/ok.txt")), "ok");
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/Gone")));
    EXPECT_TRUE(std::filesystem::exists(Path("AddOns/Loose/file.txt")));
    // "Game" packages are not add-ons: the record of a folder of that name goes.
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/Level/workshop.dat")));
    EXPECT_FALSE(std::filesystem::exists(Path("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(Path("AddOns/escape.txt")));
    EXPECT_TRUE(OutsideUntouched());

    // Newer add-on files stay unless forced.
    WriteFile(Path("AddOns/Crate/crate.mdl"), "edited");
    // The time is set one hour past the package's own, so the result does not hang on how fast the
    // test runs or how fine the file times are.
    const auto later = std::filesystem::last_write_time(cache + "/Asset_1_5_Crate.zip") + std::chrono::hours(1);
    std::filesystem::last_write_time(Path("AddOns/Crate/crate.mdl"), later);
    EXPECT_TRUE(Steamworks::UpdateAddons(false));
    EXPECT_EQ(ReadBytes(Path("AddOns/Crate/crate.mdl")), "edited");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Steamworks::UpdateAddons(true));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(Path("AddOns/Crate/crate.mdl")), "new");
    EXPECT_TRUE(OutsideUntouched());
}

TEST_F(WorkshopTest, SubscriptionsDownloadsAndSynchronisation)
{
    const std::string cache = MakeCache();
    Item(7, 9, "Big/Level", "Game").updated = 50;
    Item(8, 9, "Helper", "Plugin,Game");
    Item(300000000, 9, "Crate", "Asset");
    client.installfolders[300000000] = Path("installed/300000000");
    WriteFile(Path("installed/300000000/crate.zip"), "zip");

    ASSERT_TRUE(Steamworks::SubscribeWorkshopItem(7));
    ASSERT_TRUE(Steamworks::SubscribeWorkshopItem(8));
    testing::internal::CaptureStdout();
    // The client has no item 99, so the subscription is refused and the count below stays at 2.
    EXPECT_FALSE(Steamworks::SubscribeWorkshopItem(99));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: RemoteStorageSubscribePublishedFileResult = 9"), std::string::npos);
    EXPECT_EQ(Steamworks::CountWorkshopItems(), 2);

    System::AppPath = Path("app");
    // The id and title are read back from the file name: 700 and "Pack One". notes.txt does not
    // fit the pattern and is ignored.
    WriteFile(Path("app/DLC/Asset_700_0_Pack One.zip"), "dlc");
    WriteFile(Path("app/DLC/notes.txt"), "n");
    ASSERT_TRUE(Steamworks::SyncSubscribedItems());
    EXPECT_EQ(Steamworks::GetWorkshopItemTitle(700), "Pack One");
    EXPECT_EQ(Steamworks::GetWorkshopItemPath(700), Path("app/DLC/Asset_700_0_Pack One.zip"));
    EXPECT_EQ(Steamworks::workshoppaths[7], cache + "/Game_7_9_BigLevel.zip");
    // Item 8 is tagged "Plugin,Game" and gets no cache path, though it stays subscribed. count is
    // used because the brackets would add an entry.
    EXPECT_EQ(Steamworks::workshoppaths.count(8), 0u);
    EXPECT_EQ(Steamworks::GetWorkshopItemID(0), 7u);
    // An index below 0 or at the count answers id 0.
    EXPECT_EQ(Steamworks::GetWorkshopItemID(-1), 0u);
    EXPECT_EQ(Steamworks::GetWorkshopItemID(Steamworks::CountWorkshopItems()), 0u);
    EXPECT_EQ(Steamworks::GetWorkshopItemTimeUpdated(150000), 0u);

    // Added straight to the client's list, as if subscribed elsewhere, so the download has to
    // fetch the item's details itself.
    client.subscribed.push_back(300000000);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Steamworks::DownloadSubscribedItem(300000000, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Downloading Workshop item \"300000000\"."), std::string::npos);
    EXPECT_EQ(Steamworks::GetWorkshopItemPath(300000000), Path("installed/300000000/crate.zip"));
    // Two different paths: the item's path is the zip where Steam installed it, this one the place
    // its name gives it in the cache.
    EXPECT_EQ(Steamworks::workshoppaths[300000000], cache + "/Asset_300000000_9_Crate.zip");
    EXPECT_EQ(Steamworks::GetWorkshopItemTimeUpdated(300000000), 0u);

    // Installed and current: no second download.
    client.calls.clear();
    std::string path;
    ASSERT_TRUE(Steamworks::DownloadWorkshopItem(300000000, false, path, nullptr));
    EXPECT_TRUE(client.calls.empty());

    // A download that never ends times out.
    client.states[7] = 0;
    // No result will arrive, so the wait ends by the fixture's clock. The awaited id must return
    // to 0, or a late result would still be taken for this download.
    client.silentdownloads = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Steamworks::DownloadWorkshopItem(7, false, path, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("timed out"), std::string::npos);
    EXPECT_EQ(Steamworks::GetCallbackHandler()->awaiteddownload, 0u);

    WriteFile(cache + "/Game_7_9_BigLevel.zip", "z");
    // Two packages carry id 7 and one of them is deleted. The sum of the two checks is used
    // because it does not matter which.
    WriteFile(cache + "/Asset_7_9_Second.zip", "z");
    // One failure makes the whole call answer false, but the other items are still unsubscribed,
    // which leaves just 8 in the client's list.
    client.failunsubscribe.insert(8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Steamworks::UnsubscribeAllWorkshopItems());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::filesystem::exists(cache + "/Game_7_9_BigLevel.zip") + std::filesystem::exists(cache + "/Asset_7_9_Second.zip"), 1);
    EXPECT_EQ(Steamworks::workshoppaths[7], "");
    EXPECT_EQ(client.subscribed, (std::vector<uint64_t> {8}));
}

TEST_F(WorkshopTest, TheFileSystemFindsAndReadsItemFilesEvenSandboxed)
{
    const std::string cache = MakeCache();
    ASSERT_TRUE(WriteZip(cache + "/Asset_4242_1_Rocks.zip", {{"Rock.tex", "rock"}}));
    // A game of another name: the cache lies outside its own folders.
    const std::string name = System::AppName;
    // Name and sandbox mode are process-wide and are put back below. The checks between are EXPECT
    // and not ASSERT, so a failure cannot skip that and spoil later tests.
    System::AppName = "racer";
    System::SetSandboxMode(true);
    // The package holds Rock.tex at its top: the match ignores the folder asked for and the letter
    // case. Id 4243 has no package and answers 0.
    EXPECT_EQ(FileSystem::GetFileType("Materials/ROCK.tex", 4242), 1);
    EXPECT_EQ(FileSystem::GetFileType("Materials/ROCK.tex", 4243), 0);
    // Found, not mounted: the item's file answers no ordinary read.
    EXPECT_EQ(FileSystem::LoadString("rock.tex"), "");
    System::SetSandboxMode(false);
    System::AppName = name;
    // This read opens a cache file named by the bare id, so Asset_4242_1_Rocks.zip is not found;
    // once a file called 4242 exists, the same call gives the 4 bytes of "rock".
    BankStream* stream = Steamworks::ReadWorkshopPackageFile(4242, "ROCK.TEX");
    EXPECT_EQ(stream, nullptr);
    ASSERT_TRUE(WriteZip(cache + "/4242", {{"Rock.tex", "rock"}}));
    stream = Steamworks::ReadWorkshopPackageFile(4242, "ROCK.TEX");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 4);
    stream->Release();
}
