/*
 * Keeps one process-wide pointer to the installed desktop services, null until SetCurrent sets it.
 */
#include "core/desktopservices.h"

namespace Orvane
{
    namespace
    {
        DesktopServices* current = nullptr;
    }

    void DesktopServices::SetCurrent(DesktopServices* services) { current = services; }

    DesktopServices* DesktopServices::GetCurrent() { return current; }
}
