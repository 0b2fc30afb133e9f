#pragma once

#include <string>

namespace Orvane
{
    // The clipboard as X keeps it: this process owns the CLIPBOARD selection
    // and hands its text to whoever asks, from inside the message pump. The
    // text stays available while the process runs and pumps.
    class X11Clipboard
    {
    public:
        // False when there is no display or the server gave the selection to
        // no one.
        static bool SetText(const std::string& text);
        // Answers selection requests; true when the event was one of them.
        static bool HandleEvent(void* event);
    };
}
