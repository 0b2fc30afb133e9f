#include "steam/steamclient.h"

#include "steam/steamnotrunning.h"

namespace Orvane
{
    namespace
    {
        SteamClient* current = nullptr;

        SteamClient* NotRunning()
        {
            // Never destroyed: the shut-down at process exit may still ask.
            static SteamClient* client = new SteamNotRunning();
            return client;
        }
    }

    SteamClient* SteamClient::GetCurrent() { return current != nullptr ? current : NotRunning(); }

    void SteamClient::SetCurrent(SteamClient* client) { current = client; }
}
