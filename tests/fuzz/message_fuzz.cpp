// Received network packets fed with arbitrary bytes: the message decoder, and
// the debugger's breakpoint list read from the same bytes as a payload.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/bank.h"
#include "network/breakpointlist.h"
#include "network/message.h"
#include "network/messagecodec.h"

using namespace Orvane;

namespace
{
    void CheckMessage(const uint8_t* data, size_t size)
    {
        std::unique_ptr<Message> message(MessageCodec::Read(data, size, nullptr));
        if (!message)
        {
            // Only short packets and the local event ids are dropped.
            if (size >= 4)
            {
                int32_t id = 0;
                std::memcpy(&id, data, 4);
                if (id != Message::Connected && id != Message::Disconnected) std::abort();
            }
            return;
        }
        size_t payload = size - 4;
        if (message->id == Message::Connected || message->id == Message::Disconnected) std::abort();
        if ((message->data == nullptr) != (payload == 0)) std::abort();
        if (message->data != nullptr &&
            (size_t(message->data->GetSize()) != payload || std::memcmp(message->data->GetBuffer(), data + 4, payload) != 0))
            std::abort();
        // Writing it again gives the packet back.
        std::string packet(MessageCodec::PacketSize(payload), '\0');
        MessageCodec::Write(reinterpret_cast<unsigned char*>(&packet[0]), message->id,
                            message->data != nullptr ? message->data->GetBuffer() : nullptr, payload);
        if (std::memcmp(packet.data(), data, size) != 0) std::abort();
    }

    void CheckBreakpoints(const uint8_t* data, size_t size)
    {
        std::vector<BreakpointList::Entry> entries = BreakpointList::Parse(data, size);
        // Each entry takes at least 9 bytes after the 4-byte count.
        if (entries.size() > (size >= 4 ? (size - 4) / 9 : 0)) std::abort();
        std::string again = BreakpointList::Encode(entries);
        std::vector<BreakpointList::Entry> reparsed =
            BreakpointList::Parse(reinterpret_cast<const unsigned char*>(again.data()), again.size());
        if (reparsed.size() != entries.size()) std::abort();
        for (size_t i = 0; i < entries.size(); ++i)
            if (reparsed[i].set != entries[i].set || reparsed[i].file != entries[i].file || reparsed[i].line != entries[i].line)
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckMessage(data, size);
    CheckBreakpoints(data, size);
    if (size >= 4) CheckBreakpoints(data + 4, size - 4);
    return 0;
}
