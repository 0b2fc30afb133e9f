#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steamfixture.h"

using namespace Orvane;

namespace
{
    class QueryTest : public SteamFixture
    {
    protected:
        void SetUp() override
        {
            SteamFixture::SetUp();
            ASSERT_TRUE(Steamworks::Initialize());
            for (uint64_t id : {300000001ull, 300000002ull, 300000003ull})
            {
                SteamUGCDetails_t& details = client.items[id];
                details.publishedfile = id;
                details.result = SteamResult::OK;
                details.title = "Item " + std::to_string(id % 10);
                details.owner = 7;
                details.consumerapp = 480;
                details.created = 100;
                details.updated = 200 + uint32_t(id % 10);
                details.tags = "maps,cars";
                client.previewurls[id] = "https://preview/" + std::to_string(id % 10);
            }
        }

        static std::vector<std::string> Titles(const std::vector<WorkshopItem>& items)
        {
            std::vector<std::string> titles;
            for (const WorkshopItem& item : items) titles.push_back(item.title);
            return titles;
        }

        static std::string Printed(const std::function<void()>& action)
        {
            testing::internal::CaptureStdout();
            action();
            return testing::internal::GetCapturedStdout();
        }
    };
}

// The user's items come page by page, appended in the order delivered; the
// game's items carry their preview address and application; a refused query
// leaves the list as it was.
TEST_F(QueryTest, QueriesAppendPagesOfTheUsersAndTheGamesItems)
{
    client.userpages[1] = {300000002, 300000001};
    client.userpages[2] = {300000003};
    std::vector<WorkshopItem> items;
    int page = 1;
    ASSERT_TRUE(Steamworks::QueryWorkshopItems(items, 480, 0, 0, &page));
    page = 2;
    ASSERT_TRUE(Steamworks::QueryWorkshopItems(items, 480, 0, 0, &page));
    page = 3;
    ASSERT_TRUE(Steamworks::QueryWorkshopItems(items, 480, 0, 0, &page));
    EXPECT_EQ(Titles(items), (std::vector<std::string> {"Item 2", "Item 1", "Item 3"}));
    EXPECT_EQ(items[0].tags, (std::vector<std::string> {"maps", "cars"}));
    EXPECT_EQ(items[0].owner, 7u);
    EXPECT_EQ(items[0].app, 480u);
    EXPECT_EQ(items[0].created, 0u);   // not in a query's record
    EXPECT_EQ(items[0].previewurl, "");
    EXPECT_EQ(client.calls.front(), "CreateQueryUserUGCRequest " + std::to_string(uint32_t(client.steamid)) + " 0 0 2 480 page 1");
    EXPECT_TRUE(client.queries.empty());

    client.allpages[1] = {300000003};
    client.calls.clear();
    std::vector<WorkshopItem> all;
    ASSERT_TRUE(Steamworks::QueryAllWorkshopItems(all, 1));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].previewurl, "https://preview/3");
    EXPECT_EQ(all[0].app, 480u);
    EXPECT_EQ(client.calls, (std::vector<std::string> {"CreateQueryAllUGCRequest 1 0 0 480 page 1"}));

    client.queryresult = 2;
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(Steamworks::QueryAllWorkshopItems(all, 1)); }),
              "Error: SendQueryUGCRequest failed. (2)\n");
    EXPECT_EQ(all.size(), 1u);
}

// The user's published files come as the library's record, from the start
// index on; the Workshop listing asks for one page with its tags and fills a
// record per item whose details arrive.
TEST_F(QueryTest, ListingsOfPublishedAndWorkshopFiles)
{
    client.userpublished = {11, 12, 13};
    RemoteStorageEnumerateUserPublishedFilesResult_t published = Steamworks::ListUserPublishedFiles(1);
    EXPECT_EQ(published.result, SteamResult::OK);
    EXPECT_EQ(published.resultsreturned, 2);
    EXPECT_EQ(published.totalresults, 3);
    EXPECT_EQ(published.publishedfiles[0], 12u);
    EXPECT_EQ(published.publishedfiles[1], 13u);

    client.listing = {300000001, 999999999, 300000003, 300000002};
    std::vector<WorkshopItem> items;
    std::string printed = Printed([&] {
        EXPECT_TRUE(Steamworks::EnumerateWorkshopItems(items, 3, 0, 3, {"maps", "cars"}, {}));
    });
    EXPECT_EQ(Titles(items), (std::vector<std::string> {"Item 1", "Item 3"}));
    EXPECT_EQ(items[1].updated, 203u);
    EXPECT_EQ(printed, "Error: GetFileInfo failed. (9)\n");
    EXPECT_EQ(client.calls.back(), "EnumeratePublishedWorkshopFiles 3 0 3 0 [maps,cars] []");

    client.listingresult = 8;
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(Steamworks::EnumerateWorkshopItems(items, 3, 0, 3, {}, {"mine"})); }),
              "Error: RemoteStorageEnumerateWorkshopFilesResult = 8\n");
    EXPECT_EQ(items.size(), 2u);
}

// The one-property getters ask Steam for Workshop ids and the item table for
// the small ids of downloadable content.
TEST_F(QueryTest, GettersAskSteamOnlyForWorkshopIds)
{
    Steamworks::workshopitems[150000].title = "Expansion";
    Steamworks::workshopitems[150000].path = "/dlc/expansion";
    struct Case
    {
        uint64_t id;
        std::string title, previewurl, path;
        uint32_t updated;
    };
    const Case cases[] = {
        // The details request has no preview address: a Workshop id answers none.
        {300000002, "Item 2", "", "", 202},
        // A small id answers from the table, its title even for the preview address.
        {150000, "Expansion", "Expansion", "/dlc/expansion", 0},
        {150001, "", "", "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Steamworks::GetWorkshopItemTitle(c.id), c.title) << c.id;
        EXPECT_EQ(Steamworks::GetWorkshopItemPreviewURL(c.id), c.previewurl) << c.id;
        EXPECT_EQ(Steamworks::GetWorkshopItemPath(c.id), c.path) << c.id;
        EXPECT_EQ(Steamworks::GetWorkshopItemTimeUpdated(c.id), c.updated) << c.id;
    }
    // The small id missing from the table is there now, empty.
    EXPECT_EQ(Steamworks::workshopitems.count(150001), 1u);
}
