#include "drivers/enet/enetpacketguard.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/numbertostring.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        // ENet's header and commands are in network byte order.
        uint16_t Net16(const enet_uint8* at) { return uint16_t((unsigned(at[0]) << 8) | unsigned(at[1])); }

        uint32_t Net32(const enet_uint8* at)
        {
            return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
        }

        // The header without the sent time that only some datagrams carry.
        constexpr size_t ShortHeader = offsetof(ENetProtocolHeader, sentTime);

        std::string AddressText(const ENetAddress& address)
        {
            char ip[64] = {};
            if (enet_address_get_host_ip(&address, ip, sizeof(ip)) != 0) return "a peer";
            return std::string(ip) + ":" + NumberToString(int(address.port));
        }
    }

    ENetPacketGuard::Datagram ENetPacketGuard::Read(const enet_uint8* data, size_t size, bool checksum)
    {
        Datagram datagram;
        if (data == nullptr || size < ShortHeader) return datagram;
        const uint16_t header = Net16(data);
        datagram.session = uint8_t((header & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT);
        datagram.peerid = uint16_t(header & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
        size_t at = (header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader) : ShortHeader;
        if (checksum) at += sizeof(enet_uint32);
        if (at > size) return datagram;
        datagram.readable = true;
        // The engine's hosts take no compressed datagrams: ENet drops them unread.
        if ((header & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return datagram;
        // The commands as ENet walks them: it stops at the first one it cannot
        // read, and so does the guard.
        while (size - at >= sizeof(ENetProtocolCommandHeader))
        {
            const enet_uint8 command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
            if (command >= ENET_PROTOCOL_COMMAND_COUNT) break;
            const size_t length = enet_protocol_command_size(command);
            if (length == 0 || size - at < length) break;
            const enet_uint8* body = data + at;
            at += length;
            size_t payload = 0;
            switch (command)
            {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: payload = Net16(body + offsetof(ENetProtocolSendReliable, dataLength)); break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: payload = Net16(body + offsetof(ENetProtocolSendUnreliable, dataLength)); break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: payload = Net16(body + offsetof(ENetProtocolSendUnsequenced, dataLength)); break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                payload = Net16(body + offsetof(ENetProtocolSendFragment, dataLength));
                // A fragment announces the whole packet it belongs to.
                datagram.largest = std::max<uint64_t>(datagram.largest, Net32(body + offsetof(ENetProtocolSendFragment, totalLength)));
                break;
            default: break;
            }
            datagram.largest = std::max<uint64_t>(datagram.largest, payload);
            if (payload > size - at) break;
            at += payload;
        }
        return datagram;
    }

    void ENetPacketGuard::Install(ENetHost* host)
    {
        if (host != nullptr) host->intercept = &ENetPacketGuard::Intercept;
    }

    ::ENetPeer* ENetPacketGuard::Sender(ENetHost* host, const Datagram& datagram)
    {
        // The checks ENet makes before it reads a datagram's commands for a
        // peer: a datagram that fails them is not the peer's.
        if (!datagram.readable || datagram.peerid >= host->peerCount) return nullptr;
        ::ENetPeer* peer = &host->peers[datagram.peerid];
        if (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER) return nullptr;
        const bool sameaddress = host->receivedAddress.host == peer->address.host && host->receivedAddress.port == peer->address.port;
        if (!sameaddress && peer->address.host != ENET_HOST_BROADCAST) return nullptr;
        if (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && datagram.session != peer->incomingSessionID) return nullptr;
        return peer;
    }

    int ENET_CALLBACK ENetPacketGuard::Intercept(ENetHost* host, ENetEvent* event)
    {
        // Without an event to report the end with, the connection is left to
        // ENet's own handling.
        if (event == nullptr) return 0;
        const Datagram datagram = Read(host->receivedData, host->receivedDataLength, host->checksum != nullptr);
        if (datagram.largest <= host->maximumPacketSize) return 0;
        ::ENetPeer* peer = Sender(host, datagram);
        if (peer == nullptr) return 0;
        System::Print("Error: Disconnected " + AddressText(peer->address) + ": it sent a packet of " +
                      NumberToString(datagram.largest) + " bytes, over the limit of " +
                      NumberToString(uint64_t(host->maximumPacketSize)) + ".");
        // ENet reports nothing for a connection it drops at once: the guard
        // reports it as ENet reports a lost one, the peer's slot already reset
        // and its user data kept.
        enet_peer_disconnect_now(peer, 0);
        event->type = ENET_EVENT_TYPE_DISCONNECT;
        event->peer = peer;
        event->channelID = 0;
        event->data = 0;
        event->packet = nullptr;
        return 1;
    }
}
