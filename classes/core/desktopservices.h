#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    // What the core asks of the desktop. The window layer installs its own
    // services; until it does, nothing is there: no display modes, no
    // clipboard, no queued events, and message boxes fall back to stderr.
    class DesktopServices
    {
    public:
        struct DisplayMode
        {
            int width = 0;
            int height = 0;
            int bitsperpixel = 0;
        };

        virtual ~DesktopServices() = default;

        // Every mode of the primary display, as the display reports them.
        virtual std::vector<DisplayMode> GetDisplayModes() = 0;
        virtual bool SetClipboardText(const std::string& text) = 0;
        // False when no box could be shown (no display).
        virtual bool ShowMessageBox(const std::string& text) = 0;
        virtual bool PeekEvent() = 0;

        // Not owned; null removes the services.
        static void SetCurrent(DesktopServices* services);
        static DesktopServices* GetCurrent();
    };
}
