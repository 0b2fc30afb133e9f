#pragma once

#include "core/driver.h"

namespace Orvane
{
    class Client;
    class Peer;
    class Server;

    // The factory of clients, peers and servers. Every driver makes itself
    // current when it is made; GetCurrent makes one through the registered
    // backend the first time it is asked.
    class NetworkDriver : public Driver
    {
    public:
        // Makes a new driver (its construction makes it current).
        typedef NetworkDriver* (*Factory)();

        NetworkDriver();
        ~NetworkDriver() override;

        // The current driver, made through the factory on first use; null
        // without a registered backend.
        static NetworkDriver* GetCurrent();
        // The current driver without making one.
        static NetworkDriver* Peek();
        // A plain store: no reference is taken or released.
        static void SetCurrent(NetworkDriver* driver);
        // The backend registers how a driver is made; null removes it.
        static void SetFactory(Factory factory);

        virtual Client* CreateClient() = 0;
        virtual Peer* CreatePeer() = 0;
        // A server listening on any local address at the port; null when the
        // port cannot be bound.
        virtual Server* CreateServer(int port) = 0;
    };
}
