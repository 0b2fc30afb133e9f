/*
 * Hands a voice back to its driver's pool.
 */
#include "sound/channel.h"

#include "sound/sounddriver.h"

namespace Orvane
{
    std::string Channel::GetClassName() { return "Channel"; }

    void Channel::Free()
    {
        // A repeated Free must not lower the count twice.
        if (available) return;
        available = true;
        if (driver != nullptr) driver->activechannels--;
    }
}
