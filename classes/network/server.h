#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    class Bank;
    class Message;
    class NetworkDriver;
    class Peer;

    // The listening end of the message transport. Every connection it reports
    // with -1 has a peer, carried by the connection's messages until it ends:
    // the -2 message then hands that peer to the caller, who frees it by
    // deleting the message. Send and Disconnect name the connection by the
    // peer's id (Peer::id), which outlives it: a kept id of an ended
    // connection reaches nobody.
    class Server
    {
    public:
        // Asks the current network driver for a server on the port; null when
        // there is no driver or the port cannot be bound.
        static Server* Create(int port);

        Server();
        Server(const Server&) = delete;
        Server& operator=(const Server&) = delete;
        virtual ~Server();

        virtual Message* Update(int timeout) = 0;
        // Forced: the connection and its peer are gone at once, without a -2.
        virtual void Disconnect(uint64_t peer, bool force) = 0;
        virtual bool Send(uint64_t peer, int id, const std::string& data, int channel, int flags) = 0;
        virtual bool Send(uint64_t peer, int id, Bank* data, int channel, int flags) = 0;
        virtual bool Broadcast(int id, Bank* data, int channel, int flags) = 0;
        virtual bool Broadcast(int id, const std::string& data, int channel, int flags) = 0;

        NetworkDriver* driver = nullptr;
    };
}
