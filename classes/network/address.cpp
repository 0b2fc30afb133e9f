#include "network/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Orvane
{
    Address::Address(int ip, int port) : ip(uint32_t(ip)), port(uint16_t(port)) {}

    Address::Address(const std::string& host, int port) : ip(Resolve(host)), port(uint16_t(port)) {}

    uint32_t Address::Resolve(const std::string& host)
    {
        // The host database first, then the text as a dotted address. An
        // unresolved name must not become 0: that is "any address", which a
        // connection would take for this machine.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr)
        {
            uint32_t result = INADDR_NONE;
            for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
            {
                if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
                result = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
                break;
            }
            freeaddrinfo(found);
            if (result != INADDR_NONE) return result;
        }
        in_addr parsed{};
        if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) return parsed.s_addr;
        return INADDR_NONE;
    }
}
