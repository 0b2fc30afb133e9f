/*
 * Sends one analytics request as a blocking libcurl POST and reports the outcome in an Answer. The
 * address is built from the host property, the escaped game key and the request's route, while the
 * headers carry the signature the request was built with. Post keeps nothing between calls: it
 * makes a new handle and header list each time and frees both on return. Startup has to succeed
 * before the first Post, and Cleanup belongs after the last one.
 */
#include "analytics/analyticstransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "analytics/analyticsevent.h"
#include "core/string.h"
#include "core/system.h"

namespace Orvane
{
    const char* const AnalyticsTransport::DefaultHost = "api.gameanalytics.com";

    namespace
    {
        struct EasyCleanup
        {
            void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
        };
        struct ListCleanup
        {
            void operator()(curl_slist* list) const { curl_slist_free_all(list); }
        };
        struct TextCleanup
        {
            void operator()(char* text) const { curl_free(text); }
        };
        typedef std::unique_ptr<CURL, EasyCleanup> EasyHandle;
        typedef std::unique_ptr<curl_slist, ListCleanup> HeaderList;
        typedef std::unique_ptr<char, TextCleanup> CurlText;

        bool StartsWith(const std::string& text, const std::string& prefix)
        {
            return text.size() >= prefix.size() && String::Lower(text.substr(0, prefix.size())) == prefix;
        }

        // Keeps the whole answer up to the limit: a service may send it in
        // several pieces.
        size_t KeepAnswer(char* data, size_t size, size_t count, void* user)
        {
            std::string* text = static_cast<std::string*>(user);
            size_t length = size * count;
            if (text->size() < AnalyticsTransport::MaxAnswerSize)
                text->append(data, std::min(length, AnalyticsTransport::MaxAnswerSize - text->size()));
            // The whole piece is reported as taken even when it was cut, because libcurl treats a
            // smaller count as a write error and fails the transfer. With 65530 bytes held and 100
            // arriving, 6 are appended and 100 returned.
            return length;
        }

        // The game key becomes one path segment whatever the script put in it.
        // (The escape needs no handle since libcurl 7.82.)
        std::string PathSegment(const std::string& text)
        {
            if (text.empty() || text.size() > size_t(INT_MAX)) return "";
            CurlText escaped(curl_easy_escape(nullptr, text.data(), int(text.size())));
            return escaped ? std::string(escaped.get()) : "";
        }

        HeaderList MakeHeaders(const AnalyticsEvent& request)
        {
            HeaderList list;
            const char* lines[] = {"Content-Type: application/json", request.header.c_str(),
                                   // No waiting for "100 Continue": the bodies are small.
                                   "Expect:"};
            for (const char* line : lines)
            {
                curl_slist* grown = curl_slist_append(list.get(), line);
                if (grown == nullptr) return nullptr;
                // From the second line on, the grown list has the same head as the old one, so the
                // old pointer must be let go first; reset alone would free the nodes just
                // extended. When an append fails, list still owns the earlier nodes and frees
                // them.
                list.release();
                list.reset(grown);
            }
            return list;
        }
    }

    std::string AnalyticsTransport::GetBaseURL()
    {
        std::string host = String::Trim(System::GetProperty("analyticshost"));
        if (host.empty()) host = DefaultHost;
        if (!StartsWith(host, "http://") && !StartsWith(host, "https://")) host = "https://" + host;
        while (!host.empty() && host.back() == '/') host.pop_back();
        return host;
    }

    std::string AnalyticsTransport::GetURL(const std::string& gamekey, const std::string& route)
    {
        // A key of "a/b" goes in as "a%2Fb"; the route is joined unescaped, so it has to be a
        // plain segment already.
        return GetBaseURL() + "/v2/" + PathSegment(gamekey) + "/" + route;
    }

    bool AnalyticsTransport::Startup() { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }

    void AnalyticsTransport::Cleanup() { curl_global_cleanup(); }

    AnalyticsTransport::Answer AnalyticsTransport::Post(const AnalyticsEvent& request, const std::string& gamekey,
                                                        int timeoutms)
    {
        Answer answer;
        EasyHandle handle(curl_easy_init());
        HeaderList headers = MakeHeaders(request);
        if (!handle || !headers)
        {
            answer.error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
            return answer;
        }
        std::string url = GetURL(gamekey, request.route);
        CURL* curl = handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Whatever the property says, nothing but the web is reached.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        // libcurl keeps this pointer rather than a copy, so the body must stay unchanged until
        // perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // A time-out of 0 would mean none at all.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutms > 0 ? timeoutms : 1));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.text);

        CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK)
        {
            // The status stays 0 here, but text may already hold part of an answer that broke off.
            answer.error = curl_easy_strerror(code);
            return answer;
        }
        answer.completed = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        return answer;
    }
}
