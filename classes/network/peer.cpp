/*
 * Records the driver current at construction, without making one through the factory.
 */
#include "network/peer.h"

#include "network/networkdriver.h"

namespace Orvane
{
    Peer::Peer() : driver(NetworkDriver::Peek()) {}

    Peer::~Peer() = default;

    void Peer::SetTimeout(int) {}
}
