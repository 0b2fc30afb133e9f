#pragma once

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

        // The current network driver when the peer was made.
        NetworkDriver* driver = nullptr;
        // Not filled by the ENet classes.
        Address address;
    };
}
