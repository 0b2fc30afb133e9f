/*
 * Collects events as JSON text during a session and sends them when the session closes. Enable
 * posts an "init" request, takes the service's clock from its answer and opens the session. The
 * Send calls then turn their arguments into a fragment of JSON members, which QueueEvent has
 * BuildEvent wrap into a finished request. Apart from "init", requests go out in Disable, which
 * works through the queue in order under a time budget. The calls share one process-wide state
 * without a lock, so they must not overlap, and the keys have to be set before Enable.
 */
#include "analytics/analytics.h"

#include <openssl/crypto.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/analyticstransport.h"
#include "core/numbertostring.h"
#include "core/shutdownservices.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"

namespace Orvane
{
    namespace
    {
        struct AnalyticsState
        {
            std::string gamekey;
            std::string secretkey;
            // True from an accepted "init" until Disable has finished; QueueEvent takes events
            // only in between.
            bool enabled = false;
            // Turns away new sessions and new events, but leaves alone what is already queued.
            bool switchedoff = false;
            std::string sessionid;
            // Kept as text because BuildEvent writes it into the body as a bare JSON number, so it
            // must hold nothing but a number.
            std::string sessionnumber = "0";
            // Seconds since 1970 by the service's clock, as the session began.
            uint64_t servertime = 0;
            // Time::Millisecs when the session began.
            uint32_t enabletime = 0;
            // Finished requests in the order they were queued, held in memory until Disable sends
            // them.
            std::vector<AnalyticsEvent> queue;
        };

        // Never destroyed: the process-exit shut-down closes the session after
        // the other statics may be gone.
        AnalyticsState& State()
        {
            static AnalyticsState* state = new AnalyticsState();
            return *state;
        }

        uint32_t Now() { return uint32_t(Time::Millisecs()); }

        // The unsigned difference stays right when the 32-bit millisecond counter wraps: begun at
        // 4294967000 and read at 704, it gives 1000 ms, so 1 second.
        uint32_t SecondsSinceEnable() { return (Now() - State().enabletime) / 1000; }

        std::string Platform() { return String::Lower(System::GetPlatformName()); }

        // The text as it stands between the quotes of a JSON string: quotes,
        // backslashes and control characters escaped, broken UTF-8 replaced.
        std::string JSONText(const std::string& text)
        {
            // The replace handler matters: by default dump throws on invalid UTF-8. Characters
            // outside ASCII stay as UTF-8, since the third argument turns off their escaping.
            std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            // Cuts off the two quotes dump puts around a string, so the text can also be set
            // inside a longer literal.
            return quoted.substr(1, quoted.size() - 2);
        }

        std::string Quoted(const std::string& text) { return "\"" + JSONText(text) + "\""; }

        // JSON has no text for NaN or the infinities.
        bool IsNumber(float value)
        {
            if (std::isfinite(value)) return true;
            System::Print("Error: Analytics value must be a finite number.");
            return false;
        }

        // The service's clock from its answer to "init", wherever the key
        // stands in the object.
        bool ReadServerTime(const std::string& answer, uint64_t& time)
        {
            // With exceptions turned off, a malformed answer comes back as a discarded value
            // instead of throwing.
            nlohmann::json document = nlohmann::json::parse(answer, nullptr, false);
            if (document.is_discarded() || !document.is_object()) return false;
            auto found = document.find("server_ts");
            if (found == document.end()) return false;
            // The parser stores a whole number without a minus sign as unsigned, so a negative
            // time such as -5 matches neither branch and is refused.
            if (found->is_number_unsigned())
            {
                time = found->get<uint64_t>();
                return true;
            }
            if (found->is_number_float())
            {
                double seconds = found->get<double>();
                // The bounds keep the cast below defined, as converting a negative or too large
                // double to an integer is not. A time of 1700000000.75 passes and loses its
                // fraction.
                if (!(seconds >= 0.0 && seconds < 9.2e18)) return false;
                time = uint64_t(seconds);
                return true;
            }
            return false;
        }

        // True only when the request completed and the service accepted it; answertext is left
        // untouched otherwise.
        bool Post(const AnalyticsEvent& request, int timeoutms, std::string* answertext = nullptr)
        {
            AnalyticsTransport::Answer answer = AnalyticsTransport::Post(request, State().gamekey, timeoutms);
            if (!answer.completed)
            {
                std::fprintf(stderr, "Error: curl_easy_perform() failed: %s\n", answer.error.c_str());
                return false;
            }
            // Comes before the status check, so the service's own explanation is printed for
            // refused events too. An empty object means it had nothing to say.
            if (request.route == "events" && answer.text != "{}") System::Print(answer.text);
            if (!answer.Accepted())
            {
                System::Print("Error: Analytics request \"" + request.route + "\" failed with HTTP status " +
                              NumberToString(answer.status) + ".");
                return false;
            }
            if (answertext != nullptr) *answertext = answer.text;
            return true;
        }

        void DisableAtExit() { Analytics::Disable(); }

        // The session's end is signed at process exit. OpenSSL cleans itself
        // up in an exit handler of its own, registered when it starts; started
        // before main, it is registered before the engine's shut-down and so
        // runs after it. (A start that asks for nothing does not start it.)
        struct CryptoStart
        {
            CryptoStart() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }
        } cryptostart;
    }

    // The two keys are read at different moments: the secret key goes into a request when it is
    // built, the game key is looked up when it is posted. Changing them with events queued would
    // pair old requests with a new game key.
    void Analytics::SetKeys(const std::string& gamekey, const std::string& secretkey)
    {
        State().gamekey = gamekey;
        State().secretkey = secretkey;
    }

    void Analytics::SetSwitchedOff(bool off) { State().switchedoff = off; }

    bool Analytics::GetSwitchedOff() { return State().switchedoff; }

    bool Analytics::Enable()
    {
        System::Initialize();
        // Set ahead of the early returns. That costs nothing if no session opens, because Disable
        // returns at once while enabled is false.
        ShutdownServices::SetStep(ShutdownServices::DisableAnalytics, DisableAtExit);
        AnalyticsState& state = State();
        if (state.enabled) return true;
        if (state.switchedoff) return false;

        state.sessionid = NewUUID();
        // The detour through an integer leaves only a number's text, whatever the property held,
        // so it can stand in the body without quotes.
        state.sessionnumber = NumberToString(String::Int(System::GetProperty("session_number", "0")));
        AnalyticsEvent init("init",
                            "{\"platform\":\"" + JSONText(Platform()) +
                                "\", \"os_version\":\"0\", \"sdk_version\":\"rest api v2\"}",
                            state.secretkey);
        // From here on a started transport needs its Cleanup: a failed "init" does it below, an
        // open session leaves it to Disable.
        if (!AnalyticsTransport::Startup()) return false;
        std::string answer;
        if (!Post(init, InitTimeout, &answer))
        {
            AnalyticsTransport::Cleanup();
            return false;
        }
        ReadServerTime(answer, state.servertime);
        // Both fields must be set before the "user" event: QueueEvent refuses while enabled is
        // false, and the event's timestamp counts from enabletime.
        state.enabled = true;
        state.enabletime = Now();
        QueueEvent("user", "");
        return true;
    }

    // Sends the queue on the calling thread and returns false if a request failed or events were
    // dropped. Without an open session there is nothing to do, which counts as success.
    bool Analytics::Disable()
    {
        AnalyticsState& state = State();
        if (!state.enabled) return true;
        uint32_t start = Now();
        // Has to come while enabled is still true, or QueueEvent would refuse it. Queued last, it
        // is the entry back() picks out when the budget runs out.
        QueueEvent("session_end", "\"length\": " + NumberToString(SecondsSinceEnable()));

        bool result = true;
        for (const AnalyticsEvent& request : state.queue)
        {
            // The session's end goes out even when the budget is spent; the
            // events still waiting are dropped.
            uint32_t elapsed = Now() - start;
            if (elapsed >= uint32_t(SendBudget))
            {
                Post(state.queue.back(), EventTimeout);
                System::Print("Warning: analytics taking too long to send, skipping events.");
                result = false;
                break;
            }
            // A request never outlasts what is left of the budget, so a
            // stalled service holds the game no longer than the budget.
            int timeout = std::min(EventTimeout, SendBudget - int(elapsed));
            // The check above guarantees that at least one millisecond of budget is left. A
            // failure is only remembered, and the requests after it are still tried.
            if (!Post(request, timeout)) result = false;
        }
        // Cleared whatever the outcome, so failed events are not carried over into a later
        // session.
        state.queue.clear();
        AnalyticsTransport::Cleanup();
        state.enabled = false;
        return result;
    }

    bool Analytics::SendGenericEvent(const std::string& event_id)
    {
        // The fragment starts without a comma; BuildEvent puts one in front of it.
        return QueueEvent("design", "\"event_id\": " + Quoted(event_id));
    }

    bool Analytics::SendGenericEvent(const std::string& event_id, float value)
    {
        // Checked before anything is queued, since a NaN in the text would make the whole body
        // invalid JSON.
        if (!IsNumber(value)) return false;
        return QueueEvent("design", "\"event_id\": " + Quoted(event_id) + ", \"value\": " + NumberToString(double(value)));
    }

    bool Analytics::SendProgressEvent(const std::string& status, const std::string& progression)
    {
        // The parts are joined before quoting, so they form one string: "Start" and "World1" give
        // "Start:World1".
        return QueueEvent("progression", "\"event_id\": " + Quoted(status + ":" + progression));
    }

    bool Analytics::SendProgressEvent(const std::string& status, const std::string& progression, int score)
    {
        return QueueEvent("progression",
                          "\"event_id\": " + Quoted(status + ":" + progression) + ", \"score\": " + NumberToString(score));
    }

    bool Analytics::SendProgressEvent(const std::string& status, const std::string& progression, int score,
                                      int attempt_num)
    {
        return QueueEvent("progression", "\"event_id\": " + Quoted(status + ":" + progression) +
                                             ", \"score\": " + NumberToString(score) +
                                             ", \"attempt_num\": " + NumberToString(attempt_num));
    }

    // The event_id is four parts joined by colons: "Earn", "Gold", "Quest" and "Daily" become
    // "Source:Gold:Quest:Daily". The comparison is case-sensitive, and a flow other than "Earn" or
    // "Spend" goes through as it stands.
    bool Analytics::SendResourceEvent(const std::string& flow, const std::string& currency,
                                      const std::string& item_type, const std::string& item_id, float amount)
    {
        if (!IsNumber(amount)) return false;
        std::string direction = flow;
        if (flow == "Earn")
            direction = "Source";
        else if (flow == "Spend")
            direction = "Sink";
        return QueueEvent("resource", "\"event_id\": " + Quoted(direction + ":" + currency + ":" + item_type + ":" + item_id) +
                                          ", \"amount\": " + NumberToString(double(amount)));
    }

    bool Analytics::SendBusinessEvent(const std::string& item_type, const std::string& item_id, int amount,
                                      const std::string& currency, uint64_t transaction_num,
                                      const std::string& cart_type, const std::string& receipt_info)
    {
        std::string extra = "\"event_id\": " + Quoted(item_type + ":" + item_id) + ", \"amount\": " +
                            NumberToString(amount) + ", \"currency\": " + Quoted(currency) +
                            ", \"transaction_num\": " + NumberToString(transaction_num);
        // An empty cart type or receipt leaves its member out of the body altogether instead of
        // sending an empty string.
        if (!cart_type.empty()) extra += ", \"cart_type\": " + Quoted(cart_type);
        if (!receipt_info.empty()) extra += ", \"receipt_info\": " + Quoted(receipt_info);
        return QueueEvent("business", extra);
    }

    bool Analytics::SendErrorEvent(const std::string& severity, const std::string& message)
    {
        // A message may hold quotes or line breaks; Quoted escapes them so that they cannot end
        // the JSON string early.
        return QueueEvent("error", "\"severity\": " + Quoted(severity) + ", \"message\": " + Quoted(message));
    }

    // True means queued, not delivered. The body is built right here, so its timestamp and user ID
    // are those of the moment of the call, not of the later sending.
    bool Analytics::QueueEvent(const std::string& category, const std::string& extra)
    {
        AnalyticsState& state = State();
        if (state.switchedoff || !state.enabled) return false;
        state.queue.push_back(BuildEvent(category, extra));
        return true;
    }

    // The body is an array holding a single object. extra must be complete JSON members with their
    // values already escaped, because it is pasted in unchanged.
    AnalyticsEvent Analytics::BuildEvent(const std::string& category, const std::string& extra)
    {
        const AnalyticsState& state = State();
        // Escaped but not quoted, since os_version sets it inside a longer string.
        std::string platform = JSONText(Platform());
        std::string body;
        // Only a size hint to save reallocations; a longer body still grows as needed.
        body.reserve(384 + extra.size());
        body += "[{";
        body += "\"category\": " + Quoted(category) + ", ";
        body += "\"device\": \"unknown\", ";
        body += "\"v\": 2, ";
        body += "\"user_id\": " + Quoted(GetUserID()) + ", ";
        // The service's time at the session's start plus the seconds since, so the device's own
        // clock does not matter: 1700000000 and 90 seconds give 1700000090.
        body += "\"client_ts\": " + NumberToString(uint64_t(state.servertime + SecondsSinceEnable())) + ", ";
        body += "\"sdk_version\": \"rest api v2\", ";
        body += "\"os_version\": \"" + platform + " 10.0\", ";
        body += "\"manufacturer\": \"unknown\", ";
        body += "\"platform\": \"" + platform + "\", ";
        body += "\"session_id\": " + Quoted(state.sessionid) + ", ";
        body += "\"session_num\": " + state.sessionnumber;
        if (!extra.empty()) body += ", " + extra;
        body += "}]";
        return AnalyticsEvent("events", body, state.secretkey);
    }

    namespace
    {
        // Borrowed and never deleted here: whoever sets it must keep it alive or set null before
        // it goes, as each event built reads it.
        Analytics::SteamUser* steamuser = nullptr;

        // The Steam ID times the number its last two digits make, wrapping.
        std::string SteamUserID(uint64_t steamid)
        {
            std::string text = NumberToString(steamid);
            // An ID of one or two digits is used whole. For example, 1234567 has the factor 67 and
            // gives 82715989, while 7 gives 49.
            uint64_t factor = std::stoull(text.substr(text.size() > 2 ? text.size() - 2 : 0));
            return NumberToString(steamid * factor);
        }
    }

    void Analytics::SetSteamUser(SteamUser* user) { steamuser = user; }

    // An initialized Steam user comes first, then the stored "userid" property, and last a new
    // UUID. This runs for each event, so the ID changes within a session if the Steam user becomes
    // available midway.
    std::string Analytics::GetUserID()
    {
        if (steamuser != nullptr && steamuser->GetInitialized()) return SteamUserID(steamuser->GetSteamID());
        std::string id = System::GetProperty("userid");
        if (!id.empty()) return id;
        id = NewUUID();
        // Stored so that the next call finds this ID instead of making another, which would split
        // one player's events among several users.
        System::SetProperty("userid", id);
        return id;
    }

    std::string Analytics::NewUUID()
    {
        uuid_t id;
        uuid_generate(id);
        // A UUID's text is 36 characters, 32 digits and 4 hyphens, and uuid_unparse_lower adds the
        // closing zero.
        char text[37] = {};
        uuid_unparse_lower(id, text);
        return text;
    }
}
