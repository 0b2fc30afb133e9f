/*
 * Lays a message out as its id in IdSize bytes, lowest first, followed by the raw payload, and
 * turns such packets back into messages. Read lets ReadId check the packet before it creates a
 * bank, so a refused packet costs no allocation.
 */
#include "network/messagecodec.h"

#include <cstring>

#include "core/bank.h"
#include "network/message.h"

namespace Orvane
{
    void MessageCodec::Write(unsigned char* packet, int id, const void* payload, size_t size)
    {
        uint32_t bits = uint32_t(id);
        for (int i = 0; i < IdSize; ++i) packet[i] = static_cast<unsigned char>(bits >> (8 * i));
        // With size 0 the payload is not touched and may be null.
        if (size > 0) std::memcpy(packet + IdSize, payload, size);
    }

    bool MessageCodec::ReadId(const unsigned char* packet, size_t size, int& id)
    {
        if (packet == nullptr || size < size_t(IdSize)) return false;
        // The transport's packet limit keeps this far below a bank's reach.
        if (size - IdSize > size_t(0x7fffffff)) return false;
        uint32_t bits = 0;
        for (int i = 0; i < IdSize; ++i) bits |= uint32_t(packet[i]) << (8 * i);
        id = int(bits);
        // A packet carrying -1 or -2 is refused, since callers would take it for a local connect
        // or disconnect; id is already overwritten by then.
        return id != Message::Connected && id != Message::Disconnected;
    }

    Message* MessageCodec::Read(const unsigned char* packet, size_t size, Peer* peer)
    {
        int id = 0;
        if (!ReadId(packet, size, id)) return nullptr;
        Bank* data = nullptr;
        size_t payload = size - IdSize;
        if (payload > 0)
        {
            data = Bank::Create(int(payload));
            data->PokeMem(0, packet + IdSize, int(payload));
        }
        return new Message(id, peer, data);
    }
}
