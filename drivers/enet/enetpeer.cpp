#include "drivers/enet/enetpeer.h"

namespace Orvane
{
    ENetPeer::~ENetPeer()
    {
        if (peer == nullptr) return;
        if (peer->data == this) peer->data = nullptr;
        enet_peer_disconnect_now(peer, 0);
    }

    void ENetPeer::SetTimeout(int milliseconds)
    {
        if (peer == nullptr || milliseconds <= 0) return;
        enet_peer_timeout(peer, 0, enet_uint32(milliseconds), enet_uint32(milliseconds));
    }
}
