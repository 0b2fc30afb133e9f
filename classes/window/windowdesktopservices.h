#pragma once

#include "core/desktopservices.h"

namespace Orvane
{
    // The desktop as the window layer sees it: the screen's display modes, the
    // clipboard and the event queue. Message boxes are not there yet, so they
    // fall back to the error stream.
    class WindowDesktopServices : public DesktopServices
    {
    public:
        // Makes these the current services, once per process.
        static void Install();

        std::vector<DisplayMode> GetDisplayModes() override;
        bool SetClipboardText(const std::string& text) override;
        bool ShowMessageBox(const std::string& text) override;
        bool PeekEvent() override;
    };
}
