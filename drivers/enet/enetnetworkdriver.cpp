#include "drivers/enet/enetnetworkdriver.h"

#include "core/debug.h"
#include "drivers/enet/enetclient.h"
#include "drivers/enet/enetpeer.h"
#include "drivers/enet/enetserver.h"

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
        if (enetstarted) return;
        if (enet_initialize() != 0) Debug::Error(failure);
        enetstarted = true;
    }

    enet_uint32 ENetNetworkDriver::PacketFlags(int flags)
    {
        enet_uint32 result = 0;
        if ((flags & 2) != 0) result |= ENET_PACKET_FLAG_RELIABLE;
        if ((flags & 1) == 0) result |= ENET_PACKET_FLAG_UNSEQUENCED;
        return result;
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
        if (host == nullptr) return nullptr;
        host->maximumPacketSize = ServerPacketLimit;
        host->maximumWaitingData = ServerWaitingLimit;
        return new ENetServer(host);
    }
}
