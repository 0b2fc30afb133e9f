#pragma once

#include <cstdint>
#include <unordered_map>

#include <enet/enet.h>

#include "network/server.h"

namespace Orvane
{
    class ENetPeer;

    // A server over an ENet host listening on every local address. It keeps a
    // peer for every live connection, found again through ENet's per-peer user
    // data and by its id; a peer leaves with its connection (see Server).
    class ENetServer : public Server
    {
    public:
        // Takes the host, made by the driver.
        explicit ENetServer(ENetHost* host);
        ~ENetServer() override;

        Message* Update(int timeout) override;
        void Disconnect(uint64_t peer, bool force) override;
        bool Send(uint64_t peer, int id, const std::string& data, int channel, int flags) override;
        bool Send(uint64_t peer, int id, Bank* data, int channel, int flags) override;
        bool Broadcast(int id, Bank* data, int channel, int flags) override;
        bool Broadcast(int id, const std::string& data, int channel, int flags) override;

        // Live connections.
        int CountPeers() const { return int(peers.size()); }

        ENetHost* host = nullptr;

    private:
        // Live connections by id.
        std::unordered_map<uint64_t, ENetPeer*> peers;
        // The id the last connection got; ids are never given again.
        uint64_t lastid = 0;

        // The peer of the live connection with that id, else null.
        ENetPeer* Live(uint64_t id);
        // The peer stored with an ENet connection, when it is still live.
        ENetPeer* Owner(::ENetPeer* handle);
        bool Queue(uint64_t peer, int id, const void* payload, size_t size, int flags);
        ENetPacket* MakePacket(int id, const void* payload, size_t size, int flags);
    };
}
