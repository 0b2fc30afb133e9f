/*
 * Drops or times out a connection through its ENet slot, doing nothing once the handle is null.
 */
#include "drivers/enet/enetpeer.h"

namespace Orvane
{
    ENetPeer::~ENetPeer()
    {
        if (peer == nullptr) return;
        // ENet keeps a slot's user data when it resets it.
        if (peer->data == this) peer->data = nullptr;
        enet_peer_disconnect_now(peer, 0);
    }

    void ENetPeer::SetTimeout(int milliseconds)
    {
        if (peer == nullptr) return;
        // Zeros are the library's defaults.
        const enet_uint32 limit = milliseconds > 0 ? enet_uint32(milliseconds) : 0;
        enet_peer_timeout(peer, 0, limit, limit);
    }
}
