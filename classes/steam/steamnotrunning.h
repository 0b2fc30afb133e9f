#pragma once

#include "steam/steamclient.h"

namespace Orvane
{
    // The product's Steam client on this platform: there is no Steam client
    // library, so the library never starts and every feature stays inactive.
    class SteamNotRunning : public SteamClient
    {
    public:
        bool Init() override;
    };
}
