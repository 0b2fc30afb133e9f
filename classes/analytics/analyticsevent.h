#pragma once

#include <string>

namespace Orvane
{
    // One request for the analytics service, built and signed when the event is
    // reported, sent when the session ends.
    class AnalyticsEvent
    {
    public:
        // The last segment of the request's path: "init" or "events".
        std::string route;
        // The JSON text sent as the request's body.
        std::string body;
        // The whole signature header line, "Authorization: " and the signature.
        std::string header;

        AnalyticsEvent() = default;
        // Signs the body with the key of this moment: a later change of keys
        // leaves the event's signature alone.
        AnalyticsEvent(const std::string& route, const std::string& body, const std::string& secretkey);

        // Base64 of the HMAC-SHA256 of the body, keyed with the secret key's
        // bytes (an empty key is a valid key).
        static std::string Sign(const std::string& body, const std::string& secretkey);
    };
}
