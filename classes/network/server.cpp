/*
 * Makes servers through the current network driver, which GetCurrent may first have to create.
 */
#include "network/server.h"

#include "network/networkdriver.h"

namespace Orvane
{
    Server* Server::Create(int port)
    {
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        return driver != nullptr ? driver->CreateServer(port) : nullptr;
    }

    Server::Server() : driver(NetworkDriver::Peek()) {}

    Server::~Server() = default;
}
