/*
 * Answers the core's desktop requests by passing display mode and clipboard calls to the X11
 * classes and event peeks to the event queue, adding no state of its own.
 */
#include "window/windowdesktopservices.h"

#include "platform/x11clipboard.h"
#include "platform/x11display.h"
#include "window/eventqueue.h"

namespace Orvane
{
    void WindowDesktopServices::Install()
    {
        // Built on the first call and kept until the process exits, so the pointer handed over
        // below outlives this function.
        static WindowDesktopServices services;
        // Services set earlier stay in place, which also makes a second call harmless.
        if (DesktopServices::GetCurrent() == nullptr) DesktopServices::SetCurrent(&services);
    }

    std::vector<DesktopServices::DisplayMode> WindowDesktopServices::GetDisplayModes()
    {
        std::vector<DisplayMode> modes;
        // The order of the X11 list is kept, and an empty list gives an empty result.
        for (const X11Display::Mode& screenmode : X11Display::GetModes())
        {
            DisplayMode mode;
            mode.width = screenmode.width;
            mode.height = screenmode.height;
            mode.bitsperpixel = screenmode.bitsperpixel;
            modes.push_back(mode);
        }
        return modes;
    }

    bool WindowDesktopServices::SetClipboardText(const std::string& text) { return X11Clipboard::SetText(text); }

    bool WindowDesktopServices::ShowMessageBox(const std::string& text) { return false; }

    bool WindowDesktopServices::PeekEvent() { return EventQueue::Peek(); }
}
