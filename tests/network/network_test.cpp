/*
 * Checks the networking pieces that can be tried without a live connection: choosing the current
 * driver, a client that has no peer, turning host names and ports into an address, and the two
 * binary formats, message packets and breakpoint lists. The driver tests work on one process-wide
 * current pointer, so the first of them saves it and puts it back. The format tests go both ways:
 * they encode known values, then feed the parsers hand-made bytes that are short, cut off or carry
 * a false count.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bank.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "network/address.h"
#include "network/breakpointlist.h"
#include "network/client.h"
#include "network/message.h"
#include "network/messagecodec.h"
#include "network/networkdriver.h"

using namespace Orvane;

namespace
{
    std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

    std::string PayloadText(Message* message)
    {
        // Keeps a message without a payload bank apart from one whose text is empty.
        if (message->data == nullptr) return "<none>";
        // The explicit size keeps zero bytes, so a terminator sent with the text shows in the
        // comparison.
        return std::string(reinterpret_cast<const char*>(message->data->GetBuffer()), size_t(message->data->GetSize()));
    }
}

TEST(NetworkDriver, GetCurrentMakesOneDriverAndSetCurrentReplacesIt)
{
    NetworkDriver* before = NetworkDriver::Peek();
    NetworkDriver::SetCurrent(nullptr);
    NetworkDriver::SetFactory(nullptr);
    EXPECT_EQ(NetworkDriver::GetCurrent(), nullptr) << "no backend registered";

    ENetNetworkDriver::Register();
    NetworkDriver* first = NetworkDriver::GetCurrent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NetworkDriver::GetCurrent(), first);
    EXPECT_EQ(first->GetName(), "");

    NetworkDriver* other = new ENetNetworkDriver();
    EXPECT_EQ(NetworkDriver::GetCurrent(), other) << "a new driver makes itself current";
    // This only moves the pointer: the other driver stays alive and is released by hand below.
    NetworkDriver::SetCurrent(first);
    EXPECT_EQ(NetworkDriver::GetCurrent(), first);
    other->Release();
    EXPECT_EQ(NetworkDriver::GetCurrent(), first) << "only the current driver clears the pointer";
    first->Release();
    // Peek reads the pointer without making a driver; GetCurrent would make a new one here, as a
    // factory is registered again.
    EXPECT_EQ(NetworkDriver::Peek(), nullptr);
    NetworkDriver::SetCurrent(before);
}

TEST(NetworkDriver, ClientsAndServersComeFromTheCurrentDriver)
{
    ENetNetworkDriver::Register();
    std::unique_ptr<Client> client(Client::Create());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->driver, NetworkDriver::GetCurrent());
    EXPECT_EQ(client->peer, nullptr);
    Bank* bank = Bank::Create(1);
    EXPECT_FALSE(client->Send(1, bank, 0, 2)) << "no connection";
    EXPECT_FALSE(client->Send(1, std::string("x"), 0, 2));
    // A failed send leaves the bank with the caller, who still has to release it.
    bank->Release();
    EXPECT_EQ(client->Update(0), nullptr);
    client->Disconnect(false);
    client->Disconnect(true);
}

TEST(Address, ResolvesDottedTextAndNamesAndCutsThePort)
{
    Address dotted("127.0.0.1", 8000);
    // The address is held in network byte order, hence htonl on the expected value.
    EXPECT_EQ(dotted.ip, htonl(0x7f000001u));
    EXPECT_EQ(dotted.port, 8000);
    EXPECT_EQ(dotted.hostname, "");
    EXPECT_EQ(Address("localhost", 1).ip, htonl(0x7f000001u));
    // The port keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(Address("127.0.0.1", 70000).port, 4464);
    // A numeric address is taken as it stands, with no byte swapping; only the port is cut, to
    // 70001 - 65536 = 4465.
    Address numbers(0x0100007f, 70001);
    EXPECT_EQ(numbers.ip, 0x0100007fu);
    EXPECT_EQ(numbers.port, 4465);
    EXPECT_EQ(Address().ip, 0u);
    EXPECT_EQ(Address().port, 0);
    // Not "any address", which a connection would take for this machine.
    EXPECT_EQ(Address("no such host.invalid", 1).ip, uint32_t(INADDR_NONE));
    EXPECT_EQ(Address("", 1).ip, uint32_t(INADDR_NONE));
}

TEST(MessageCodec, WritesTheIdLittleEndianBeforeThePayload)
{
    // Four bytes of id, then two letters and their terminator.
    unsigned char packet[7];
    MessageCodec::Write(packet, 5, "ab", MessageCodec::TextPayloadSize("ab"));
    EXPECT_EQ(std::vector<unsigned char>(packet, packet + 7), (std::vector<unsigned char>{0x05, 0, 0, 0, 'a', 'b', 0}));
    // -101 is 0xffffff9b, so its low byte 9b comes first. Only four bytes are compared, since the
    // rest still hold the earlier payload.
    MessageCodec::Write(packet, -101, nullptr, 0);
    EXPECT_EQ(std::vector<unsigned char>(packet, packet + 4), (std::vector<unsigned char>{0x9b, 0xff, 0xff, 0xff}));
    EXPECT_EQ(MessageCodec::TextPayloadSize(""), 0u);
}

TEST(MessageCodec, ReadsMessagesAndDropsShortPacketsAndLocalEventIds)
{
    struct Case
    {
        std::string packet;
        bool message;
        int id;
        std::string payload;
    };
    // Lengths are given because the packets contain zeros. Some literals are split so that a
    // letter such as a or f isn't read as part of the hex escape before it. Ids -1 and -2 are
    // dropped, while -101 passes, so being negative is not what rejects an id.
    const Case cases[] = {
        {std::string("\x07\x00\x00\x00", 4), true, 7, "<none>"},
        {std::string("\x05\x00\x00\x00" "ab\0", 7), true, 5, std::string("ab\0", 3)},
        {std::string("\x9b\xff\xff\xff" "x", 5), true, -101, "x"},
        {std::string("\x07\x00\x00", 3), false, 0, ""},
        {std::string(), false, 0, ""},
        {std::string("\xff\xff\xff\xff", 4), false, 0, ""},
        {std::string("\xfe\xff\xff\xff" "forged", 10), false, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        std::vector<unsigned char> bytes = Bytes(c.packet);
        std::unique_ptr<Message> message(MessageCodec::Read(bytes.data(), bytes.size(), nullptr));
        ASSERT_EQ(message != nullptr, c.message);
        if (!message) continue;
        EXPECT_EQ(message->id, c.id);
        EXPECT_EQ(PayloadText(message.get()), c.payload);
    }
}

TEST(BreakpointList, ParsesCompleteEntriesAndStopsAtThePayloadsEnd)
{
    std::vector<BreakpointList::Entry> entries = {{true, "c:/game/scripts/main.lua", 9}, {false, "b.lua", 3}};
    std::string whole = BreakpointList::Encode(entries);
    std::vector<unsigned char> bytes = Bytes(whole);
    std::vector<BreakpointList::Entry> parsed = BreakpointList::Parse(bytes.data(), bytes.size());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_TRUE(parsed[0].set);
    EXPECT_EQ(parsed[0].file, "c:/game/scripts/main.lua");
    EXPECT_EQ(parsed[0].line, 9);
    EXPECT_FALSE(parsed[1].set);
    EXPECT_EQ(parsed[1].line, 3);

    // Every cut of the payload keeps only the entries it holds whole.
    size_t firstend = 4 + 4 + entries[0].file.size() + 1 + 4;
    // The first entry ends at byte 37: 4 for the count, 4 for the kind, 24 for the name, 1 for its
    // terminator and 4 for the line. The loop stops before the full size, so the second entry is
    // never whole.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        size_t expected = cut >= firstend ? 1 : 0;
        EXPECT_EQ(BreakpointList::Parse(bytes.data(), cut).size(), expected);
    }

    struct Case
    {
        std::string payload;
        size_t count;
    };
    const Case cases[] = {
        {std::string("\xff\xff\xff\x7f", 4) + whole.substr(4), 2}, // a count far beyond the entries
        {std::string("\xff\xff\xff\xff", 4) + whole.substr(4), 0}, // a negative count
        {std::string("\x01\x00\x00\x00\x01\x00\x00\x00noterminator", 20), 0},
        {std::string("\x01\x00\x00\x00\x02\x00\x00\x00x\0\x04\x00\x00\x00", 14), 1}, // kind 2 removes
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> data = Bytes(c.payload);
        std::vector<BreakpointList::Entry> result = BreakpointList::Parse(data.data(), data.size());
        EXPECT_EQ(result.size(), c.count);
        // The one case with a single entry is the removal.
        if (c.count == 1)
        {
            EXPECT_FALSE(result[0].set);
        }
    }
    // A null payload gives an empty list even when the size claims 12 bytes.
    EXPECT_TRUE(BreakpointList::Parse(nullptr, 12).empty());
}
