#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    // The address of a remote host: an IPv4 address in network byte order (as
    // the transport holds it; 0 is any address) and a port in host order.
    class Address
    {
    public:
        Address() = default;
        // Both stored as given; the port is cut to 16 bits.
        Address(int ip, int port);
        // The host is a name or a dotted address. A host that cannot be
        // resolved gets the address no connection can reach.
        Address(const std::string& host, int port);

        uint32_t ip = 0;
        uint16_t port = 0;
        // No constructor fills it.
        std::string hostname;

        // The IPv4 address of a host name or dotted text; INADDR_NONE when the
        // text names none.
        static uint32_t Resolve(const std::string& host);
    };
}
