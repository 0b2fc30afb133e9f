#pragma once

#include <cstdint>
#include <string>

#include "analytics/analyticsevent.h"

namespace Orvane
{
    // The client of the analytics service. Scripts report usage events; each
    // is built and signed at once and queued, and the queue is sent when the
    // session ends (Disable, which the process exit also calls). Everything
    // runs on the calling thread: Enable waits for the service's answer, and
    // Disable sends within a fixed time budget.
    class Analytics
    {
    public:
        // Milliseconds: the wait for the session's start, the wait for one
        // event, and the time Disable may spend on the queue.
        static constexpr int InitTimeout = 4000;
        static constexpr int EventTimeout = 3000;
        static constexpr int SendBudget = 5000;

        static void SetKeys(const std::string& gamekey, const std::string& secretkey);
        // True when a session is open (also when it already was).
        static bool Enable();
        // True when every queued request was taken by the service (also when
        // no session was open).
        static bool Disable();

        // The "stats" switch of the command line: switched off, no session
        // opens and nothing is sent for the whole run.
        static void SetSwitchedOff(bool off);
        static bool GetSwitchedOff();

        // Each report answers true when the event was queued; outside an open
        // session it is dropped.
        static bool SendGenericEvent(const std::string& event_id);
        static bool SendGenericEvent(const std::string& event_id, float value);
        static bool SendProgressEvent(const std::string& status, const std::string& progression);
        static bool SendProgressEvent(const std::string& status, const std::string& progression, int score);
        static bool SendProgressEvent(const std::string& status, const std::string& progression, int score,
                                      int attempt_num);
        static bool SendResourceEvent(const std::string& flow, const std::string& currency,
                                      const std::string& item_type, const std::string& item_id, float amount);
        // An empty cart type or receipt is left out of the event.
        static bool SendBusinessEvent(const std::string& item_type, const std::string& item_id, int amount,
                                      const std::string& currency, uint64_t transaction_num,
                                      const std::string& cart_type = "", const std::string& receipt_info = "");
        static bool SendErrorEvent(const std::string& severity, const std::string& message);

        // Builds an event of the category with the kind's own fields (JSON
        // members without braces) and appends it to the queue; false outside a
        // session.
        static bool QueueEvent(const std::string& category, const std::string& extra);
        // The "events" request of one event, signed with the current secret key.
        static AnalyticsEvent BuildEvent(const std::string& category, const std::string& extra);

        // The Steam user the game runs as. Steam installs it while it runs.
        struct SteamUser
        {
            virtual ~SteamUser() = default;
            virtual bool GetInitialized() = 0;
            virtual uint64_t GetSteamID() = 0;
        };

        // Not owned; null: no Steam.
        static void SetSteamUser(SteamUser* user);

        // The user's id: while Steam runs, a number made from the Steam ID;
        // otherwise a random UUID made once and kept in the settings as
        // "userid", from which nothing about the user can be read back.
        static std::string GetUserID();
        // A new random UUID as 36 lower-case characters.
        static std::string NewUUID();
    };
}
