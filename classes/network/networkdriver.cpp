/*
 * Keeps one shared pointer to the network driver in use. A driver's constructor or SetCurrent
 * replaces it, and GetCurrent fills it through the registered factory when it is empty.
 */
#include "network/networkdriver.h"

namespace Orvane
{
    namespace
    {
        NetworkDriver* current = nullptr;
        NetworkDriver::Factory factory = nullptr;
    }

    NetworkDriver::NetworkDriver() { current = this; }

    NetworkDriver::~NetworkDriver()
    {
        // A driver that was already replaced leaves its successor current.
        if (current == this) current = nullptr;
    }

    NetworkDriver* NetworkDriver::GetCurrent()
    {
        if (current != nullptr || factory == nullptr) return current;
        NetworkDriver* driver = factory();
        // When the factory gives null, current stays null and the next call tries again.
        if (driver != nullptr) current = driver;
        return current;
    }

    NetworkDriver* NetworkDriver::Peek() { return current; }

    void NetworkDriver::SetCurrent(NetworkDriver* driver) { current = driver; }

    void NetworkDriver::SetFactory(Factory function) { factory = function; }
}
