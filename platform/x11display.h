#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace Orvane
{
    // The process's one connection to the X server, opened on first use. Its
    // error handler records protocol errors instead of ending the process, so a
    // request that the server refuses (focus on an unmapped window, a mode the
    // screen lacks) is an ordinary failure.
    class X11Display
    {
    public:
        struct Mode
        {
            int width = 0;
            int height = 0;
            int bitsperpixel = 0;
        };

        // Null when no display can be opened.
        static _XDisplay* Get();
        static unsigned long GetAtom(const char* name);
        static int GetScreenWidth();
        static int GetScreenHeight();

        // Every size the screen offers.
        static std::vector<Mode> GetModes();
        // Whether the screen offers the size, and switching to it. The first
        // switch remembers the size to give back in RestoreMode.
        static bool TestMode(int width, int height);
        static bool SetMode(int width, int height);
        static void RestoreMode();

        // Protocol errors between Trap and Untrap are counted, not fatal.
        static void TrapErrors();
        static int UntrapErrors();
    };
}
