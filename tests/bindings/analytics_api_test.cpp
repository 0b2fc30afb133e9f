/*
 * Runs Lua chunks against the Analytics binding and checks both the strings handed back to the
 * script and the JSON that reaches a loopback collector. The fixture points the analytics host at
 * that collector, so each sent event can be read back from its recorded requests. The first test
 * depends on call order, since events are matched to script calls by position. The second covers
 * argument errors, caught with pcall and compared as whole messages.
 */
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/analytics.h"
#include "core/system.h"
#include "luafixture.h"
#include "support/loopbackcollector.h"

using namespace Orvane;

namespace
{
    class AnalyticsApiTest : public LuaFixture
    {
    protected:
        LoopbackCollector collector;

        void SetUp() override
        {
            LuaFixture::SetUp();
            ASSERT_TRUE(collector.Start());
            System::SetProperty("analyticshost", collector.BaseURL());
            System::SetProperty("userid", "api-user");
        }

        void TearDown() override
        {
            // Disabling sends a last event, so it comes before the collector stops; keys and
            // properties are then cleared because they outlive the fixture.
            Analytics::Disable();
            Analytics::SetKeys("", "");
            collector.Stop();
            System::SetProperty("analyticshost", "");
            System::SetProperty("userid", "");
            LuaFixture::TearDown();
        }

        // The event fields of every "events" request, in order.
        std::vector<nlohmann::json> Events()
        {
            std::vector<nlohmann::json> events;
            for (const LoopbackCollector::Request& request : collector.Requests("events"))
            {
                // Parsing without exceptions turns a malformed body into a null entry, which keeps
                // later events at their expected positions.
                nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                events.push_back(body.is_array() && !body.empty() ? body[0] : nlohmann::json());
            }
            return events;
        }
    };
}

TEST_F(AnalyticsApiTest, CallsReturnTheirStringsAfterTheResult)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Order matters: the send before Enable must return false, yet still hand back its string.
    const Case closed[] = {
        {"Analytics:SetKeys('game', 'secret')", "game,secret"},
        {"Analytics:SendGenericEvent('early')", "false,early"},
        {"Analytics:Disable()", "true"},
        {"Analytics:Enable()", "true"},
    };
    const Case open[] = {
        {"Analytics:SendGenericEvent('kill')", "true,kill"},
        {"Analytics:SendGenericEvent('kill', 3)", "true,kill"},
        {"Analytics:SendErrorEvent('info', 'text')", "true,info,text"},
        {"Analytics:SendProgressEvent('Start', 'w1')", "true,Start,w1"},
        {"Analytics:SendProgressEvent('Fail', 'w1', 7.9)", "true,Fail,w1"},
        {"Analytics:SendProgressEvent('Complete', 'w1', 7, 2)", "true,Complete,w1"},
        {"Analytics:SendResourceEvent('Earn', 'gold', 'loot', 'chest', 10)", "true,Earn,gold,loot,chest"},
        {"Analytics:SendBusinessEvent('weapon', 'sword', 100, 'USD', 1)", "true,weapon,sword,USD"},
        {"Analytics:SendBusinessEvent('weapon', 'axe', 5, 'EUR', -1, 'shop')", "true,weapon,axe,EUR,shop"},
        {"Analytics:SendBusinessEvent('gem', 'pack', 2, 'USD', 2^63, 'cart', 'receipt')",
         "true,gem,pack,USD,cart,receipt"},
    };
    for (const Case& c : closed) EXPECT_EQ(EvalChunk(std::string("return ") + c.code), c.expected) << c.code;
    for (const Case& c : open) EXPECT_EQ(EvalChunk(std::string("return ") + c.code), c.expected) << c.code;
    EXPECT_EQ(EvalChunk("return Analytics:Disable()"), "true");

    std::vector<nlohmann::json> events = Events();
    // One event precedes the rows of open and one follows them, so row i lands at events[i + 1]. A
    // wrong count stops the test before the indexing below.
    ASSERT_EQ(events.size(), std::size(open) + 2);
    EXPECT_EQ(events[2].value("value", 0.0), 3.0);
    // The script passed 7.9; the score drops the fraction.
    EXPECT_EQ(events[5].value("score", 0), 7);
    EXPECT_EQ(events[7].value("event_id", ""), "Source:gold:loot:chest");
    // Transaction numbers truncate as every 64-bit script argument does.
    EXPECT_EQ(events[8].value("transaction_num", 0ull), 1ull);
    EXPECT_FALSE(events[8].contains("cart_type"));
    // The script's -1 wraps to 2^64 - 1.
    EXPECT_EQ(events[9].value("transaction_num", 0ull), 18446744073709551615ull);
    EXPECT_EQ(events[9].value("cart_type", ""), "shop");
    EXPECT_FALSE(events[9].contains("receipt_info"));
    EXPECT_EQ(events[10].value("transaction_num", 0ull), 9223372036854775808ull);
    EXPECT_EQ(events[10].value("receipt_info", ""), "receipt");
}

TEST_F(AnalyticsApiTest, ArgumentErrorsNameTheFunction)
{
    EXPECT_EQ(Eval("pcall(Analytics.Enable)"),
              "false,error in function 'Enable'.\n     argument #1 is '[no object]'; 'Analytics' expected.\n");
    // Analytics itself is argument #1, which makes 'many' #4.
    EXPECT_EQ(Eval("pcall(Analytics.SendBusinessEvent, Analytics, 'a', 'b', 'many', 'USD', 1)"),
              "false,error in function 'SendBusinessEvent'.\n     argument #4 is 'string'; 'number' expected.\n");
    // The message comes from the form taking just a name, which expects nothing at #3, so it names
    // the 1 and not the surplus 2.
    EXPECT_EQ(Eval("pcall(Analytics.SendGenericEvent, Analytics, 'a', 1, 2)"),
              "false,error in function 'SendGenericEvent'.\n     argument #3 is 'number'; '[no object]' expected.\n");
}
