// A stand-in for the remote script debugger: it listens on a free loopback
// port, speaks the debugger's message ids over plain ENet (not the engine's
// classes) and follows a plan given on the command line.
//
// Usage: orvane_fakedebugger <port file> <log file> <step>...
// Steps:
//   connect              wait for the game to connect
//   expect:<id>          wait for the next message; it must carry that id
//   send:<id>            send the id without payload
//   flood:<count>:<id>   send it count times, taking in what arrives meanwhile
//   bp:<kind>:<line>:<file>  send one -111 entry (kind 1 sets, 0 removes)
//   raw:<id>             send a packet whose id is written as given (forged ids)
//   big:<bytes>          send a -111 list of one entry whose file name is that long
//   stall:<ms>           neither read nor answer anything for that long
//   disconnect           wait until the game has left
//   close                end the connection from this side
//   leave                end it from this side once all that was sent arrived
//   reset                drop the connection without a word to the game
// Every received message is logged as "<id>" then its payload text and a line
// "----". Exit code 0 when the plan is done; 1 on a wrong message or a lost
// link; 2 when the game keeps it waiting for more than a minute.
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    ENetHost* host = nullptr;
    ENetPeer* game = nullptr;
    std::ofstream logfile;
    int waited = 0;
    constexpr int WaitLimit = 60000;

    [[noreturn]] void Fail(int code, const std::string& why)
    {
        std::fprintf(stderr, "fakedebugger: %s\n", why.c_str());
        logfile << "FAILED " << why << "\n";
        logfile.flush();
        std::exit(code);
    }

    // One event, waiting in 10 ms slices; none after a minute is a failure.
    ENetEvent Next()
    {
        ENetEvent event;
        for (;;)
        {
            int result = enet_host_service(host, &event, 10);
            if (result < 0) Fail(1, "service failed");
            if (result > 0) return event;
            waited += 10;
            if (waited > WaitLimit) Fail(2, "timed out");
        }
    }

    void Send(const std::string& bytes)
    {
        if (game == nullptr) Fail(1, "send without a game");
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(game, 0, packet);
        enet_host_flush(host);
    }

    std::string Int(int value)
    {
        std::string out;
        for (int i = 0; i < 4; ++i) out.push_back(char((unsigned(value) >> (8 * i)) & 0xff));
        return out;
    }

    // Logs a received message and frees its packet; its id.
    int Log(ENetEvent& event)
    {
        std::string bytes(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
        bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        int channel = event.channelID;
        enet_packet_destroy(event.packet);
        if (bytes.size() < 4) Fail(1, "short packet");
        int got = 0;
        std::memcpy(&got, bytes.data(), 4);
        std::string payload = bytes.substr(4);
        if (!payload.empty() && payload.back() == '\0') payload.pop_back();
        logfile << got << (reliable ? " reliable" : " unreliable") << " channel " << channel << "\n" << payload << "\n----\n";
        logfile.flush();
        return got;
    }

    void Expect(int id)
    {
        for (;;)
        {
            ENetEvent event = Next();
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) Fail(1, "game left while " + std::to_string(id) + " was expected");
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            int got = Log(event);
            if (got != id) Fail(1, "expected " + std::to_string(id) + ", got " + std::to_string(got));
            return;
        }
    }

    void Step(const std::string& step)
    {
        if (step == "connect")
        {
            for (;;)
            {
                ENetEvent event = Next();
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                {
                    game = event.peer;
                    logfile << "connected\n";
                    return;
                }
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
        if (step == "disconnect")
        {
            for (;;)
            {
                ENetEvent event = Next();
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                {
                    game = nullptr;
                    logfile << "disconnected\n";
                    return;
                }
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
        if (step == "close")
        {
            enet_peer_disconnect(game, 0);
            for (int i = 0; i < 100 && game != nullptr; ++i)
            {
                ENetEvent event;
                if (enet_host_service(host, &event, 10) <= 0) continue;
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) game = nullptr;
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
            if (game != nullptr) enet_peer_reset(game);
            game = nullptr;
            logfile << "closed\n";
            return;
        }
        if (step == "reset")
        {
            enet_peer_reset(game);
            game = nullptr;
            logfile << "reset\n";
            return;
        }
        if (step == "leave")
        {
            enet_peer_disconnect_later(game, 0);
            for (;;)
            {
                ENetEvent event = Next();
                if (event.type == ENET_EVENT_TYPE_RECEIVE) Log(event);
                if (event.type != ENET_EVENT_TYPE_DISCONNECT) continue;
                game = nullptr;
                logfile << "left\n";
                return;
            }
        }
        if (step.compare(0, 7, "expect:") == 0) return Expect(std::atoi(step.c_str() + 7));
        if (step.compare(0, 5, "send:") == 0) return Send(Int(std::atoi(step.c_str() + 5)));
        if (step.compare(0, 4, "raw:") == 0) return Send(Int(std::atoi(step.c_str() + 4)));
        if (step.compare(0, 6, "flood:") == 0)
        {
            size_t colon = step.find(':', 6);
            if (colon == std::string::npos) Fail(1, "bad step " + step);
            int count = std::atoi(step.substr(6, colon - 6).c_str());
            std::string message = Int(std::atoi(step.c_str() + colon + 1));
            for (int i = 0; i < count; ++i)
            {
                Send(message);
                ENetEvent event;
                while (enet_host_service(host, &event, 0) > 0)
                {
                    if (event.type == ENET_EVENT_TYPE_DISCONNECT) Fail(1, "game left during the flood");
                    if (event.type == ENET_EVENT_TYPE_RECEIVE) Log(event);
                }
            }
            return;
        }
        if (step.compare(0, 4, "big:") == 0)
        {
            std::string file(size_t(std::atol(step.c_str() + 4)), 'a');
            return Send(Int(-111) + Int(1) + Int(1) + file + std::string(1, '\0') + Int(0));
        }
        if (step.compare(0, 6, "stall:") == 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 6)));
            logfile << "stalled\n";
            return;
        }
        if (step.compare(0, 3, "bp:") == 0)
        {
            size_t second = step.find(':', 3);
            size_t third = step.find(':', second + 1);
            if (second == std::string::npos || third == std::string::npos) Fail(1, "bad step " + step);
            int kind = std::atoi(step.substr(3, second - 3).c_str());
            int line = std::atoi(step.substr(second + 1, third - second - 1).c_str());
            std::string file = step.substr(third + 1);
            return Send(Int(-111) + Int(1) + Int(kind) + file + std::string(1, '\0') + Int(line));
        }
        Fail(1, "unknown step " + step);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <port file> <log file> <step>...\n", argv[0]);
        return 64;
    }
    if (enet_initialize() != 0) return 70;
    logfile.open(argv[2]);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    host = enet_host_create(&address, 4, 4, 0, 0);
    if (host == nullptr) Fail(70, "no host");
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    {
        // Written whole under another name, so a reader never sees half a number.
        std::string temporary = std::string(argv[1]) + ".part";
        std::ofstream out(temporary);
        out << bound.port << "\n";
        out.close();
        std::rename(temporary.c_str(), argv[1]);
    }
    for (int i = 3; i < argc; ++i) Step(argv[i]);
    if (game != nullptr) enet_peer_disconnect_now(game, 0);
    enet_host_destroy(host);
    enet_deinitialize();
    logfile << "done\n";
    return 0;
}
