#pragma once

#include <unordered_set>

#include <enet/enet.h>

#include "network/server.h"

namespace Orvane
{
    class ENetPeer;

    // A server over an ENet host listening on every local address. It keeps a
    // peer for every live connection, found again through ENet's per-peer user
    // data; a peer leaves with its connection (see Server).
    class ENetServer : public Server
    {
    public:
        // Takes the host, made by the driver.
        explicit ENetServer(ENetHost* host);
        ~ENetServer() override;

        Message* Update(int timeout) override;
        void Disconnect(Peer* peer, bool force) override;
        bool Send(Peer* peer, int id, const std::string& data, int channel, int flags) override;
        bool Send(Peer* peer, int id, Bank* data, int channel, int flags) override;
        bool Broadcast(int id, Bank* data, int channel, int flags) override;
        bool Broadcast(int id, const std::string& data, int channel, int flags) override;

        // Live connections.
        int CountPeers() const { return int(peers.size()); }

        ENetHost* host = nullptr;

    private:
        std::unordered_set<Peer*> peers;

        // The peer when it names a live connection of this server, else null.
        ENetPeer* Live(Peer* peer);
        bool Queue(Peer* peer, int id, const void* payload, size_t size, int flags);
        ENetPacket* MakePacket(int id, const void* payload, size_t size, int flags);
    };
}
