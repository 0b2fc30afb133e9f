#pragma once

#include <enet/enet.h>

#include "network/peer.h"

namespace Orvane
{
    // A connection over ENet. The handle is an ENet slot, which ENet hands to
    // the next connection once this one has ended: whoever ends the connection
    // clears the handle, so a stale peer reaches nobody.
    class ENetPeer : public Peer
    {
    public:
        // Drops a live connection at once.
        ~ENetPeer() override;
        // ENet's own rule otherwise gives a silent connection up to half a
        // minute and more.
        void SetTimeout(int milliseconds) override;

        // Null when the connection has ended.
        ::ENetPeer* peer = nullptr;
    };
}
