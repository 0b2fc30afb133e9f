// Messages over loopback through the engine's client and server, against the
// same traffic made with plain ENet calls: throughput (server to client, with
// the message flags chosen), round trips (client to server and back) for small
// and large payloads, and one server with 64 clients.
//
// The server logs every send ("data size: ..."); printing is switched off
// while these run, so the numbers are those of the transport.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <enet/enet.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchtarget.h"
#include "core/bank.h"
#include "core/system.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "drivers/enet/enetserver.h"
#include "network/address.h"
#include "network/client.h"
#include "network/message.h"
#include "network/messagecodec.h"
#include "network/peer.h"

using namespace Orvane;

namespace
{
    constexpr int Batch = 256;
    // Counts passes of a polling loop, not milliseconds. It keeps a benchmark from hanging when a
    // message never arrives.
    constexpr int IdleLimit = 2000;
    // These values go to the engine's Send and, through PacketFlags, to ENet. They also appear in
    // the benchmark names, so the targets' "flags:2" means reliable.
    constexpr int Reliable = 2;
    constexpr int Unreliable = 1;

    // Reads the port back from the socket, since the servers here are opened on port 0 and the
    // system picks a free one.
    int BoundPort(ENetHost* host)
    {
        ENetAddress address{};
        enet_socket_get_address(host->socket, &address);
        return address.port;
    }

    // Both ends through the engine.
    struct EnginePair
    {
        std::unique_ptr<ENetServer> server;
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<uint64_t> peers;
        Bank* payload = nullptr;

        // Returns only when all clients are connected, so a benchmark that builds its pair before
        // the loop does not time the handshake.
        EnginePair(int size, int count)
        {
            System::SetPrintEnabled(false);
            ENetNetworkDriver::Register();
            server.reset(static_cast<ENetServer*>(Server::Create(0)));
            Address address("127.0.0.1", BoundPort(server->host));
            for (int i = 0; i < count; ++i)
            {
                clients.emplace_back(Client::Create());
                clients.back()->Connect(&address);
            }
            // Both ends live on this thread and the handshake needs answers from each, so the loop
            // has to service clients and server in turn. Peers are stored in the order they
            // connect, which need not be the order of the clients.
            while (int(peers.size()) < count)
            {
                for (auto& client : clients) delete client->Update(0);
                if (Message* m = server->Update(1))
                {
                    if (m->id == Message::Connected) peers.push_back(m->peer->id);
                    delete m;
                }
            }
            payload = Bank::Create(size);
        }
        ~EnginePair()
        {
            payload->Release();
            clients.clear();
            server.reset();
            System::SetPrintEnabled(true);
        }
        void ServerSend(int client, int flags) { server->Send(peers[size_t(client)], 1, payload, 0, flags); }
        void ClientSend(int client) { clients[size_t(client)]->Send(1, payload, 0, Reliable); }
        void Broadcast(int flags) { server->Broadcast(1, payload, 0, flags); }
        // Messages the client took in one service.
        int ClientReceive(int client)
        {
            // Drains the queue until Update returns null. Messages with another id are deleted
            // without being counted, so a late connection notice does not pass for traffic.
            int count = 0;
            while (Message* m = clients[size_t(client)]->Update(0))
            {
                count += m->id == 1;
                delete m;
            }
            return count;
        }
        // Sets from to the index in peers of the last sender, the number ServerSend expects. It is
        // left alone when nothing arrives, so callers should look at the count first.
        int ServerReceive(int& from)
        {
            int count = 0;
            while (Message* m = server->Update(0))
            {
                if (m->id == 1)
                {
                    ++count;
                    for (size_t i = 0; i < peers.size(); ++i)
                        if (peers[i] == m->peer->id) from = int(i);
                }
                delete m;
            }
            return count;
        }
    };

    // The same traffic with plain ENet: a packet is the id and the payload.
    struct RawPair
    {
        ENetHost* server = nullptr;
        std::vector<ENetHost*> clients;
        std::vector<::ENetPeer*> serverpeers;
        std::vector<::ENetPeer*> clientpeers;
        std::string bytes;

        RawPair(int size, int count)
        {
            ENetNetworkDriver::Initialize("Failed to initialize ENet.");
            ENetAddress any{};
            any.host = ENET_HOST_ANY;
            server = enet_host_create(&any, 1024, 64, 0, 0);
            ENetAddress target{};
            // ENet wants the host in network byte order but the port in host order, hence htonl on
            // one and no conversion on the other.
            target.host = htonl(INADDR_LOOPBACK);
            target.port = enet_uint16(BoundPort(server));
            for (int i = 0; i < count; ++i)
            {
                clients.push_back(enet_host_create(nullptr, 1, 2, 0, 0));
                clientpeers.push_back(enet_host_connect(clients.back(), &target, 2, 0));
            }
            ENetEvent event;
            while (int(serverpeers.size()) < count)
            {
                for (ENetHost* client : clients)
                    while (enet_host_service(client, &event, 0) > 0) {}
                if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                {
                    // Stores the peer's index in its user pointer, so ServerReceive can name the
                    // sender without a search. It must happen before the push_back: the first peer
                    // gets 0, the second 1.
                    event.peer->data = reinterpret_cast<void*>(serverpeers.size());
                    serverpeers.push_back(event.peer);
                }
            }
            // The packet is laid out once by the engine's own codec, so both sides put the same
            // number of bytes on the wire for a message.
            bytes.assign(MessageCodec::PacketSize(size_t(size)), '\0');
            MessageCodec::Write(reinterpret_cast<unsigned char*>(&bytes[0]), 1, std::string(size_t(size), '\0').data(), size_t(size));
        }
        ~RawPair()
        {
            for (ENetHost* client : clients) enet_host_destroy(client);
            enet_host_destroy(server);
        }
        static enet_uint32 Flags(int flags) { return ENetNetworkDriver::PacketFlags(flags); }
        // Each send needs a fresh packet, because ENet takes over a queued packet and frees it
        // when it is done with it.
        ENetPacket* Packet(int flags) { return enet_packet_create(bytes.data(), bytes.size(), Flags(flags)); }
        void ServerSend(int client, int flags) { enet_peer_send(serverpeers[size_t(client)], 0, Packet(flags)); }
        void ClientSend(int client) { enet_peer_send(clientpeers[size_t(client)], 0, Packet(Reliable)); }
        void Broadcast(int flags) { enet_host_broadcast(server, 0, Packet(flags)); }
        int ClientReceive(int client)
        {
            int count = 0;
            ENetEvent event;
            // Servicing a host also sends what is queued on it and handles acknowledgements. That
            // is why the benchmarks call the receive functions even on an end that expects no
            // message.
            while (enet_host_service(clients[size_t(client)], &event, 0) > 0)
            {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                count += event.packet->dataLength >= 4;
                enet_packet_destroy(event.packet);
            }
            return count;
        }
        int ServerReceive(int& from)
        {
            int count = 0;
            ENetEvent event;
            while (enet_host_service(server, &event, 0) > 0)
            {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                ++count;
                from = int(reinterpret_cast<size_t>(event.peer->data));
                enet_packet_destroy(event.packet);
            }
            return count;
        }
    };

    // Server to client, a batch at a time; unreliable messages that ENet drops
    // simply do not count.
    template <class Pair>
    void Throughput(benchmark::State& state)
    {
        int size = int(state.range(0));
        int flags = int(state.range(1));
        Pair pair(size, 1);
        int64_t received = 0;
        for (auto _ : state)
        {
            for (int i = 0; i < Batch; ++i) pair.ServerSend(0, flags);
            int got = 0;
            int from = 0;
            // A pass that delivers something resets the count, so the loop gives up only after a
            // long run of empty passes. If 250 of 256 unreliable messages arrive, the batch sits
            // out that whole wait and its time includes it.
            for (int idle = 0; got < Batch && idle < IdleLimit; ++idle)
            {
                pair.ServerReceive(from);
                int now = pair.ClientReceive(0);
                got += now;
                if (now > 0) idle = 0;
            }
            received += got;
        }
        state.SetItemsProcessed(received);
        // Counts payload bytes only; the message header is left out.
        state.SetBytesProcessed(received * size);
        state.counters["delivered"] = double(received) / double(state.iterations() * Batch);
    }

    // Client to server and back, one message in flight.
    template <class Pair>
    void RoundTrip(benchmark::State& state)
    {
        int size = int(state.range(0));
        int flags = int(state.range(1));
        Pair pair(size, 1);
        int64_t trips = 0;
        for (auto _ : state)
        {
            // The request always goes out reliably; the flags under test apply to the reply alone.
            pair.ClientSend(0);
            int from = -1;
            bool back = false;
            for (int idle = 0; !back && idle < IdleLimit * 10; ++idle)
            {
                pair.ClientReceive(0);
                // The reply is sent only when a message came in, which is when from names its
                // sender. With plain ENet it is merely queued here and leaves when the server is
                // serviced in the next pass.
                if (pair.ServerReceive(from) > 0) pair.ServerSend(from, flags);
                back = pair.ClientReceive(0) > 0;
            }
            trips += back;
        }
        state.SetItemsProcessed(trips);
        state.counters["rtt_us"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // 64 clients each send one message; the server answers everyone with a broadcast.
    template <class Pair>
    void ManyClients(benchmark::State& state)
    {
        constexpr int Clients = 64;
        // The first 64 is the payload in bytes, the second argument the number of clients.
        Pair pair(64, Clients);
        int64_t messages = 0;
        for (auto _ : state)
        {
            for (int i = 0; i < Clients; ++i) pair.ClientSend(i);
            int in = 0;
            int from = 0;
            // Clients are serviced before the server, so their queued messages are on the way when
            // it reads. The count is not reset here, so 2000 passes is the cap for the whole
            // phase.
            for (int idle = 0; in < Clients && idle < IdleLimit; ++idle)
            {
                for (int i = 0; i < Clients; ++i) pair.ClientReceive(i);
                in += pair.ServerReceive(from);
            }
            pair.Broadcast(Reliable);
            int out = 0;
            for (int idle = 0; out < Clients && idle < IdleLimit; ++idle)
            {
                pair.ServerReceive(from);
                for (int i = 0; i < Clients; ++i) out += pair.ClientReceive(i);
            }
            // A full iteration adds 64 messages in and 64 out, 128 in all.
            messages += in + out;
        }
        state.SetItemsProcessed(messages);
    }

    // Gives four runs, each size with each flag. The large payload does not fit in one ENet
    // datagram and is sent in fragments. The argument names form the "bytes:64/flags:2" part that
    // the targets look up, so renaming them means changing the targets too.
    void Payloads(benchmark::internal::Benchmark* b)
    {
        for (int size : {64, 16384})
            for (int flags : {Reliable, Unreliable}) b->Args({size, flags});
        b->ArgNames({"bytes", "flags"});
    }
}

// One template runs on both pairs, so the two structs must keep the same member names and
// signatures.
BENCHMARK_TEMPLATE(Throughput, EnginePair)->Apply(Payloads)->UseRealTime();
BENCHMARK_TEMPLATE(Throughput, RawPair)->Apply(Payloads)->UseRealTime();
BENCHMARK_TEMPLATE(RoundTrip, EnginePair)->Apply(Payloads)->UseRealTime();
BENCHMARK_TEMPLATE(RoundTrip, RawPair)->Apply(Payloads)->UseRealTime();
BENCHMARK_TEMPLATE(ManyClients, EnginePair)->UseRealTime();
BENCHMARK_TEMPLATE(ManyClients, RawPair)->UseRealTime();

// Messages a second at least 0.9 of plain ENet's: a batch takes at most 1/0.9
// of its time. Reliable traffic only, where every message of a batch arrives.
ORVANE_BENCH_TARGET("Throughput<EnginePair>/bytes:64/flags:2/real_time", "Throughput<RawPair>/bytes:64/flags:2/real_time",
                    Orvane::Bench::Target::AtMost, 1.0 / 0.9);
// As a time limit: where plain ENet takes 9 ms for a batch, the engine may take 10.
ORVANE_BENCH_TARGET("Throughput<EnginePair>/bytes:16384/flags:2/real_time",
                    "Throughput<RawPair>/bytes:16384/flags:2/real_time", Orvane::Bench::Target::AtMost, 1.0 / 0.9);
// No arguments appear in this name because the benchmark takes none; its traffic is reliable in
// both directions.
ORVANE_BENCH_TARGET("ManyClients<EnginePair>/real_time", "ManyClients<RawPair>/real_time", Orvane::Bench::Target::AtMost,
                    1.0 / 0.9);
