#pragma once

#include <cstddef>

#include <enet/enet.h>

#include "network/networkdriver.h"

namespace Orvane
{
    class Message;
    class Peer;

    // The network driver over ENet. ENet is started once per process and never
    // shut down by the engine.
    class ENetNetworkDriver : public NetworkDriver
    {
    public:
        // What a host accepts: ENet's defaults (32 MiB per packet and per peer
        // of received data the engine has not taken yet) would let a remote
        // end make the engine hold gigabytes. A client has one peer; a server
        // may have 1024, so each of its peers gets less room. A peer that
        // sends a larger packet is dropped (ENetPacketGuard).
        static constexpr size_t ClientPacketLimit = 4u << 20;
        static constexpr size_t ClientWaitingLimit = 4u << 20;
        static constexpr size_t ServerPacketLimit = 1u << 20;
        static constexpr size_t ServerWaitingLimit = 512u << 10;
        static constexpr size_t ServerPeers = 1024;
        static constexpr size_t ServerChannels = 64;

        // Makes NetworkDriver::GetCurrent build this driver.
        static void Register();
        static NetworkDriver* Make();
        // Starts ENet unless it already runs; a failure is fatal with the text.
        static void Initialize(const char* failure);
        // The ENet packet flags of the engine's message flags (1 sequenced, 2 reliable).
        static enet_uint32 PacketFlags(int flags);
        // The message a received packet carries (see MessageCodec::Read), for
        // the caller to delete; destroys the packet, whose bytes the message's
        // bank keeps.
        static Message* Receive(ENetPacket* packet, Peer* peer);

        ENetNetworkDriver();

        Client* CreateClient() override;
        Peer* CreatePeer() override;
        Server* CreateServer(int port) override;
    };
}
