/*
 * Runs analytics sessions against a small local HTTP service and checks what is sent, in which
 * order, how it is signed, and what happens when the service refuses, stalls or is absent. The
 * fixture points the analyticshost property at the collector, sets a known user, session number
 * and keys, and replaces the clock. Enable sends the init request, reports are queued, and Disable
 * sends the queue; the tests then read the requests back. A full run holds two events more than
 * were reported: a user event first and a session_end last. The engine's state is global, so the
 * fixture's teardown resets it.
 */
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/analytics.h"
#include "analytics/analyticstransport.h"
#include "core/shutdownservices.h"
#include "core/system.h"
#include "core/time.h"
#include "support/loopbackcollector.h"

using namespace Orvane;

namespace
{
    // The log and anything else the engine writes go to a folder of this
    // program's own, removed at its end.
    class PrivateHome : public testing::Environment
    {
    public:
        void SetUp() override
        {
            std::string pattern = testing::TempDir() + "orvane_analytics_XXXXXX";
            // mkdtemp replaces the X characters in place, so the pattern is a writable string. On
            // failure folder stays empty, HOME keeps its value and TearDown removes nothing.
            if (mkdtemp(&pattern[0]) == nullptr) return;
            folder = pattern;
            setenv("HOME", folder.c_str(), 1);
            setenv("XDG_DATA_HOME", folder.c_str(), 1);
        }
        void TearDown() override
        {
            // With an error code to fill, remove_all reports a failed removal there instead of
            // throwing.
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }

    private:
        std::string folder;
    };
    // Registered during static initialization, before the tests run. The framework owns the object
    // from then on, so it is not deleted here.
    testing::Environment* const home = testing::AddGlobalTestEnvironment(new PrivateHome);

    // Time as the test says; a "slow" service moves it forward itself.
    class ManualClock : public Time::Clock
    {
    public:
        // Milliseconds from an arbitrary start. Atomic, because a collector handler may add to it
        // while the engine reads it.
        std::atomic<int> now {100000};
        int Millisecs() override { return now; }
        // Waiting moves the clock instead of sleeping, so it costs no real time.
        void Delay(int milliseconds) override { now += milliseconds; }
    };

    // The signature computed apart from the engine: OpenSSL's MAC interface and
    // its own base64 encoder.
    std::string ExpectedSignature(const std::string& body, const std::string& key)
    {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
        // The parameter constructor wants a writable char pointer, hence the array; the size 0
        // makes it measure the string itself.
        char digestname[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestname, 0),
                               OSSL_PARAM_construct_end()};
        unsigned char digest[32];
        size_t length = 0;
        static const unsigned char nokey = 0;
        // A null key pointer would tell EVP_MAC_init that no key is being given, so an empty key
        // is passed as a real address with length 0.
        const unsigned char* keybytes = key.empty() ? &nokey : reinterpret_cast<const unsigned char*>(key.data());
        bool ok = EVP_MAC_init(context, keybytes, key.size(), params) == 1 &&
                  EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1 &&
                  EVP_MAC_final(context, digest, &length, sizeof(digest)) == 1;
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
        // This text is no base64, so an OpenSSL failure shows up as a mismatch in the caller's
        // comparison.
        if (!ok) return "(no signature)";
        unsigned char text[64] = {};
        // The 32 digest bytes become 44 characters plus a terminator, which fits the 64 byte
        // buffer.
        EVP_EncodeBlock(text, digest, int(length));
        return reinterpret_cast<char*>(text);
    }

    // The body of an event, piece by piece as the service expects it.
    std::string ExpectedBody(const std::string& category, const std::string& extra, const std::string& userid,
                             const std::string& clientts, const std::string& sessionid, const std::string& sessionnum)
    {
        // Field order and spacing count, because the tests compare bodies as text. Values are
        // inserted without escaping, so this suits plain text without quotes or backslashes.
        std::string body = "[{\"category\": \"" + category + "\", \"device\": \"unknown\", \"v\": 2, \"user_id\": \"" +
                           userid + "\", \"client_ts\": " + clientts +
                           ", \"sdk_version\": \"rest api v2\", \"os_version\": \"linux 10.0\", "
                           "\"manufacturer\": \"unknown\", \"platform\": \"linux\", \"session_id\": \"" +
                           sessionid + "\", \"session_num\": " + sessionnum;
        if (!extra.empty()) body += ", " + extra;
        return body + "}]";
    }

    // Parsing without exceptions turns bad JSON into a discarded value, which fails the check
    // below. After recording the failure an empty object is returned, so a caller's value() falls
    // back to its default instead of throwing.
    nlohmann::json Event(const LoopbackCollector::Request& request)
    {
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_array() && body.size() == 1 && body[0].is_object()) return body[0];
        ADD_FAILURE() << "not one event in an array: " << request.body;
        return nlohmann::json::object();
    }

    class AnalyticsTest : public testing::Test
    {
    protected:
        LoopbackCollector collector;
        ManualClock clock;

        void SetUp() override
        {
            Time::SetClock(&clock);
            System::SetProperty("userid", "test-user");
            System::SetProperty("session_number", "7");
            Analytics::SetKeys("gamekey", "secret");
        }

        void TearDown() override
        {
            // Ends a session that a failed assertion left open, while the collector can still
            // answer. The clock is a member of the fixture, so the engine has to let go of it
            // before the fixture is destroyed.
            Analytics::Disable();
            Analytics::SetSwitchedOff(false);
            Analytics::SetKeys("", "");
            collector.Stop();
            Time::SetClock(nullptr);
            for (const char* key : {"analyticshost", "userid", "session_number"}) System::SetProperty(key, "");
        }

        void StartService(LoopbackCollector::Handler handler = [](const LoopbackCollector::Request& request) {
            return LoopbackCollector::ServiceAnswer(request);
        })
        {
            // A failed assertion leaves just this helper, not the calling test; the property then
            // stays unset.
            ASSERT_TRUE(collector.Start(handler));
            System::SetProperty("analyticshost", collector.BaseURL());
        }

        // Every event the service got must be signed with the key and valid JSON.
        void ExpectSigned(const std::vector<LoopbackCollector::Request>& requests, const std::string& key = "secret")
        {
            // An empty list passes, so the tests check the number of requests separately.
            for (const LoopbackCollector::Request& request : requests)
            {
                SCOPED_TRACE(request.body);
                EXPECT_EQ(request.method, "POST");
                EXPECT_EQ(request.Header("content-type"), "application/json");
                // The signature is computed over the body as received, so a difference of a single
                // byte between the signed and the sent text fails here.
                EXPECT_EQ(request.Header("authorization"), ExpectedSignature(request.body, key));
                EXPECT_FALSE(nlohmann::json::parse(request.body, nullptr, false).is_discarded());
            }
        }
    };
}

TEST_F(AnalyticsTest, EveryEventKindHasItsExactBodyAndSignature)
{
    // The service reports a fixed time of 1000000000, from which the expected client_ts values
    // below are counted.
    StartService([](const LoopbackCollector::Request& request) {
        return LoopbackCollector::ServiceAnswer(request, "1000000000");
    });
    ASSERT_TRUE(Analytics::Enable());
    // 2500 ms count as 2 whole seconds, so the reports carry 1000000002 and the session length is
    // 2.
    clock.now += 2500;

    struct Case
    {
        // A function rather than a result, so that the report is made after Enable and with the
        // clock already moved.
        std::function<bool()> report;
        std::string category;
        std::string extra;
    };
    // The rows also pin how values are written: 1234567 is cut to six significant digits as
    // 1.23457e+06, and 18446744073709551615, the largest unsigned 64-bit value, passes whole. Earn
    // and Spend go out as Source and Sink while Purchase keeps its name. An empty cart type is
    // left out even when a receipt follows it.
    const Case cases[] = {
        {[] { return Analytics::SendGenericEvent("level_start"); }, "design", "\"event_id\": \"level_start\""},
        {[] { return Analytics::SendGenericEvent("kills", 1.5f); }, "design", "\"event_id\": \"kills\", \"value\": 1.5"},
        {[] { return Analytics::SendGenericEvent("big", 1234567.0f); }, "design",
         "\"event_id\": \"big\", \"value\": 1.23457e+06"},
        {[] { return Analytics::SendProgressEvent("Start", "world1"); }, "progression", "\"event_id\": \"Start:world1\""},
        {[] { return Analytics::SendProgressEvent("Fail", "world1", 100); }, "progression",
         "\"event_id\": \"Fail:world1\", \"score\": 100"},
        {[] { return Analytics::SendProgressEvent("Complete", "world1", -5, 3); }, "progression",
         "\"event_id\": \"Complete:world1\", \"score\": -5, \"attempt_num\": 3"},
        {[] { return Analytics::SendResourceEvent("Earn", "gold", "loot", "chest", 10.0f); }, "resource",
         "\"event_id\": \"Source:gold:loot:chest\", \"amount\": 10"},
        {[] { return Analytics::SendResourceEvent("Spend", "gold", "shop", "axe", 2.25f); }, "resource",
         "\"event_id\": \"Sink:gold:shop:axe\", \"amount\": 2.25"},
        {[] { return Analytics::SendResourceEvent("Purchase", "gems", "a", "b", 1.0f); }, "resource",
         "\"event_id\": \"Purchase:gems:a:b\", \"amount\": 1"},
        {[] { return Analytics::SendBusinessEvent("weapon", "sword", 100, "USD", 1); }, "business",
         "\"event_id\": \"weapon:sword\", \"amount\": 100, \"currency\": \"USD\", \"transaction_num\": 1"},
        {[] { return Analytics::SendBusinessEvent("weapon", "axe", 5, "EUR", 18446744073709551615ull, "shop"); },
         "business",
         "\"event_id\": \"weapon:axe\", \"amount\": 5, \"currency\": \"EUR\", \"transaction_num\": "
         "18446744073709551615, \"cart_type\": \"shop\""},
        {[] { return Analytics::SendBusinessEvent("gem", "pack", 2, "USD", 9, "", "receipt"); }, "business",
         "\"event_id\": \"gem:pack\", \"amount\": 2, \"currency\": \"USD\", \"transaction_num\": 9, "
         "\"receipt_info\": \"receipt\""},
        {[] { return Analytics::SendErrorEvent("critical", "failed"); }, "error",
         "\"severity\": \"critical\", \"message\": \"failed\""},
    };
    // True here means that the report was accepted into the queue; whether the service took it is
    // told by Disable.
    for (const Case& c : cases) EXPECT_TRUE(c.report());
    ASSERT_TRUE(Analytics::Disable());

    std::vector<LoopbackCollector::Request> init = collector.Requests("init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].path, "/v2/gamekey/init");
    EXPECT_EQ(init[0].body, "{\"platform\":\"linux\", \"os_version\":\"0\", \"sdk_version\":\"rest api v2\"}");
    ExpectSigned(init);

    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    // Thirteen reports plus the user event and the session end.
    ASSERT_EQ(events.size(), std::size(cases) + 2);
    ExpectSigned(events);
    // The id is not known beforehand, so it is taken from the first event, checked for the length
    // and characters of a UUID, and then expected in the other bodies.
    std::string session = Event(events[0]).value("session_id", "");
    EXPECT_EQ(session.size(), 36u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef-"), std::string::npos);
    // The session starts before the clock moved; the rest come 2.5 s later.
    EXPECT_EQ(events[0].body, ExpectedBody("user", "", "test-user", "1000000000", session, "7"));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // Shifted by one because the user event stands at index 0.
        EXPECT_EQ(events[i + 1].path, "/v2/gamekey/events");
        EXPECT_EQ(events[i + 1].body,
                  ExpectedBody(cases[i].category, cases[i].extra, "test-user", "1000000002", session, "7"));
    }
    EXPECT_EQ(events.back().body, ExpectedBody("session_end", "\"length\": 2", "test-user", "1000000002", session, "7"));
}

TEST_F(AnalyticsTest, QuotesNewlinesAndBrokenTextArriveAsValidJson)
{
    StartService();
    ASSERT_TRUE(Analytics::Enable());
    // Mixes quotes, a backslash, a newline, a tab, a control byte and 0xff, a byte that cannot
    // occur in UTF-8.
    const std::string message = "said \"no\"\\ then\nleft\ttab \x01 \xff end";
    ASSERT_TRUE(Analytics::SendErrorEvent("warning\"", message));
    ASSERT_TRUE(Analytics::SendGenericEvent("a\"b"));
    ASSERT_TRUE(Analytics::Disable());

    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    // The user event, the two reports and the session end. Their signatures have to match the text
    // after escaping and replacement, since that is what travels.
    ASSERT_EQ(events.size(), 4u);
    ExpectSigned(events);
    nlohmann::json error = Event(events[1]);
    EXPECT_EQ(error.value("severity", ""), "warning\"");
    // The byte that is no UTF-8 becomes the replacement character.
    EXPECT_EQ(error.value("message", ""), "said \"no\"\\ then\nleft\ttab \x01 \xef\xbf\xbd end");
    EXPECT_EQ(Event(events[2]).value("event_id", ""), "a\"b");
}

TEST_F(AnalyticsTest, ServerTimeIsReadWhereverTheKeyStands)
{
    struct Case
    {
        const char* answer;
        unsigned long long clientts;
    };
    // Answers without a usable time keep the one of the session before.
    const Case cases[] = {
        {"{\"server_ts\":1480000000,\"enabled\":true}", 1480000000ull},
        {"{\"enabled\":true,\"flags\":[],\"server_ts\":1480000123}", 1480000123ull},
        {"{ \"enabled\" : true ,\n  \"server_ts\" : 1480000456 }", 1480000456ull},
        {"{\"enabled\":true}", 1480000456ull},
        {"not json, \"server_ts\":5", 1480000456ull},
        {"{\"server_ts\":\"1480000999\"}", 1480000456ull},
        {"{\"server_ts\":-3}", 1480000456ull},
        {"[{\"server_ts\":7}]", 1480000456ull},
        {"{\"server_ts\":4294967296}", 4294967296ull},
    };
    // The order of the rows matters. The time 1480000456 from the third row has to survive the
    // five after it: no field, no JSON, a string, a negative number and an object inside an array.
    // The last row is 2 to the power of 32, which a 32-bit value would cut to 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        std::string answer = c.answer;
        LoopbackCollector service;
        ASSERT_TRUE(service.Start([answer](const LoopbackCollector::Request& request) {
            LoopbackCollector::Answer reply;
            // Only the init answer carries the row's text; events get the default answer, which
            // has to count as success for Disable to return true.
            if (request.Route() == "init") reply.body = answer;
            return reply;
        }));
        System::SetProperty("analyticshost", service.BaseURL());
        ASSERT_TRUE(Analytics::Enable());
        ASSERT_TRUE(Analytics::Disable());
        std::vector<LoopbackCollector::Request> events = service.Requests("events");
        ASSERT_EQ(events.size(), 2u);
        // The clock stands still within a row, so the first event carries the server's time
        // unchanged. A missing field would read as 0 and fail.
        EXPECT_EQ(Event(events[0]).value("client_ts", 0ull), c.clientts);
    }
}

TEST_F(AnalyticsTest, ReportsOutsideASessionAreDropped)
{
    StartService();
    EXPECT_FALSE(Analytics::SendGenericEvent("before"));
    ASSERT_TRUE(Analytics::Enable());
    // Enabling an open session succeeds without a second init request, as the count below shows.
    EXPECT_TRUE(Analytics::Enable());
    EXPECT_TRUE(Analytics::SendGenericEvent("during"));
    EXPECT_TRUE(Analytics::Disable());
    EXPECT_FALSE(Analytics::SendGenericEvent("after"));
    // Disabling a closed session succeeds too and adds no second session_end, so three events
    // remain.
    EXPECT_TRUE(Analytics::Disable());

    EXPECT_EQ(collector.Requests("init").size(), 1u);
    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Event(events[1]).value("event_id", ""), "during");
}

TEST_F(AnalyticsTest, NonFiniteNumbersAreRefused)
{
    StartService();
    ASSERT_TRUE(Analytics::Enable());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Analytics::SendGenericEvent("nan", std::nanf("")));
    // HUGE_VALF is positive infinity, so both kinds of non-finite value and two kinds of report
    // are covered.
    EXPECT_FALSE(Analytics::SendResourceEvent("Earn", "gold", "a", "b", HUGE_VALF));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error: Analytics value must be a finite number."), std::string::npos);
    ASSERT_TRUE(Analytics::Disable());
    // These are the session's own start and end: a refused value leaves nothing in the queue.
    EXPECT_EQ(collector.Requests("events").size(), 2u);
}

TEST_F(AnalyticsTest, SwitchedOffSendsNothing)
{
    StartService();
    Analytics::SetSwitchedOff(true);
    EXPECT_FALSE(Analytics::Enable());
    EXPECT_FALSE(Analytics::SendGenericEvent("x"));
    // There is no session to end, so this succeeds although Enable did not.
    EXPECT_TRUE(Analytics::Disable());
    // Counts requests of both routes, so not even an init may have gone out.
    EXPECT_TRUE(collector.Requests().empty());
}

TEST_F(AnalyticsTest, OnlyA2xxAnswerCountsAsSent)
{
    // The collector belongs to the fixture and outlives the local variables of this test, so its
    // handler shares ownership of the flag instead of referring to a local.
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    StartService([refuse](const LoopbackCollector::Request& request) {
        LoopbackCollector::Answer answer = LoopbackCollector::ServiceAnswer(request);
        if (request.Route() == "init" && *refuse) answer.status = 503;
        // The quotes in the search text tie the match to the JSON value of the one event named
        // refused; the others get the normal answer.
        if (request.Route() == "events" && request.body.find("\"refused\"") != std::string::npos)
        {
            answer.status = 500;
            answer.body = "{\"error\":\"bad\"}";
        }
        return answer;
    });
    testing::internal::CaptureStdout();
    // A refused start leaves the session closed; the next Enable tries again.
    EXPECT_FALSE(Analytics::Enable());
    EXPECT_FALSE(Analytics::SendGenericEvent("lost"));
    *refuse = false;
    ASSERT_TRUE(Analytics::Enable());
    // Accepted although the service will turn it down, because the request is made later, in
    // Disable, whose false result reports the refusal.
    EXPECT_TRUE(Analytics::SendGenericEvent("refused"));
    EXPECT_FALSE(Analytics::Disable());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error: Analytics request \"init\" failed with HTTP status 503."), std::string::npos);
    // The answer's body is printed first, directly followed by the error line, so the two are
    // matched as one text.
    EXPECT_NE(printed.find("{\"error\":\"bad\"}\nError: Analytics request \"events\" failed with HTTP status 500."),
              std::string::npos);
    // One refused and one accepted attempt.
    EXPECT_EQ(collector.Requests("init").size(), 2u);
    // The refusal of one event does not stop the others.
    EXPECT_EQ(collector.Requests("events").size(), 3u);
}

TEST_F(AnalyticsTest, NoServiceMeansNoSession)
{
    // A port nobody listens on: the one a stopped collector had.
    ASSERT_TRUE(collector.Start());
    std::string base = collector.BaseURL();
    collector.Stop();
    System::SetProperty("analyticshost", base);
    testing::internal::CaptureStderr();
    // No connection means no HTTP status, so the failure comes from curl and goes to stderr,
    // unlike the status errors, which go to stdout.
    EXPECT_FALSE(Analytics::Enable());
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Error: curl_easy_perform() failed: "), std::string::npos);
}

TEST_F(AnalyticsTest, QueuedEventsKeepTheKeysOfTheirMoment)
{
    StartService();
    ASSERT_TRUE(Analytics::Enable());
    ASSERT_TRUE(Analytics::SendGenericEvent("old keys"));
    // An event is signed when it is queued. The user event and the report therefore keep the old
    // secret, while the session end, made inside Disable, is signed with the new one.
    Analytics::SetKeys("other game", "new secret");
    ASSERT_TRUE(Analytics::Disable());

    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    ASSERT_EQ(events.size(), 3u);
    ExpectSigned({events[0], events[1]}, "secret");
    ExpectSigned({events[2]}, "new secret");
    // The game key is read when sending and kept to one path segment.
    for (const LoopbackCollector::Request& request : events) EXPECT_EQ(request.path, "/v2/other%20game/events");
}

TEST_F(AnalyticsTest, SpentBudgetSendsTheSessionEndAndDropsTheRest)
{
    // Each event takes 2.6 s of the clock: two fit into the budget of 5 s.
    StartService([this](const LoopbackCollector::Request& request) {
        // Disable starts with a full budget. The user event uses 2.6 s and event0 brings it to 5.2
        // s, past the limit, so event1 to event4 are dropped and the session end is still sent.
        if (request.Route() == "events") clock.now += 2600;
        return LoopbackCollector::ServiceAnswer(request);
    });
    ASSERT_TRUE(Analytics::Enable());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Analytics::SendGenericEvent("event" + std::to_string(i)));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Analytics::Disable());
    std::string printed = testing::internal::GetCapturedStdout();

    const std::string warning = "Warning: analytics taking too long to send, skipping events.";
    size_t first = printed.find(warning);
    EXPECT_NE(first, std::string::npos);
    // Searching on from behind the first match shows that the warning is printed once for the four
    // dropped events, not once for each.
    EXPECT_EQ(printed.find(warning, first + 1), std::string::npos);
    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Event(events[0]).value("category", ""), "user");
    EXPECT_EQ(Event(events[1]).value("event_id", ""), "event0");
    EXPECT_EQ(Event(events[2]).value("category", ""), "session_end");
}

TEST_F(AnalyticsTest, StalledServiceDoesNotHoldTheGame)
{
    // Real time here: the service takes the requests and never answers, but
    // the session's end, which it answers.
    Time::SetClock(nullptr);
    StartService([](const LoopbackCollector::Request& request) {
        LoopbackCollector::Answer answer = LoopbackCollector::ServiceAnswer(request);
        // Holds the answer to each event except the session end; the init request is answered as
        // usual, so the session can open.
        answer.hold = request.Route() == "events" && request.body.find("session_end") == std::string::npos;
        return answer;
    });
    ASSERT_TRUE(Analytics::Enable());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Analytics::SendGenericEvent("event" + std::to_string(i)));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // False because events were lost, even though the session end itself was answered.
    EXPECT_FALSE(Analytics::Disable());
    std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    EXPECT_NE(printed.find("Warning: analytics taking too long to send, skipping events."), std::string::npos);
    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    // Real timing decides how many requests get out, so the count is a range: at least one stalled
    // event and the session end, but fewer than the five that a complete run would send.
    ASSERT_GE(events.size(), 2u);
    EXPECT_LT(events.size(), 5u);
    EXPECT_EQ(Event(events.back()).value("category", ""), "session_end");
}

TEST_F(AnalyticsTest, ExitStepSendsTheSessionEnd)
{
    StartService();
    ASSERT_TRUE(Analytics::Enable());
    ASSERT_TRUE(Analytics::SendGenericEvent("last"));
    // The step is fetched from the shutdown services and called directly, so the exit path is
    // tested without ending the process.
    ShutdownServices::StepFunction step = ShutdownServices::GetStep(ShutdownServices::DisableAnalytics);
    ASSERT_NE(step, nullptr);
    step();
    std::vector<LoopbackCollector::Request> events = collector.Requests("events");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Event(events[2]).value("category", ""), "session_end");
    // The step has closed the session, so a later report is dropped just as after Disable.
    EXPECT_FALSE(Analytics::SendGenericEvent("closed"));
}

TEST_F(AnalyticsTest, UserIdIsARandomUuidKeptInTheSettings)
{
    // Removes the id set by the fixture, so that GetUserID has to make a new one and store it.
    System::SetProperty("userid", "");
    std::string id = Analytics::GetUserID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(System::GetProperty("userid"), id);
    // The second call reads the stored id back instead of making another.
    EXPECT_EQ(Analytics::GetUserID(), id);
    // Another user (no setting yet) never gets the same id.
    System::SetProperty("userid", "");
    EXPECT_NE(Analytics::GetUserID(), id);
}

TEST_F(AnalyticsTest, WhileSteamRunsTheUserIdComesFromTheSteamId)
{
    struct User : Analytics::SteamUser
    {
        bool running = true;
        uint64_t id = 0;
        bool GetInitialized() override { return running; }
        uint64_t GetSteamID() override { return id; }
    } user;
    // The engine is handed the address of a local object, so it has to be reset before the test
    // returns. The checks in between are EXPECTs, which do not leave the test early on failure.
    Analytics::SetSteamUser(&user);
    System::SetProperty("userid", "kept-id");
    struct Case
    {
        uint64_t id;
        const char* expected;  // the id times its last two digits, wrapping
    };
    // The first id times 30 fits into 64 bits. The second is 17 below 2 to the power of 64, so
    // times 99 it wraps to 1683 below it, which is 18446744073709549933. A single digit multiplies
    // by itself, 7 times 7, and an id ending in 00 gives 0.
    const Case cases[] = {
        {76561197960287930ull, "2296835938808637900"},
        {18446744073709551599ull, "18446744073709549933"},
        {7, "49"},
        {100, "0"},
    };
    for (const Case& c : cases)
    {
        user.id = c.id;
        EXPECT_EQ(Analytics::GetUserID(), c.expected) << c.id;
    }
    // Without a running Steam the id comes from the setting again.
    user.running = false;
    EXPECT_EQ(Analytics::GetUserID(), "kept-id");
    Analytics::SetSteamUser(nullptr);
    // The derived ids were not written over the stored one.
    EXPECT_EQ(System::GetProperty("userid"), "kept-id");
}

TEST(AnalyticsTransport, AddressFromTheProperty)
{
    struct Case
    {
        const char* property;
        const char* base;
    };
    // A bare host, with or without a port, gets https in front, while a written scheme is kept.
    // One slash at the end is dropped, so that GetURL can add its own, and a path after the host
    // stays.
    const Case cases[] = {
        {"", "https://api.gameanalytics.com"},
        {"collector.example", "https://collector.example"},
        {"collector.example:8443", "https://collector.example:8443"},
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000"},
        {"https://secure.example/base", "https://secure.example/base"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        System::SetProperty("analyticshost", c.property);
        EXPECT_EQ(AnalyticsTransport::GetBaseURL(), c.base);
    }
    System::SetProperty("analyticshost", "http://h");
    // An empty game key keeps its place in the path, which leaves two slashes in a row.
    EXPECT_EQ(AnalyticsTransport::GetURL("", "events"), "http://h/v2//events");
    // The slash and the question mark are escaped, so the key stays one path segment and cannot
    // start a query.
    EXPECT_EQ(AnalyticsTransport::GetURL("a/b?c", "init"), "http://h/v2/a%2Fb%3Fc/init");
    // This test uses no fixture, so it clears the property itself for the tests that follow.
    System::SetProperty("analyticshost", "");
}
