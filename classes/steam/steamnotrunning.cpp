/*
 * Refuses to start, so the inherited inactive answers stay in effect.
 */
#include "steam/steamnotrunning.h"

namespace Orvane
{
    bool SteamNotRunning::Init() { return false; }
}
