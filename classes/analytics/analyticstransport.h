#pragma once

#include <string>

namespace Orvane
{
    class AnalyticsEvent;

    // The HTTP side of analytics: one POST of one request to the service, and
    // the address it goes to.
    class AnalyticsTransport
    {
    public:
        // The service's own host, used when "analyticshost" is not set.
        static const char* const DefaultHost;
        // Answers beyond this size are cut; the service's are a few bytes.
        static constexpr size_t MaxAnswerSize = 64 * 1024;

        struct Answer
        {
            // The transfer finished (whatever the status said).
            bool completed = false;
            // The HTTP status; 0 when the transfer did not finish.
            long status = 0;
            // The answer's body (at most MaxAnswerSize bytes).
            std::string text;
            // The transfer library's reason when the transfer failed.
            std::string error;

            // Only a 2xx answer means the service took the request.
            bool Accepted() const { return completed && status >= 200 && status < 300; }
        };

        // The property "analyticshost": a host or host:port is reached over
        // https; a value that begins with "http://" or "https://" is the base
        // as written. Empty: https and the service's own host.
        static std::string GetBaseURL();
        // The request's address: the base, "/v2/", the game key and the route.
        static std::string GetURL(const std::string& gamekey, const std::string& route);

        // The transfer library's process-wide set-up and its end, paired.
        static bool Startup();
        static void Cleanup();

        // Sends the request and waits at most timeoutms for it to finish.
        static Answer Post(const AnalyticsEvent& request, const std::string& gamekey, int timeoutms);
    };
}
