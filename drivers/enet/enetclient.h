#pragma once

#include <enet/enet.h>

#include "network/client.h"

namespace Orvane
{
    // A client over its own ENet host: no local address, one peer, two
    // channels. It sends every message reliably and in order, whatever the
    // flags say, on channel 0.
    class ENetClient : public Client
    {
    public:
        ENetClient();
        ~ENetClient() override;

        Peer* Connect(Address* address) override;
        void Disconnect(bool force) override;
        bool Send(int id, Bank* data, int channel, int flags) override;
        bool Send(int id, const std::string& data, int channel, int flags) override;
        Message* Update(int timeout) override;
        size_t GetPacketLimit() const override { return host->maximumPacketSize; }

        ENetHost* host = nullptr;

    private:
        bool Queue(int id, const void* payload, size_t size);
        ::ENetPeer* Handle();
    };
}
