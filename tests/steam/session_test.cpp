/*
 * Drives a Steam session from start to shutdown over the scripted client, setting the client's
 * fields and reading back its counters, maps and call log. The fixture installs the client but
 * starts nothing, so a test can look at the answers given before Initialize. Events go in by Post
 * and reach the handler through RunCallbacks, while the answer to a single call is awaited through
 * a Steamworks object with a binding for its kind. Registrations are counted to show that none
 * outlive a shutdown.
 */
#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "core/bank.h"
#include "core/shutdownservices.h"
#include "steam/leaderboard.h"
#include "steam/steamworkscallbackhandler.h"
#include "steamfixture.h"

using namespace Orvane;

namespace
{
    class SessionTest : public SteamFixture
    {
    };

    // GoogleTest allows one stdout capture at a time, so the action must not start another.
    std::string Printed(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }
}

TEST_F(SessionTest, StartsOnceAndAgainAfterShutdown)
{
    EXPECT_EQ(Steamworks::GetSteamID(), 0u);
    EXPECT_EQ(Steamworks::GetUserID(), "0");
    // This property is the answer without Steam. It comes back after Shutdown, so the Steam user
    // was not stored over it.
    System::SetProperty("userid", "kept-id");
    EXPECT_EQ(Analytics::GetUserID(), "kept-id");
    ASSERT_TRUE(Steamworks::Initialize());
    ASSERT_TRUE(Steamworks::Initialize());
    EXPECT_EQ(client.inits, 1);
    // This is the plain id; the number Analytics gives below is 30 times it: 76561197960287930 *
    // 30 = 2296835938808637900.
    EXPECT_EQ(Steamworks::GetUserID(), "76561197960287930");
    // Analytics names the player by the Steam user while Steam runs.
    EXPECT_EQ(Analytics::GetUserID(), "2296835938808637900");
    EXPECT_NE(ShutdownServices::GetStep(ShutdownServices::ShutdownSteam), nullptr);
    // The count is kept and not written as a number, so the restart below can show that bindings
    // are neither lost nor doubled, however many there are.
    const size_t registered = client.CountRegistrations();
    EXPECT_GT(registered, 0u);

    Steamworks::Shutdown();
    EXPECT_EQ(client.shutdowns, 1);
    EXPECT_EQ(client.CountRegistrations(), 0u);
    EXPECT_FALSE(Steamworks::GetInitialized());
    EXPECT_EQ(Steamworks::GetSteamID(), 0u);
    EXPECT_EQ(Analytics::GetUserID(), "kept-id");
    Steamworks::Shutdown();
    EXPECT_EQ(client.shutdowns, 1);

    ASSERT_TRUE(Steamworks::Initialize());
    EXPECT_EQ(client.inits, 2);
    EXPECT_EQ(client.CountRegistrations(), registered);
}

TEST_F(SessionTest, ARefusedStartIsNotRetried)
{
    client.startable = false;
    // The refusal is remembered: the second call fails though the client would now start, and
    // inits stays 1 because it is not asked again.
    EXPECT_FALSE(Steamworks::Initialize());
    client.startable = true;
    EXPECT_FALSE(Steamworks::Initialize());
    EXPECT_EQ(client.inits, 1);
    EXPECT_NE(Printed([] { Steamworks::CheckCloudStatus(); }).find("Error: Failed to initialize Steamworks."), std::string::npos);

    // The refusal is that library's: another one installed afterwards starts.
    FakeSteamClient other;
    SteamClient::SetCurrent(&other);
    EXPECT_TRUE(Steamworks::Initialize());
    // The other client dies with this test, so Steam is shut down on it and the fixture's client
    // put back before that.
    Steamworks::Shutdown();
    SteamClient::SetCurrent(&client);
    EXPECT_FALSE(Steamworks::Initialize());
    EXPECT_EQ(client.inits, 1);
}

TEST_F(SessionTest, CloudStatusNamesTheFirstFailingCondition)
{
    // Two conditions fail at once, and only the first in the order servers, account, application
    // may be named; "disabled" would betray either of the later ones. Nothing here calls
    // Initialize, so the check has to start Steam itself.
    client.loggedon = false;
    client.cloudaccount = false;
    std::string out = Printed([] { EXPECT_FALSE(Steamworks::CheckCloudStatus()); });
    EXPECT_NE(out.find("Warning: Could not connect to Steam servers."), std::string::npos);
    EXPECT_EQ(out.find("disabled"), std::string::npos);
    client.loggedon = true;
    out = Printed([] { EXPECT_FALSE(Steamworks::CheckCloudStatus()); });
    EXPECT_NE(out.find("Warning: Steam cloud disabled for account."), std::string::npos);
    client.cloudaccount = true;
    client.cloudapp = false;
    out = Printed([] { EXPECT_FALSE(Steamworks::CheckCloudStatus()); });
    EXPECT_NE(out.find("Warning: Steam cloud disabled for application."), std::string::npos);
    client.cloudapp = true;
    EXPECT_TRUE(Steamworks::CheckCloudStatus());
}

TEST_F(SessionTest, LibraryMessagesArePrintedAndTheGameGoesOn)
{
    ASSERT_TRUE(Steamworks::Initialize());
    ASSERT_NE(client.warninghook, nullptr);
    // Severities 0 and 1 are both printed as warnings; 2 is dropped.
    const std::string out = Printed([this] {
        client.warninghook(0, "ordinary message");
        client.warninghook(1, "a warning");
        client.warninghook(2, "ignored");
    });
    EXPECT_NE(out.find("Warning: ordinary message"), std::string::npos);
    EXPECT_NE(out.find("Warning: a warning"), std::string::npos);
    EXPECT_EQ(out.find("ignored"), std::string::npos);
}

TEST_F(SessionTest, DownloadResultsClearOnlyTheAwaitedItem)
{
    ASSERT_TRUE(Steamworks::Initialize());
    SteamworksCallbackHandler* handler = Steamworks::GetCallbackHandler();
    // Set by hand in place of a running download; 0 means that none is awaited.
    handler->awaiteddownload = 55;
    DownloadItemResult_t other;
    other.publishedfile = 56;
    client.Post(other);
    Steamworks::RunCallbacks();
    EXPECT_EQ(handler->awaiteddownload, 55u);
    DownloadItemResult_t failed;
    failed.publishedfile = 55;
    // A failed result must clear the id as well, or a wait for this item would run on to its
    // timeout.
    failed.result = 2;
    client.Post(failed);
    Steamworks::RunCallbacks();
    EXPECT_EQ(handler->awaiteddownload, 0u);
}

TEST_F(SessionTest, WaitsEndOnTheirOwnKindTimeOutAndRefuseHandleZero)
{
    ASSERT_TRUE(Steamworks::Initialize());
    {
        Steamworks holder;
        LeaderboardScoreUploaded_t upload;
        upload.success = 1;
        LeaderboardFindResult_t find;
        find.leaderboard = 9;
        // Another kind arrives first; the wait goes on to its own.
        client.Answer(upload);
        EXPECT_TRUE(holder.AwaitCompletion(holder.leaderboardfind, client.Answer(find)));
        EXPECT_EQ(holder.leaderboardfind.record.leaderboard, 9u);
    }
    {
        // A new holder, so that the find record filled above cannot end this wait.
        Steamworks holder;
        // Silent gives a handle that gets no answer. The wait itself moves the fixture's clock, so
        // the full timeout passes without real waiting.
        const int before = clock.now;
        EXPECT_FALSE(holder.AwaitCompletion(holder.leaderboardfind, client.Silent()));
        EXPECT_GE(clock.now - before, Steamworks::WaitTimeout);
        EXPECT_EQ(holder.AwaitResult(holder.subscribe, client.Silent()), SteamResult::Timeout);
        // Handle 0 is refused before the first pump, which the unchanged count shows; a real
        // handle without an answer gives Timeout, this one Fail.
        const int pumps = client.pumps;
        EXPECT_FALSE(holder.AwaitCompletion(holder.leaderboardfind, 0));
        EXPECT_EQ(holder.AwaitResult(holder.unsubscribe, 0), SteamResult::Fail);
        EXPECT_EQ(client.pumps, pumps);
    }
    // The holders' bindings are gone with them.
    Steamworks::Shutdown();
    EXPECT_EQ(client.CountRegistrations(), 0u);
}

TEST_F(SessionTest, UserStatsAndControllers)
{
    EXPECT_EQ(Steamworks::GetUserName("5"), "");
    ASSERT_TRUE(Steamworks::Initialize());
    client.names[5] = "Friend";
    // A name the client is still fetching answers empty, not with a placeholder.
    client.fetching.insert(6);
    EXPECT_EQ(Steamworks::GetUserName("5"), "Friend");
    EXPECT_EQ(Steamworks::GetUserName("6"), "");
    // An id written with "0x" is still the decimal id.
    client.names[76561197960287930ull] = "Prefixed";
    EXPECT_EQ(Steamworks::GetUserName("0x76561197960287930"), "Prefixed");

    client.stats["kills"] = 7;
    // By default a stat only rises: 5 leaves 7 alone but replaces 3. With false as the last
    // argument it is simply set, so 5 becomes 1.
    Steamworks::SetStat("kills", 5);
    EXPECT_EQ(client.stats["kills"], 7);
    client.stats["kills"] = 3;
    Steamworks::SetStat("kills", 5);
    EXPECT_EQ(client.stats["kills"], 5);
    Steamworks::SetStat("unknown", 5);
    // Asked with count, since reading through the brackets would itself create the entry.
    EXPECT_EQ(client.stats.count("unknown"), 0u);
    Steamworks::SetStat("kills", 1, false);
    EXPECT_EQ(client.stats["kills"], 1);
    Steamworks::IncrementAchievementProgress("kills");
    Steamworks::IncrementAchievementProgress("missing");
    EXPECT_EQ(client.stats["kills"], 2);
    EXPECT_EQ(client.stats.count("missing"), 0u);
    EXPECT_TRUE(Steamworks::SetAchievement("WIN"));
    EXPECT_TRUE(Steamworks::GetAchievement("WIN"));
    EXPECT_FALSE(Steamworks::GetAchievement("LOSE"));

    client.calls.clear();
    // Durations from 100 to 2000 pass, both ends included; 99 and 2001 are dropped and not
    // clamped. Controllers 16 and 0 cause no call either.
    for (int duration : {99, 100, 2000, 2001}) Steamworks::TriggerHapticPulse(1, 0, duration);
    Steamworks::TriggerHapticPulse(16, 0, 500);
    Steamworks::TriggerHapticPulse(0, 0, 500);
    EXPECT_EQ(client.calls, (std::vector<std::string> {"Pulse 1 0 100", "Pulse 1 0 2000"}));
    EXPECT_FALSE(Steamworks::ButtonDown(1, 1));
    EXPECT_FALSE(Steamworks::ButtonHit(16, 1));
    EXPECT_EQ(Steamworks::GetPadPosition(1, 0).x, 0.0f);
    EXPECT_EQ(Steamworks::GetMaxSteamControllers(), 16);
    EXPECT_TRUE(Steamworks::AddScreenshot("/shots/a.tga", 640, 480));
    EXPECT_EQ(client.calls.back(), "AddScreenshot /shots/a.tga 640x480");
    Steamworks::Shutdown();
    EXPECT_EQ(client.calls.back(), "ControllerShutdown");
}

TEST_F(SessionTest, PacketsKeepTheirSizeAndSender)
{
    Bank* bank = Bank::Create(4);
    uint64_t sender = 0;
    EXPECT_FALSE(Steamworks::ReceivePacket(bank, &sender));
    ASSERT_TRUE(Steamworks::Initialize());
    // Started but with no packet waiting: the bank keeps its 4 bytes.
    EXPECT_FALSE(Steamworks::ReceivePacket(bank, &sender));
    EXPECT_EQ(bank->GetSize(), 4);
    client.packets.push_back({77, std::string(300, 'p')});
    // The bank is resized to the packet, 4 to 300 bytes. The assertion guards the read of byte
    // 299, which a bank of 4 does not have.
    ASSERT_TRUE(Steamworks::ReceivePacket(bank, &sender));
    EXPECT_EQ(bank->GetSize(), 300);
    EXPECT_EQ(bank->GetBuffer()[299], 'p');
    EXPECT_EQ(sender, 77u);
    uint64_t user = 77;
    EXPECT_TRUE(Steamworks::AcceptPacketSession(user));
    bank->Release();
}
