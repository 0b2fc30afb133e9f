#include "drivers/enet/enetserver.h"

#include "core/bank.h"
#include "core/numbertostring.h"
#include "core/system.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "drivers/enet/enetpeer.h"
#include "network/message.h"
#include "network/messagecodec.h"

namespace Orvane
{
    namespace
    {
        const void* BankBytes(Bank* data) { return data != nullptr ? data->GetBuffer() : nullptr; }
        size_t BankSize(Bank* data) { return data != nullptr ? size_t(data->GetSize()) : 0; }
    }

    ENetServer::ENetServer(ENetHost* host) : host(host) {}

    ENetServer::~ENetServer()
    {
        for (auto& entry : peers) delete entry.second;
        peers.clear();
        if (host != nullptr) enet_host_destroy(host);
    }

    ENetPeer* ENetServer::Live(uint64_t id)
    {
        auto found = peers.find(id);
        return found != peers.end() ? found->second : nullptr;
    }

    ENetPeer* ENetServer::Owner(::ENetPeer* handle)
    {
        // A peer object clears the user data when it goes, so what is stored
        // there is alive; it must still be the one of this server's table.
        ENetPeer* peer = static_cast<ENetPeer*>(handle->data);
        if (peer == nullptr || Live(peer->id) != peer) return nullptr;
        return peer;
    }

    Message* ENetServer::Update(int timeout)
    {
        ENetEvent event;
        if (enet_host_service(host, &event, enet_uint32(timeout < 0 ? 0 : timeout)) <= 0) return nullptr;
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            ENetPeer* peer = new ENetPeer();
            peer->peer = event.peer;
            peer->id = ++lastid;
            event.peer->data = peer;
            peers[peer->id] = peer;
            return new Message(Message::Connected, peer, nullptr);
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            System::Print("Disconnected...");
            ENetPeer* peer = Owner(event.peer);
            event.peer->data = nullptr;
            if (peer == nullptr) return nullptr;
            // ENet gives this slot to the next connection: the peer must no
            // longer reach it. The caller frees the peer with the message.
            peer->peer = nullptr;
            peers.erase(peer->id);
            Message* message = new Message(Message::Disconnected, peer, nullptr);
            message->TakePeer();
            return message;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            if (event.packet == nullptr)
            {
                System::Print("Empty packet received?");
                return nullptr;
            }
            ENetPeer* peer = Owner(event.peer);
            if (peer != nullptr) return ENetNetworkDriver::Receive(event.packet, peer);
            enet_packet_destroy(event.packet);
            return nullptr;
        }
        default: return nullptr;
        }
    }

    void ENetServer::Disconnect(uint64_t peer, bool force)
    {
        ENetPeer* live = Live(peer);
        if (live == nullptr) return;
        enet_host_flush(host);
        if (!force)
        {
            enet_peer_disconnect(live->peer, 0);
            return;
        }
        // ENet reports nothing for a connection it drops at once, so the peer
        // goes now, as a client's does.
        peers.erase(peer);
        delete live;
    }

    ENetPacket* ENetServer::MakePacket(int id, const void* payload, size_t size, int flags)
    {
        ENetPacket* packet = enet_packet_create(nullptr, MessageCodec::PacketSize(size), ENetNetworkDriver::PacketFlags(flags));
        if (packet != nullptr) MessageCodec::Write(packet->data, id, payload, size);
        return packet;
    }

    bool ENetServer::Queue(uint64_t peer, int id, const void* payload, size_t size, int flags)
    {
        ENetPeer* live = Live(peer);
        if (live == nullptr) return false;
        // Sends are frequent: the line is only made when it will be printed.
        if (System::GetPrintEnabled()) System::Print("data size: " + NumberToString(uint64_t(MessageCodec::PacketSize(size))));
        ENetPacket* packet = MakePacket(id, payload, size, flags);
        if (packet == nullptr) return false;
        if (enet_peer_send(live->peer, 0, packet) == 0) return true;
        enet_packet_destroy(packet);
        return false;
    }

    bool ENetServer::Send(uint64_t peer, int id, Bank* data, int, int flags)
    {
        return Queue(peer, id, BankBytes(data), BankSize(data), flags);
    }

    bool ENetServer::Send(uint64_t peer, int id, const std::string& data, int, int flags)
    {
        return Queue(peer, id, data.c_str(), MessageCodec::TextPayloadSize(data), flags);
    }

    bool ENetServer::Broadcast(int id, Bank* data, int, int flags)
    {
        ENetPacket* packet = MakePacket(id, BankBytes(data), BankSize(data), flags);
        // ENet frees the packet once every peer has sent it, or at once when
        // none took it.
        if (packet != nullptr) enet_host_broadcast(host, 0, packet);
        return true;
    }

    bool ENetServer::Broadcast(int id, const std::string& data, int, int flags)
    {
        ENetPacket* packet = MakePacket(id, data.c_str(), MessageCodec::TextPayloadSize(data), flags);
        if (packet != nullptr) enet_host_broadcast(host, 0, packet);
        return true;
    }
}
