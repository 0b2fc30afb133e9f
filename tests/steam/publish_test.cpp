/*
 * Publishes workshop items, screenshots, files and videos through the fake client, then inspects
 * what the client stored. Workshop items go through a create step and an update step, while
 * screenshots and files are first copied into cloud storage. Changes to a published file pass
 * through an update handle that is given only to its owner. The client's result fields are set by
 * hand to provoke failures, and they keep their value until the test ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steamfixture.h"

using namespace Orvane;

namespace
{
    // Adds nothing to the base fixture; the separate type gives these tests a suite name of their
    // own.
    class PublishTest : public SteamFixture
    {
    };

    int cycles = 0;
    // A progress callback that counts its calls and returns 0, which asks the operation to stop.
    int StopAtOnce(float)
    {
        ++cycles;
        return 0;
    }
}

TEST_F(PublishTest, WorkshopItemsCarryTheirTitleTagsAndType)
{
    const std::vector<std::string> tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    const uint64_t id = Steamworks::PublishWorkshopItem("maps/level1.zip", "", "d", "preview.png", tags, 0, nullptr, 0, 2);
    ASSERT_EQ(id, 5000u);
    const FakeSteamClient::Update& update = client.updates.begin()->second;
    // An empty title is replaced by the file name without folder and extension, so maps/level1.zip
    // becomes level1. Of the twelve tags, ten are kept.
    EXPECT_EQ(update.title, "level1");
    EXPECT_EQ(update.tags.size(), 10u);
    EXPECT_EQ(update.preview, "preview.png");
    EXPECT_EQ(update.visibility, 2);
    EXPECT_EQ(update.app, client.appid);
    // No change note was given for this new item, and the client shows that as (none).
    EXPECT_EQ(client.calls.back(), "SubmitItemUpdate (none)");

    ASSERT_NE(Steamworks::PublishWorkshopItem("shot.png", "t", "d", "other.png", {}, 1, nullptr, 1, 0), 0u);
    EXPECT_EQ(client.createdtypes, (std::vector<int> {0, 5}));
    // This item is created as type 5 and uses its own file as the preview, so other.png is
    // ignored. The last map entry is the one with the highest key.
    EXPECT_EQ(client.updates.rbegin()->second.preview, "shot.png");

    cycles = 0;
    EXPECT_EQ(Steamworks::PublishWorkshopItem("a.zip", "t", "d", "p", {}, 0, StopAtOnce, 0, 0), 0u);
    // The counter is reset above, so 1 means the publish gave up after the first callback and
    // returned id 0.
    EXPECT_EQ(cycles, 1);

    client.createresult = 8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Steamworks::PublishWorkshopItem("a.zip", "t", "d", "p", {}, 0, nullptr, 0, 0), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: m_CreateItemResult = 8"), std::string::npos);

    client.calls.clear();
    // The create result is still 8 here, so this success shows that an update does not depend on
    // creating an item.
    EXPECT_TRUE(Steamworks::UpdateWorkshopItem(0, 5000, "", "", "fixed", nullptr));
    EXPECT_EQ(client.calls.back(), "SubmitItemUpdate fixed");
}

TEST_F(PublishTest, ScreenshotsAndFilesGoThroughTheCloud)
{
    WriteFile(Path("shot.png"), "png bytes");
    // Numbers 1 and 2 are taken, so the new screenshot must get 3 instead of overwriting one of
    // them.
    client.files["Screenshots/screenshot1.png"] = "1";
    client.files["Screenshots/screenshot2.png"] = "2";
    testing::internal::CaptureStdout();
    ASSERT_NE(Steamworks::PublishScreenshot(Path("shot.png"), "t", "d", "sky,sea,sun", nullptr), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.files["Screenshots/screenshot3.png"], "png bytes");
    ASSERT_EQ(client.published.size(), 1u);
    EXPECT_EQ(client.published[0].file, "Screenshots/screenshot3.png");
    // Of the comma-separated list sky,sea,sun only the first tag is passed on.
    EXPECT_EQ(client.published[0].tags, (std::vector<std::string> {"sky"}));
    EXPECT_EQ(client.published[0].filetype, 5);

    WriteFile(Path("level.zip"), "zip");
    // The count is taken before the failing call, to show that a missing preview leaves no
    // half-published file in the cloud.
    const size_t stored = client.files.size();
    EXPECT_EQ(Steamworks::PublishFile(Path("level.zip"), Path("missing.png"), "", "d", {}, 0, nullptr), 0u);
    EXPECT_EQ(client.files.size(), stored);
    WriteFile(Path("level.png"), "preview");
    testing::internal::CaptureStdout();
    // Now that the preview exists the same call succeeds. Both files are stored under Workshop/ by
    // bare name, and the empty title again comes from the file name.
    ASSERT_NE(Steamworks::PublishFile(Path("level.zip"), Path("level.png"), "", "d", {"Map"}, 1, nullptr), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.files["Workshop/level.zip"], "zip");
    EXPECT_EQ(client.published.back().title, "level");
    EXPECT_EQ(client.published.back().preview, "Workshop/level.png");
    EXPECT_EQ(client.published.back().filetype, 1);
}

TEST_F(PublishTest, OnlyTheOwnerChangesAPublishedFile)
{
    client.calls.clear();
    // An owner id one above the user's own stands for somebody else. Both refusals must happen
    // locally, which the empty call list confirms.
    EXPECT_EQ(Steamworks::StartPublishedFileUpdate(10, client.steamid + 1), 0u);
    RemoteStorageGetPublishedFileDetailsResult_t details;
    details.publishedfile = 10;
    details.owner = client.steamid + 1;
    EXPECT_FALSE(Steamworks::RemovePublishedFile(details));
    EXPECT_TRUE(client.calls.empty());
    EXPECT_NE(Steamworks::StartPublishedFileUpdate(10, client.steamid), 0u);
    details.owner = client.steamid;
    EXPECT_TRUE(Steamworks::RemovePublishedFile(details));
    // The list was cleared at the start, so it holds exactly the two calls made as owner.
    EXPECT_EQ(client.calls, (std::vector<std::string> {"CreatePublishedFileUpdateRequest 10", "DeletePublishedFile 10"}));
}

// A video is published as a reference for the running game; a refused one
// is reported with the library's code.
TEST_F(PublishTest, VideosArePublishedByReference)
{
    EXPECT_EQ(Steamworks::PublishVideoItem("dQw4w9WgXcQ", "Trailer", "First look", 2, {"video", "trailer"}, nullptr), 5000u);
    // The whole record is compared at once, including its empty fields and the tags joined by a
    // comma.
    EXPECT_EQ(client.videos, (std::vector<std::string> {"0||dQw4w9WgXcQ||480|Trailer|First look|2|video,trailer"}));
    client.videoresult = 8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Steamworks::PublishVideoItem("x", "t", "d", 0, {}, nullptr), 0u);
    // The output must match completely, so the refusal prints this one line and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: RemoteStoragePublishFileResult = 8\n");
}

// Each setter edits the published file behind its update handle; handle 0
// edits nothing; the submission carries the change note.
TEST_F(PublishTest, PublishedFilesAreEditedThroughTheirUpdateHandle)
{
    const uint64_t update = Steamworks::StartPublishedFileUpdate(10, client.steamid);
    ASSERT_NE(update, 0u);
    // Pairs a setter with a name that is printed on failure, so a broken entry can be told apart
    // inside the loop.
    struct Setter
    {
        const char* name;
        std::function<bool(uint64_t)> set;
    };
    const Setter setters[] = {
        {"preview", [](uint64_t u) { return Steamworks::SetPublishedFilePreview(u, "shot.png"); }},
        {"title", [](uint64_t u) { return Steamworks::SetPublishedFileTitle(u, "New title"); }},
        {"description", [](uint64_t u) { return Steamworks::SetPublishedFileDescription(u, "New text"); }},
        {"visibility", [](uint64_t u) { return Steamworks::SetPublishedFileVisibility(u, 1); }},
        {"tags", [](uint64_t u) { return Steamworks::SetPublishedFileTags(u, {"a", "b"}); }},
    };
    for (const Setter& setter : setters)
    {
        // Handle 0 is tried before the real one for each setter, and must be refused without
        // creating an entry in the client.
        EXPECT_FALSE(setter.set(0)) << setter.name;
        EXPECT_TRUE(setter.set(update)) << setter.name;
    }
    const FakeSteamClient::Update& edits = client.fileupdates[update];
    EXPECT_EQ(edits.preview, "shot.png");
    EXPECT_EQ(edits.title, "New title");
    EXPECT_EQ(edits.description, "New text");
    EXPECT_EQ(edits.visibility, 1);
    EXPECT_EQ(edits.tags, (std::vector<std::string> {"a", "b"}));
    // Both a stray entry for handle 0 and one inserted by the lookup above would raise this count
    // to 2.
    EXPECT_EQ(client.fileupdates.size(), 1u);

    EXPECT_FALSE(Steamworks::SubmitPublishedFileUpdate(0, "never"));
    EXPECT_TRUE(Steamworks::SubmitPublishedFileUpdate(update, "Fixed the title"));
    EXPECT_EQ(client.changenote, "Fixed the title");
    // The commit names file 10 rather than the handle, so the handle was traced back to the file
    // it was opened for.
    EXPECT_EQ(client.calls.back(), "CommitPublishedFileUpdate 10");
}
