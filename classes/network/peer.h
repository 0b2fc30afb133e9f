#pragma once

#include <cstdint>

#include "network/address.h"

namespace Orvane
{
    class NetworkDriver;

    // One connection of a client or a server. Owned by the end that made it;
    // scripts never see it.
    class Peer
    {
    public:
        Peer();
        Peer(const Peer&) = delete;
        Peer& operator=(const Peer&) = delete;
        virtual ~Peer();

        // How long the connection may go without any answer from the other
        // end before Update reports it closed; 0 gives the transport's own
        // rule back. A transport without one ignores it.
        virtual void SetTimeout(int milliseconds);

        // The current network driver when the peer was made.
        NetworkDriver* driver = nullptr;
        // Not filled by the ENet classes.
        Address address;
        // How a server names the connection in Send and Disconnect: a server
        // never gives a number twice, so a number kept after the connection
        // ended reaches nobody, while the peer object itself is freed and its
        // memory may well hold the next connection's peer. 0 for a client's
        // peer.
        uint64_t id = 0;
    };
}
