#pragma once

#include <cstddef>
#include <cstdint>

#include <enet/enet.h>

namespace Orvane
{
    // Drops a peer that sends a packet larger than its host takes. ENet itself
    // refuses such a packet's fragments without a word and never acknowledges
    // them: the sender resends them until it gives up, and everything it sends
    // after them on that channel waits behind them, never delivered. The guard
    // reads each datagram before ENet does; a connected peer that announces an
    // oversized packet is disconnected at once and reported to the host's
    // caller as a connection that ended.
    class ENetPacketGuard
    {
    public:
        // Puts the guard in front of the host's own reading.
        static void Install(ENetHost* host);

    private:
        // What one datagram's header and commands say.
        struct Datagram
        {
            // False when the header cannot be read (ENet then drops the datagram itself).
            bool readable = false;
            // The sender's slot in the receiving host and its session.
            uint16_t peerid = 0;
            uint8_t session = 0;
            // The largest whole packet its send commands announce; 0 without any.
            uint64_t largest = 0;
        };

        // Reads a datagram as the host receives it; checksum tells whether the
        // host's datagrams carry one after the header.
        static Datagram Read(const enet_uint8* data, size_t size, bool checksum);
        static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent* event);
        // The connected peer that sent the datagram the host holds, else null.
        static ::ENetPeer* Sender(ENetHost* host, const Datagram& datagram);
    };
}
