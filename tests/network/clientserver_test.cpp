/*
 * Runs the engine's client and server over the loopback interface in one process, with the test
 * moving both ends by hand. Where bytes, channels or delivery flags matter, a bare ENet host takes
 * the place of one end. Nothing travels unless its host is serviced, so each wait for one side
 * keeps the other side moving too, and the loops written here are bounded by a number of rounds,
 * so that a lost message fails a check instead of hanging. The tests cover the wire form, delivery
 * flags, order, the packet limit, disconnects and peer ids.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/system.h"
#include "drivers/enet/enetclient.h"
#include "drivers/enet/enetpeer.h"
#include "network/address.h"
#include "network/peer.h"
#include "loopback.h"

using namespace Orvane;

namespace
{
    // Lives outside the fixture because the print hook is a plain function with no object to write
    // to. It grows until a test clears it.
    std::string printed;
    void CapturePrint(void* text) { printed += static_cast<const char*>(text) + std::string("\n"); }

    std::string Payload(Message* message)
    {
        if (message->data == nullptr) return "<none>";
        return std::string(reinterpret_cast<const char*>(message->data->GetBuffer()), size_t(message->data->GetSize()));
    }

    // A plain ENet host at the other end, so the test sees the packets exactly
    // as they travel.
    struct RawHost
    {
        // Set by Pump when a connect event arrives, so Send may be called only after that.
        ENetHost* host = nullptr;
        ::ENetPeer* peer = nullptr;
        // Packets in here belong to this host until Take hands them out.
        std::vector<ENetEvent> events;

        // Port 0 lets the system choose a free port, which a test reads back from the bound host.
        // Without an address the host cannot be connected to and only connects outward.
        explicit RawHost(bool listen)
        {
            ENetAddress address{};
            address.host = htonl(INADDR_LOOPBACK);
            address.port = 0;
            host = enet_host_create(listen ? &address : nullptr, 4, 4, 0, 0);
        }
        ~RawHost()
        {
            // Only receive events carry a packet, and those nobody took must be freed here.
            for (ENetEvent& event : events)
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (host != nullptr) enet_host_destroy(host);
        }
        void Pump()
        {
            ENetEvent event;
            // A timeout of 0 never blocks. The loop ends when no event is left and also on an
            // error, which ENet reports as a negative number.
            while (enet_host_service(host, &event, 0) > 0)
            {
                // ENet raises this event for an incoming connection and for an outgoing one that
                // has been accepted, so both kinds of host get their peer here.
                if (event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
                events.push_back(event);
            }
        }
        // The oldest received packet; the test owns it.
        ENetPacket* Take(uint8_t* channel = nullptr)
        {
            // Connect and disconnect events are passed over and stay in the list, where a test can
            // still look for them.
            for (size_t i = 0; i < events.size(); ++i)
            {
                if (events[i].type != ENET_EVENT_TYPE_RECEIVE) continue;
                ENetPacket* packet = events[i].packet;
                if (channel != nullptr) *channel = events[i].channelID;
                events.erase(events.begin() + long(i));
                return packet;
            }
            return nullptr;
        }
        void Send(const std::string& bytes, enet_uint32 flags = ENET_PACKET_FLAG_RELIABLE, int channel = 0)
        {
            // ENet copies the bytes when it creates the packet, so a temporary string will do. The
            // flush sends it now instead of at the next Pump.
            enet_peer_send(peer, enet_uint8(channel), enet_packet_create(bytes.data(), bytes.size(), flags));
            enet_host_flush(host);
        }
    };

    std::string Bytes(ENetPacket* packet) { return std::string(reinterpret_cast<const char*>(packet->data), packet->dataLength); }

    // Clients are locals of the test bodies, so they are destroyed before the server, which
    // belongs to the fixture.
    class ClientServerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The port comes back through the argument, and the clients then connect to it.
            server = Loopback::MakeServer(port);
            ASSERT_NE(server, nullptr);
            printed.clear();
            System::AddHook(System::PrintHook, CapturePrint);
        }
        void TearDown() override { System::RemoveHook(System::PrintHook, CapturePrint); }

        // A client of the engine connected to the server; its peer on the
        // server's side goes to serverpeer.
        std::unique_ptr<Client> Connect(Peer*& serverpeer)
        {
            // Waits only for the server's side. The client's own events are drained and lost on
            // the way, so a test that needs the client's connected message, or needs the client
            // known to be up, uses ConnectBoth.
            std::unique_ptr<Client> client(Client::Create());
            Address address("127.0.0.1", port);
            EXPECT_NE(client->Connect(&address), nullptr);
            std::unique_ptr<Message> accepted = Loopback::Next(server.get(), [&] { Loopback::Drain(client.get()); });
            EXPECT_TRUE(accepted && accepted->id == Message::Connected);
            serverpeer = accepted ? accepted->peer : nullptr;
            return client;
        }

        // Connects and also waits for the client's own -1.
        std::unique_ptr<Client> ConnectBoth(Peer*& serverpeer)
        {
            std::unique_ptr<Client> client(Client::Create());
            Address address("127.0.0.1", port);
            Peer* own = client->Connect(&address);
            EXPECT_NE(own, nullptr);
            bool up = false;
            serverpeer = nullptr;
            // Both hosts keep moving: the client acknowledges the server's
            // answer on its next service.
            for (int i = 0; i < Loopback::Rounds && !(up && serverpeer != nullptr); ++i)
            {
                if (Message* m = client->Update(0))
                {
                    // Once set, up stays set. Only a connected message for the peer that Connect
                    // returned counts.
                    up = up || (m->id == Message::Connected && m->peer == own);
                    delete m;
                }
                if (Message* m = server->Update(1))
                {
                    if (m->id == Message::Connected) serverpeer = m->peer;
                    delete m;
                }
            }
            EXPECT_TRUE(up);
            EXPECT_NE(serverpeer, nullptr);
            return client;
        }

        int port = 0;
        std::unique_ptr<ENetServer> server;
    };
}

TEST_F(ClientServerTest, ClientMessagesTravelInTheWireFormReliablyOnChannelZero)
{
    // Here the bare host is the listening end, and the fixture's server takes no part.
    RawHost debugger(true);
    ASSERT_NE(debugger.host, nullptr);
    std::unique_ptr<Client> client(Client::Create());
    Address address("127.0.0.1", Loopback::BoundPort(debugger.host));
    ASSERT_NE(client->Connect(&address), nullptr);
    std::unique_ptr<Message> up = Loopback::Next(client.get(), [&] { debugger.Pump(); });
    ASSERT_TRUE(up && up->id == Message::Connected);

    // Asks for channel 3 and flags 1. The packet is expected on channel 0 and reliable all the
    // same, so the client's arguments change neither.
    ASSERT_TRUE(client->Send(5, std::string("ab"), 3, 1));
    ASSERT_TRUE(client->Send(7, static_cast<Bank*>(nullptr), 0, 0));
    ENetPacket* first = nullptr;
    for (int i = 0; i < Loopback::Rounds && first == nullptr; ++i)
    {
        client->Update(1);
        debugger.Pump();
        // Starts at a number other than the expected one, so the check passes only on what Take
        // wrote.
        uint8_t channel = 99;
        first = debugger.Take(&channel);
        if (first != nullptr) { EXPECT_EQ(channel, 0); }
    }
    ASSERT_NE(first, nullptr);
    // The id comes first as four bytes, lowest first, then the string with its ending zero: 4 + 3
    // = 7. The literal is split because "\x00ab" would be read as one long hex escape, and its
    // length is given because it contains zeros.
    EXPECT_EQ(Bytes(first), std::string("\x05\x00\x00\x00" "ab\0", 7));
    EXPECT_NE(first->flags & ENET_PACKET_FLAG_RELIABLE, 0u) << "flags 1 still travel reliably";
    enet_packet_destroy(first);
    ENetPacket* second = nullptr;
    for (int i = 0; i < Loopback::Rounds && second == nullptr; ++i)
    {
        client->Update(1);
        debugger.Pump();
        second = debugger.Take();
    }
    ASSERT_NE(second, nullptr);
    // With no bank the packet is the id alone.
    EXPECT_EQ(Bytes(second), std::string("\x07\x00\x00\x00", 4));
    enet_packet_destroy(second);

    // Ids of the local events are not taken from the wire, nor are short packets.
    debugger.Send(std::string("\xfe\xff\xff\xff", 4));
    // Read as a signed number this is -1, and the packet before it is -2: the ids of the local
    // connected and disconnected events.
    debugger.Send(std::string("\xff\xff\xff\xff", 4));
    // Two bytes are too few to hold an id.
    debugger.Send(std::string("\x01\x02", 2));
    // The valid packet goes last on the same reliable channel, so it arrives behind the other
    // three. When it is the first message the client reports, the others must have been dropped.
    debugger.Send(std::string("\x09\x00\x00\x00" "ok\0", 7));
    std::unique_ptr<Message> next = Loopback::Next(client.get(), [&] { debugger.Pump(); });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, 9);
    EXPECT_EQ(Payload(next.get()), std::string("ok\0", 3));
    EXPECT_NE(client->peer, nullptr) << "the forged -2 did not end the connection";
}

TEST_F(ClientServerTest, ServerFlagsChooseTheEnetDeliveryAndSendsAreLogged)
{
    RawHost player(false);
    ENetAddress address{};
    address.host = htonl(INADDR_LOOPBACK);
    address.port = enet_uint16(port);
    // Two channels are asked for because the oversized packet further down travels on channel 1.
    ASSERT_NE(enet_host_connect(player.host, &address, 2, 0), nullptr);
    std::unique_ptr<Message> accepted = Loopback::Next(server.get(), [&] { player.Pump(); });
    ASSERT_TRUE(accepted && accepted->id == Message::Connected);
    Peer* peer = accepted->peer;

    struct Case
    {
        int flags;
        enet_uint32 expected;
    };
    // Flags 0 go out unsequenced, and 1 goes out with neither bit, which in ENet means unreliable
    // but in sequence. In 3 the reliable bit decides, so it is delivered like 2.
    const Case cases[] = {{0, ENET_PACKET_FLAG_UNSEQUENCED}, {1, 0}, {2, ENET_PACKET_FLAG_RELIABLE}, {3, ENET_PACKET_FLAG_RELIABLE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        printed.clear();
        ASSERT_TRUE(server->Send(peer->id, 20 + c.flags, static_cast<Bank*>(nullptr), 0, c.flags));
        // The logged size includes the id, so a message without data counts 4 bytes.
        EXPECT_EQ(printed, "data size: 4\n");
        ENetPacket* packet = nullptr;
        for (int i = 0; i < Loopback::Rounds && packet == nullptr; ++i)
        {
            server->Update(1);
            player.Pump();
            packet = player.Take();
        }
        ASSERT_NE(packet, nullptr);
        // Each case has its own id, so a packet cannot be taken for that of another case: flags 2
        // give id 22, one byte of 22 and three zeros.
        EXPECT_EQ(Bytes(packet), std::string(1, char(20 + c.flags)) + std::string(3, '\0'));
        EXPECT_EQ(packet->flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED), c.expected);
        enet_packet_destroy(packet);
    }

    // A forged disconnect from the wire is dropped; the connection stays.
    player.Send(std::string("\xfe\xff\xff\xff", 4));
    // This is id 11, sent behind the forged packet on the same channel. Getting it first shows
    // that the forged one was skipped and the connection still works.
    player.Send(std::string("\x0b\x00\x00\x00", 4));
    std::unique_ptr<Message> next = Loopback::Next(server.get(), [&] { player.Pump(); });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, 11);
    EXPECT_EQ(next->peer, peer);
    EXPECT_EQ(server->CountPeers(), 1);

    // Nothing beyond the packet limit goes out, or comes in: the player's
    // oversized packet is never taken, and what it sends after it could never
    // arrive behind it, so the player is dropped at once and the game hears
    // it has gone.
    Bank* huge = Bank::Create(int(ENetNetworkDriver::ServerPacketLimit));
    // The bank alone is exactly as large as the limit, so the four bytes of the id push the packet
    // over it.
    EXPECT_FALSE(server->Send(peer->id, 12, huge, 0, 2));
    huge->Release();
    printed.clear();
    // One byte over the limit, the smallest packet that must be refused.
    player.Send(std::string(ENetNetworkDriver::ServerPacketLimit + 1, 'x'), ENET_PACKET_FLAG_RELIABLE, 1);
    // Id 13 waits behind the oversized packet on the same channel and must never reach the game.
    player.Send(std::string("\x0d\x00\x00\x00", 4), ENET_PACKET_FLAG_RELIABLE, 1);
    std::unique_ptr<Message> dropped = Loopback::Next(server.get(), [&] { player.Pump(); });
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->id, Message::Disconnected) << "the oversized packet was taken";
    EXPECT_EQ(dropped->peer, peer);
    EXPECT_EQ(server->CountPeers(), 0);
    // Only the end of the line is compared, since what comes before the colon names the player.
    EXPECT_NE(printed.find(": it sent a packet of " + std::to_string(ENetNetworkDriver::ServerPacketLimit + 1) +
                           " bytes, over the limit of " + std::to_string(ENetNetworkDriver::ServerPacketLimit) + ".\n"),
              std::string::npos)
        << printed;
    bool playergone = false;
    for (int i = 0; i < Loopback::Rounds && !playergone; ++i)
    {
        player.Pump();
        // Pump keeps old events in the list, so the whole list is searched every round.
        for (const ENetEvent& event : player.events) playergone = playergone || event.type == ENET_EVENT_TYPE_DISCONNECT;
        std::unique_ptr<Message> late(server->Update(1));
        EXPECT_FALSE(late) << "nothing more of the dropped player";
    }
    EXPECT_TRUE(playergone);
}

TEST_F(ClientServerTest, RoundTripInOrderThenDisconnect)
{
    Peer* serverpeer = nullptr;
    std::unique_ptr<Client> client = ConnectBoth(serverpeer);
    ASSERT_NE(serverpeer, nullptr);

    ASSERT_TRUE(client->Send(7, static_cast<Bank*>(nullptr), 0, 0));
    // The callback services the client, which is what puts its queued message on the wire.
    std::unique_ptr<Message> bare = Loopback::Next(server.get(), [&] { client->Update(0); });
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->id, 7);
    EXPECT_EQ(bare->data, nullptr);
    EXPECT_EQ(bare->peer, serverpeer);

    // Three bytes hold "hi" and its ending zero.
    Bank* reply = Bank::Create(3);
    reply->PokeString(0, "hi");
    ASSERT_TRUE(server->Send(serverpeer->id, 8, reply, 0, 2));
    reply->Release();
    std::unique_ptr<Message> answer = Loopback::Next(client.get(), [&] { server->Update(0); });
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->id, 8);
    EXPECT_EQ(Payload(answer.get()), std::string("hi\0", 3));
    EXPECT_EQ(answer->peer, client->peer);

    // Reliable order over many messages.
    const int count = 10000;
    int received = 0;
    bool ordered = true;
    // Also numbers the next message: the first has id 1000, the last 10999. At most 64 are added a
    // round, and never more than 1024 are under way, so sending alone takes at least 157 rounds.
    int sent = 0;
    for (int round = 0; round < Loopback::Rounds * 10 && received < count; ++round)
    {
        // Keep ENet's queues to a sensible window.
        for (int i = 0; i < 64 && sent < count && sent - received < 1024; ++i) ASSERT_TRUE(client->Send(1000 + sent++, std::string("x"), 0, 0));
        client->Update(0);
        while (Message* m = server->Update(0))
        {
            // The increment stands behind the &&, so after the first id out of order ordered stays
            // false and counting stops. Ids below 1000 are not part of the series.
            if (m->id >= 1000) ordered = ordered && m->id == 1000 + received++;
            delete m;
        }
    }
    EXPECT_EQ(received, count);
    EXPECT_TRUE(ordered);

    // An unforced disconnect needs an exchange between the two hosts, so the loop below services
    // both until the server reports it.
    client->Disconnect(false);
    std::unique_ptr<Message> gone;
    for (int i = 0; i < Loopback::Rounds && !gone; ++i)
    {
        std::unique_ptr<Message> own(client->Update(0));
        if (own) { EXPECT_EQ(own->id, Message::Disconnected); }
        gone.reset(server->Update(1));
    }
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->id, Message::Disconnected);
    EXPECT_EQ(gone->peer, serverpeer);
    EXPECT_NE(printed.find("Disconnected...\n"), std::string::npos);
    EXPECT_EQ(server->CountPeers(), 0);
}

TEST_F(ClientServerTest, AStalePeerNeverReachesTheClientInItsReusedSlot)
{
    Peer* firstpeer = nullptr;
    std::unique_ptr<Client> first = Connect(firstpeer);
    ASSERT_NE(firstpeer, nullptr);
    ::ENetPeer* slot = static_cast<Orvane::ENetPeer*>(firstpeer)->peer;
    // Copied now, because the peer object is gone by the time the id is used again.
    const uint64_t firstid = firstpeer->id;

    first->Disconnect(false);
    std::unique_ptr<Message> gone = Loopback::Next(server.get(), [&] { Loopback::Drain(first.get()); });
    ASSERT_TRUE(gone && gone->id == Message::Disconnected && gone->peer == firstpeer);
    // This must be read while the message is still held, because the peer object goes with it at
    // the reset below.
    EXPECT_EQ(static_cast<Orvane::ENetPeer*>(firstpeer)->peer, nullptr) << "the handle goes with the connection";
    // The old peer object is freed before the next connection comes, so its
    // memory may hold the next peer: only the kept id is left to name it.
    gone.reset();

    Peer* secondpeer = nullptr;
    std::unique_ptr<Client> second = ConnectBoth(secondpeer);
    ASSERT_NE(secondpeer, nullptr);
    // The rest of the test means something only if the slot really is reused, so a different slot
    // stops it here.
    ASSERT_EQ(static_cast<Orvane::ENetPeer*>(secondpeer)->peer, slot) << "ENet gave the new connection the same slot";
    const uint64_t secondid = secondpeer->id;
    EXPECT_NE(secondid, firstid);

    // The old connection's id reaches nobody, whatever it is asked.
    EXPECT_FALSE(server->Send(firstid, 66, std::string("stale"), 0, 2));
    server->Disconnect(firstid, false);
    server->Disconnect(firstid, true);
    // Sent after the stale message, reliably and on the same channel. Had the stale one gone
    // through, the client would have received 66 first. The send also shows that neither stale
    // disconnect touched the new connection.
    EXPECT_TRUE(server->Send(secondid, 67, std::string("fresh"), 0, 2));
    std::unique_ptr<Message> got = Loopback::Next(second.get(), [&] { server->Update(0); });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, 67) << "the stale send reached the new client";
    EXPECT_EQ(server->CountPeers(), 1);

    // A forced disconnect ends the connection and its peer at once.
    server->Disconnect(secondid, true);
    // The server is not updated in between, so the peer must be removed within the Disconnect call
    // itself.
    EXPECT_EQ(server->CountPeers(), 0);
    EXPECT_FALSE(server->Send(secondid, 68, std::string(), 0, 2));
    // The client hears of the forced disconnect over the wire, while the server is kept serviced.
    std::unique_ptr<Message> dropped = Loopback::Next(second.get(), [&] { server->Update(0); });
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->id, Message::Disconnected);

    // A third connection in the same slot gets a number of its own again.
    Peer* thirdpeer = nullptr;
    std::unique_ptr<Client> third = ConnectBoth(thirdpeer);
    ASSERT_NE(thirdpeer, nullptr);
    EXPECT_NE(thirdpeer->id, firstid);
    EXPECT_NE(thirdpeer->id, secondid);
    // The earlier send to this id failed while the slot was empty. Now the slot is in use again,
    // and the id must still not lead to its new owner.
    EXPECT_FALSE(server->Send(secondid, 69, std::string(), 0, 2));
}

TEST_F(ClientServerTest, BroadcastReachesEveryClientAndConnectReplacesTheOldLink)
{
    // Having nobody to send to counts as success.
    EXPECT_TRUE(server->Broadcast(3, std::string("nobody"), 0, 2));
    Peer* a = nullptr;
    Peer* b = nullptr;
    std::unique_ptr<Client> one = ConnectBoth(a);
    std::unique_ptr<Client> two = ConnectBoth(b);
    ASSERT_TRUE(a && b);
    // One call must reach both clients, and each is then waited for in turn.
    EXPECT_TRUE(server->Broadcast(4, std::string("all"), 0, 2));
    for (Client* client : {one.get(), two.get()})
    {
        std::unique_ptr<Message> m = Loopback::Next(client, [&] { server->Update(0); });
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, 4);
        EXPECT_EQ(Payload(m.get()), std::string("all\0", 4));
    }

    // Connect while connected drops the old connection at once.
    Peer* old = one->peer;
    Address address("127.0.0.1", port);
    // Neither end is serviced before the check below, so the client's peer must change within
    // Connect, before the server has answered.
    Peer* fresh = one->Connect(&address);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(one->peer, fresh);
    (void)old;

    // The port is taken now: a second server cannot have it.
    EXPECT_EQ(Server::Create(port), nullptr);
}
