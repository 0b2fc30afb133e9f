/*
 * Client creation goes to the current network driver; the base constructor stores what
 * NetworkDriver::Peek returns.
 */
#include "network/client.h"

#include "network/networkdriver.h"

namespace Orvane
{
    Client* Client::Create()
    {
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        return driver != nullptr ? driver->CreateClient() : nullptr;
    }

    Client::Client() : driver(NetworkDriver::Peek()) {}

    Client::~Client() = default;
}
