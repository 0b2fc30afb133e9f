#pragma once

#include <string>

namespace Orvane
{
    class Bank;
    class Message;
    class NetworkDriver;
    class Peer;

    // The listening end of the message transport. Every connection it reports
    // with -1 has a peer that names it in Send, Disconnect and its messages,
    // until the connection ends: the -2 message then hands that peer to the
    // caller, who frees it by deleting the message.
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
        virtual void Disconnect(Peer* peer, bool force) = 0;
        virtual bool Send(Peer* peer, int id, const std::string& data, int channel, int flags) = 0;
        virtual bool Send(Peer* peer, int id, Bank* data, int channel, int flags) = 0;
        virtual bool Broadcast(int id, Bank* data, int channel, int flags) = 0;
        virtual bool Broadcast(int id, const std::string& data, int channel, int flags) = 0;

        NetworkDriver* driver = nullptr;
    };
}
