#include "core/debug.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "network/networkdebuggerlink.h"
#include "window/window.h"

namespace
{
    // The debugger's resume brings the game's window back to the front.
    void ActivateCurrentWindow()
    {
        if (Orvane::Window* window = Orvane::Window::GetCurrent()) window->Activate();
    }

    // The program's network backend: the network driver is ENet, and the
    // remote script debugger talks through it.
    struct NetworkBackend
    {
        Orvane::NetworkDebuggerLink debugger;

        NetworkBackend()
        {
            Orvane::ENetNetworkDriver::Register();
            debugger.SetResumeHook(ActivateCurrentWindow);
            Orvane::Debug::SetDebuggerLink(&debugger);
        }

        ~NetworkBackend() { Orvane::Debug::SetDebuggerLink(nullptr); }
    } networkbackend;
}
