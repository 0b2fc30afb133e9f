#pragma once

#include <cstddef>
#include <string>

namespace Orvane
{
    class Message;
    class Peer;

    // The wire form of a message, one transport packet each: the id as a signed
    // 32-bit little-endian number, then the payload bytes.
    class MessageCodec
    {
    public:
        static constexpr int IdSize = 4;

        // The packet size for a payload of that many bytes.
        static size_t PacketSize(size_t payloadsize) { return IdSize + payloadsize; }
        // Fills a packet of PacketSize(size) bytes.
        static void Write(unsigned char* packet, int id, const void* payload, size_t size);
        // The payload of a text message: its characters and a terminating zero;
        // nothing for an empty text.
        static size_t TextPayloadSize(const std::string& text) { return text.empty() ? 0 : text.size() + 1; }

        // The message a received packet carries, for the caller to delete; null
        // when the packet is shorter than an id, and for the ids of the local
        // connect and disconnect events, which a remote end could only forge.
        static Message* Read(const unsigned char* packet, size_t size, Peer* peer);
        // The id of a packet Read would take, false where Read gives null.
        static bool ReadId(const unsigned char* packet, size_t size, int& id);
    };
}
