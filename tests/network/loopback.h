#pragma once

// Both ends of a connection in one process on 127.0.0.1: nothing runs in the
// background, so the helpers pump every host involved until what a test
// waits for turns up (or a generous number of rounds has passed, which is a
// failure, never a measured time).

#include <enet/enet.h>

#include <functional>
#include <memory>
#include <vector>

#include "drivers/enet/enetnetworkdriver.h"
#include "drivers/enet/enetserver.h"
#include "network/client.h"
#include "network/message.h"
#include "network/server.h"

namespace Orvane
{
    namespace Loopback
    {
        constexpr int Rounds = 20000;

        // The port ENet bound for a host made on port 0.
        inline int BoundPort(ENetHost* host)
        {
            ENetAddress address{};
            enet_socket_get_address(host->socket, &address);
            return address.port;
        }

        // A server of the ENet driver on a free port.
        inline std::unique_ptr<ENetServer> MakeServer(int& port)
        {
            ENetNetworkDriver::Register();
            std::unique_ptr<ENetServer> server(static_cast<ENetServer*>(Server::Create(0)));
            port = server ? BoundPort(server->host) : 0;
            return server;
        }

        // Anything else that has to keep moving while a test waits.
        using Pump = std::function<void()>;

        // The next message of the server, pumping the others meanwhile.
        inline std::unique_ptr<Message> Next(Server* server, const Pump& others = {})
        {
            for (int i = 0; i < Rounds; ++i)
            {
                if (others) others();
                if (Message* message = server->Update(1)) return std::unique_ptr<Message>(message);
            }
            return nullptr;
        }

        inline std::unique_ptr<Message> Next(Client* client, const Pump& others = {})
        {
            for (int i = 0; i < Rounds; ++i)
            {
                if (others) others();
                if (Message* message = client->Update(1)) return std::unique_ptr<Message>(message);
            }
            return nullptr;
        }

        // Services a host and drops whatever it reports.
        inline void Drain(Client* client)
        {
            while (Message* message = client->Update(0)) delete message;
        }
    }
}
