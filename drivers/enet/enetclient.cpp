/*
 * Runs one connection over an ENet host with a single peer slot. Connect only starts the
 * connection; Update services the host and turns its events into messages, the first of them
 * Connected once the other end has answered. The client owns the peer object that Connect returns
 * and its messages carry, and deletes it on a forced Disconnect, on the next Connect and when it
 * is destroyed itself.
 */
#include "drivers/enet/enetclient.h"

#include "core/bank.h"
#include "core/debug.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "drivers/enet/enetpacketguard.h"
#include "drivers/enet/enetpeer.h"
#include "network/address.h"
#include "network/message.h"
#include "network/messagecodec.h"

namespace Orvane
{
    ENetClient::ENetClient()
    {
        ENetNetworkDriver::Initialize("Failed to initialize enet.");
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        if (host == nullptr) Debug::Error("Failed to create client.");
        host->maximumPacketSize = ENetNetworkDriver::ClientPacketLimit;
        host->maximumWaitingData = ENetNetworkDriver::ClientWaitingLimit;
        ENetPacketGuard::Install(host);
    }

    ENetClient::~ENetClient()
    {
        // The peer goes first, because ENet keeps its handle in the host's memory.
        Disconnect(true);
        enet_host_destroy(host);
    }

    ::ENetPeer* ENetClient::Handle() { return peer != nullptr ? static_cast<ENetPeer*>(peer)->peer : nullptr; }

    Peer* ENetClient::Connect(Address* address)
    {
        // This runs before the address is checked, so a null address still drops the present
        // connection.
        Disconnect(true);
        if (address == nullptr) return nullptr;
        ENetAddress target{};
        target.host = address->ip;
        target.port = address->port;
        ::ENetPeer* handle = enet_host_connect(host, &target, 2, 0);
        if (handle == nullptr) return nullptr;
        ENetPeer* created = new ENetPeer();
        created->peer = handle;
        peer = created;
        return peer;
    }

    void ENetClient::Disconnect(bool force)
    {
        if (peer == nullptr) return;
        // enet_peer_disconnect throws away what is still queued, so messages already sent by the
        // caller go out first.
        enet_host_flush(host);
        if (!force)
        {
            // The peer object stays until a forced disconnect, so that Update can still match the
            // closing event to it. Once that event has come the handle is null and there is
            // nothing left to ask.
            if (Handle() != nullptr) enet_peer_disconnect(Handle(), 0);
            return;
        }
        delete peer;
        peer = nullptr;
    }

    bool ENetClient::Queue(int id, const void* payload, size_t size)
    {
        ::ENetPeer* handle = Handle();
        if (handle == nullptr) return false;
        // Given no data, ENet only reserves the block, and the message is written straight into
        // it.
        ENetPacket* packet = enet_packet_create(nullptr, MessageCodec::PacketSize(size), ENET_PACKET_FLAG_RELIABLE);
        if (packet == nullptr) return false;
        MessageCodec::Write(packet->data, id, payload, size);
        // On success ENet owns the packet and frees it itself; on failure it is still ours to
        // destroy.
        if (enet_peer_send(handle, 0, packet) == 0) return true;
        enet_packet_destroy(packet);
        return false;
    }

    bool ENetClient::Send(int id, Bank* data, int, int)
    {
        if (data == nullptr || data->GetSize() == 0) return Queue(id, nullptr, 0);
        return Queue(id, data->GetBuffer(), size_t(data->GetSize()));
    }

    bool ENetClient::Send(int id, const std::string& data, int, int)
    {
        return Queue(id, data.c_str(), MessageCodec::TextPayloadSize(data));
    }

    Message* ENetClient::Update(int timeout)
    {
        ENetEvent event;
        // At most one event is taken a call. A negative timeout counts as 0, as -1 would turn into
        // a wait of some 49 days when made unsigned.
        if (enet_host_service(host, &event, enet_uint32(timeout < 0 ? 0 : timeout)) <= 0) return nullptr;
        ::ENetPeer* handle = Handle();
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            // An event from a handle other than the present one belongs to no current connection
            // and gives no message.
            if (handle == nullptr || event.peer != handle) return nullptr;
            return new Message(Message::Connected, peer, nullptr);
        case ENET_EVENT_TYPE_DISCONNECT:
            if (handle == nullptr || event.peer != handle) return nullptr;
            enet_host_flush(host);
            // ENet has reset the slot; the next connection may take it.
            static_cast<ENetPeer*>(peer)->peer = nullptr;
            return new Message(Message::Disconnected, peer, nullptr);
        case ENET_EVENT_TYPE_RECEIVE:
        {
            if (event.packet == nullptr) return nullptr;
            // Receive takes the packet over, so it is not destroyed here.
            return ENetNetworkDriver::Receive(event.packet, peer);
        }
        default: return nullptr;
        }
    }
}
