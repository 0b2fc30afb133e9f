#pragma once

namespace Orvane
{
    class Bank;
    class Peer;

    // One network event handed to the caller of a client's or server's Update,
    // who deletes it. Ids -1 and -2 are the local connect and disconnect events;
    // every other id is an application message number from the wire.
    class Message
    {
    public:
        static constexpr int Connected = -1;
        static constexpr int Disconnected = -2;

        // Takes the payload bank (may be null).
        Message(int id, Peer* peer, Bank* data);
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;
        virtual ~Message();

        // The peer is deleted with the message: a server hands the peer of an
        // ended connection over with its -2 message.
        void TakePeer();

        int id = 0;
        // The connection the message concerns; not owned unless TakePeer was called.
        Peer* peer = nullptr;
        // The bytes after the id; null when the packet carried nothing more. Owned.
        Bank* data = nullptr;

    private:
        bool ownspeer = false;
    };
}
