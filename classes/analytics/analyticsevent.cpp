#include "analytics/analyticsevent.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "core/base64.h"

namespace Orvane
{
    AnalyticsEvent::AnalyticsEvent(const std::string& route, const std::string& body, const std::string& secretkey)
        : route(route), body(body), header("Authorization: " + Sign(body, secretkey))
    {
    }

    std::string AnalyticsEvent::Sign(const std::string& body, const std::string& secretkey)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // The key length is an int for OpenSSL; no real key comes near it.
        if (secretkey.size() > size_t(INT_MAX)) return "";
        // c_str() is never null, so an empty key is a key of length 0 rather
        // than a missing one.
        if (HMAC(EVP_sha256(), secretkey.c_str(), int(secretkey.size()),
                 reinterpret_cast<const unsigned char*>(body.c_str()), body.size(), digest, &length) == nullptr)
            return "";
        return base64_encode(digest, length);
    }
}
