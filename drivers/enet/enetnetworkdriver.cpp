/*
 * Starts ENet once for the process, makes the driver's clients, peers and servers, and turns
 * received packets into messages. Register hands Make to NetworkDriver as its factory. Initialize
 * is called by the driver and by each client, so either may come first, and the callbacks it
 * installs are what lets Receive pass a packet's memory on to a bank.
 */
#include "drivers/enet/enetnetworkdriver.h"

#include <cstdlib>
#include <cstring>

#include "core/bank.h"
#include "core/debug.h"
#include "drivers/enet/enetclient.h"
#include "drivers/enet/enetpacketguard.h"
#include "drivers/enet/enetpeer.h"
#include "drivers/enet/enetserver.h"
#include "network/message.h"
#include "network/messagecodec.h"

namespace Orvane
{
    namespace
    {
        bool enetstarted = false;
    }

    void ENetNetworkDriver::Register() { NetworkDriver::SetFactory(&ENetNetworkDriver::Make); }

    NetworkDriver* ENetNetworkDriver::Make() { return new ENetNetworkDriver(); }

    void ENetNetworkDriver::Initialize(const char* failure)
    {
        // Later calls end here, so only the first caller's text can be reported.
        if (enetstarted) return;
        // Received packets hand their blocks to banks, which free them with
        // std::free: ENet must allocate with the matching std::malloc.
        ENetCallbacks callbacks{};
        callbacks.malloc = [](size_t size) { return std::malloc(size); };
        callbacks.free = [](void* block) { std::free(block); };
        if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0) Debug::Error(failure);
        enetstarted = true;
    }

    enet_uint32 ENetNetworkDriver::PacketFlags(int flags)
    {
        enet_uint32 result = 0;
        // Bit 2 asks for reliable delivery, and bit 1 keeps the order, so its absence sets a flag.
        // 3 gives reliable alone, 2 gives both flags, 1 gives none and 0 gives unsequenced alone.
        if ((flags & 2) != 0) result |= ENET_PACKET_FLAG_RELIABLE;
        if ((flags & 1) == 0) result |= ENET_PACKET_FLAG_UNSEQUENCED;
        return result;
    }

    Message* ENetNetworkDriver::Receive(ENetPacket* packet, Peer* peer)
    {
        int id = 0;
        // The packet is this method's to destroy on every path, this one included.
        if (!MessageCodec::ReadId(packet->data, packet->dataLength, id))
        {
            enet_packet_destroy(packet);
            return nullptr;
        }
        Bank* data = nullptr;
        // The subtraction is unsigned and would wrap on a packet shorter than an id, so it relies
        // on ReadId having accepted the packet.
        size_t payload = packet->dataLength - MessageCodec::IdSize;
        // A packet flagged NO_ALLOCATE does not own its data, so that block cannot be given away
        // and is copied below.
        if (payload > 0 && (packet->flags & ENET_PACKET_FLAG_NO_ALLOCATE) == 0)
        {
            // The payload moves to the front of the packet's own block, which
            // the bank takes, instead of to a block of its own.
            std::memmove(packet->data, packet->data + MessageCodec::IdSize, payload);
            data = Bank::Adopt(packet->data, int(payload));
            // With the pointer cleared, enet_packet_destroy frees only the packet itself and not
            // the block the bank now owns.
            packet->data = nullptr;
            packet->dataLength = 0;
        }
        else if (payload > 0)
        {
            data = Bank::Create(int(payload));
            data->PokeMem(0, packet->data + MessageCodec::IdSize, int(payload));
        }
        enet_packet_destroy(packet);
        // A message of an id alone carries a null bank.
        return new Message(id, peer, data);
    }

    ENetNetworkDriver::ENetNetworkDriver() { Initialize("Failed to initialize ENet."); }

    Client* ENetNetworkDriver::CreateClient() { return new ENetClient(); }

    Peer* ENetNetworkDriver::CreatePeer() { return new ENetPeer(); }

    Server* ENetNetworkDriver::CreateServer(int port)
    {
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = enet_uint16(port);
        ENetHost* host = enet_host_create(&address, ServerPeers, ServerChannels, 0, 0);
        // ENet gives no host where the port cannot be bound, for instance because it is in use.
        if (host == nullptr) return nullptr;
        // The limits and the guard are set before the host is first serviced, so that no packet is
        // received without them.
        host->maximumPacketSize = ServerPacketLimit;
        host->maximumWaitingData = ServerWaitingLimit;
        ENetPacketGuard::Install(host);
        return new ENetServer(host);
    }
}
