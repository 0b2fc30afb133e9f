#pragma once

#include <cstddef>
#include <string>

namespace Orvane
{
    class Address;
    class Bank;
    class Message;
    class NetworkDriver;
    class Peer;

    // The connecting end of the message transport: one connection to a server.
    // Nothing runs in the background; the caller polls Update.
    class Client
    {
    public:
        // Asks the current network driver for a client; null without one.
        static Client* Create();

        Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        virtual ~Client();

        // Drops any connection at once, then asks for a new one. The peer is
        // non-null when the request went out; the link is up once Update
        // reports -1.
        virtual Peer* Connect(Address* address) = 0;
        // Graceful (a later Update reports -2) or forced (gone at once).
        virtual void Disconnect(bool force) = 0;
        virtual bool Send(int id, Bank* data, int channel, int flags) = 0;
        // A non-empty text travels with its terminating zero.
        virtual bool Send(int id, const std::string& data, int channel, int flags) = 0;
        // Waits at most timeout ms for one event; null when nothing happened.
        // The caller owns the message.
        virtual Message* Update(int timeout) = 0;
        // The largest packet (id and payload) the client sends; 0 when the
        // transport sets no limit.
        virtual size_t GetPacketLimit() const { return 0; }

        NetworkDriver* driver = nullptr;
        // The connection, owned by the client; null when there is none.
        Peer* peer = nullptr;
    };
}
