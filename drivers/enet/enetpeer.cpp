#include "drivers/enet/enetpeer.h"

namespace Orvane
{
    ENetPeer::~ENetPeer()
    {
        if (peer == nullptr) return;
        if (peer->data == this) peer->data = nullptr;
        enet_peer_disconnect_now(peer, 0);
    }
}
