/*
 * Checks leaderboards against boards held by the fake client. GetLeaderboard finds a board by
 * name, downloads a limited range of entries and returns an object that the test must release. The
 * tests cover how the name is formed, which entry indexes can be read, how scores are uploaded,
 * and a wait that ends by timeout.
 */
#include <gtest/gtest.h>

#include "steam/leaderboard.h"
#include "steamfixture.h"

using namespace Orvane;

namespace
{
    class LeaderboardTest : public SteamFixture
    {
    protected:
        // Entry i belongs to user 900 + i and has score 1000 - i, so index 99 is user 999 with
        // score 901. An expected value therefore identifies its index.
        void Fill(const std::string& name, int count)
        {
            FakeSteamClient::Board& board = client.boards[name];
            board.handle = 2000;
            for (int i = 0; i < count; ++i) board.entries.push_back(LeaderboardEntry_t {uint64_t(900 + i), i + 1, 1000 - i, 0});
        }
    };
}

TEST_F(LeaderboardTest, NamesFollowTheGameOfTheSharedPlayer)
{
    struct Case
    {
        uint32_t app;
        std::string game;
        std::string expected;
    };
    // The game's folder name is appended only under the shared player's app id and only when the
    // path has a folder. App 480 keeps the plain name even with the same path.
    const Case cases[] = {
        {Steamworks::GamePlayerAppID, "Games/Racer/data.zip", "Hiscore:Racer"},
        {Steamworks::GamePlayerAppID, "", "Hiscore"},
        {Steamworks::GamePlayerAppID, "data.zip", "Hiscore"},
        {480, "Games/Racer/data.zip", "Hiscore"},
    };
    for (const Case& c : cases)
    {
        // Each case needs an empty map, because the checks below take the first board as the one
        // just requested.
        client.boards.clear();
        client.appid = c.app;
        System::SetProperty("game", c.game);
        Leaderboard* board = Steamworks::GetLeaderboard("Hiscore", Leaderboard::Time, Leaderboard::Ascending, 10);
        ASSERT_NE(board, nullptr) << c.game;
        ASSERT_EQ(client.boards.size(), 1u);
        EXPECT_EQ(client.boards.begin()->first, c.expected);
        EXPECT_EQ(client.boards.begin()->second.sortmethod, Leaderboard::Ascending);
        EXPECT_EQ(client.boards.begin()->second.displaytype, Leaderboard::Time);
        board->Release();
    }
    // The property is global and would otherwise carry over into later tests.
    System::SetProperty("game", "");
}

TEST_F(LeaderboardTest, EntriesAreBoundedByWhatWasDownloaded)
{
    Fill("Hiscore", 250);
    Leaderboard* board = Steamworks::GetLeaderboard("Hiscore", 1, 2, 250);
    ASSERT_NE(board, nullptr);
    // A request for 250 entries is cut to 100, while CountEntries still reports the server's total
    // of 250.
    EXPECT_EQ(client.lastrangeend, 100);
    EXPECT_EQ(board->CountEntries(), 250);
    EXPECT_EQ(board->GetEntryScore(0), 1000);
    EXPECT_EQ(board->GetEntryScore(99), 901);
    EXPECT_EQ(board->GetEntryUserID_(99), "999");
    // The fake board does have a score of 900 at index 100, but it was not downloaded. Indexes
    // outside the downloaded range, negative ones included, give score 0 and user "0".
    EXPECT_EQ(board->GetEntryScore(100), 0);
    EXPECT_EQ(board->GetEntryUserID_(100), "0");
    EXPECT_EQ(board->GetEntryScore(-1), 0);
    board->Release();

    // The library answers more entries than it holds, and a larger count
    // than it downloaded.
    client.downloadcount = 500;
    client.servercount = 100000;
    board = Steamworks::GetLeaderboard("Hiscore", 1, 2, 10);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(client.lastrangeend, 10);
    EXPECT_EQ(board->GetEntryScore(99), 901);
    EXPECT_EQ(board->GetEntryScore(100), 0);
    EXPECT_EQ(board->GetEntryScore(5000), 0);
    board->Release();

    // With three entries downloaded, index 2 gives 1000 - 2 = 998 and index 3 gives 0.
    client.downloadcount = 3;
    client.servercount = 3;
    board = Steamworks::GetLeaderboard("Hiscore", 1, 2, 10);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetEntryScore(2), 998);
    EXPECT_EQ(board->GetEntryScore(3), 0);
    board->Release();
}

TEST_F(LeaderboardTest, ScoresUploadWithTheirMethod)
{
    Fill("Hiscore", 2);
    Leaderboard* board = Steamworks::GetLeaderboard();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->SetScore(5));
    EXPECT_EQ(client.lastuploadmethod, 1);
    // The second argument switches the upload method from 1 to 2 for this call.
    EXPECT_TRUE(board->SetScore(5, true));
    EXPECT_EQ(client.lastuploadmethod, 2);
    // A board may outlive the Steam session: SetScore then returns false, and the object still has
    // to be released.
    Steamworks::Shutdown();
    EXPECT_FALSE(board->SetScore(5));
    board->Release();
}

TEST_F(LeaderboardTest, AWaitOnAnAnswerThatNeverComesTimesOut)
{
    client.silentleaderboards = true;
    const int before = clock.now;
    EXPECT_EQ(Steamworks::GetLeaderboard(), nullptr);
    // The wait may overshoot by part of a step, so only the lower bound is checked.
    EXPECT_GE(clock.now - before, Steamworks::WaitTimeout);
}
