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
        if (size > 0) std::memcpy(packet + IdSize, payload, size);
    }

    Message* MessageCodec::Read(const unsigned char* packet, size_t size, Peer* peer)
    {
        if (packet == nullptr || size < size_t(IdSize)) return nullptr;
        uint32_t bits = 0;
        for (int i = 0; i < IdSize; ++i) bits |= uint32_t(packet[i]) << (8 * i);
        int id = int(bits);
        if (id == Message::Connected || id == Message::Disconnected) return nullptr;
        Bank* data = nullptr;
        size_t payload = size - IdSize;
        if (payload > 0)
        {
            // The transport's packet limit keeps this far below a bank's reach.
            if (payload > size_t(0x7fffffff)) return nullptr;
            data = Bank::Create(int(payload));
            data->PokeMem(0, packet + IdSize, int(payload));
        }
        return new Message(id, peer, data);
    }
}
