/*
 * Keeps one X connection, its error count and the screen size to give back in a single static
 * state. Most calls reach the connection through Get, which opens it on first use, and they answer
 * with zero, empty or false when there is none. Screen modes are handled as indexes into the RandR
 * size list: FindSize turns a width and height into an index and ApplySize switches to it. SetMode
 * notes the configuration in force before the first change, and RestoreMode puts it back.
 * TrapErrors and UntrapErrors go in pairs around requests that may be refused.
 */
#include "platform/x11display.h"

#include <cstdio>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Orvane
{
    namespace
    {
        struct DisplayState
        {
            Display* display = nullptr;
            bool tried = false;
            int errors = 0;
            bool modechanged = false;
            // An index into the RandR size list, not a pixel size; -1 until SetMode first reads
            // the configuration.
            int originalsize = -1;
            Rotation originalrotation = RR_Rotate_0;
        };

        DisplayState& State()
        {
            static DisplayState state;
            return state;
        }

        // Xlib ignores the return value; what matters is that the handler returns, since the
        // default one ends the process. It runs inside Xlib, so it must make no X requests itself.
        int RecordError(Display*, XErrorEvent*)
        {
            ++State().errors;
            return 0;
        }

        int FindSize(Display* display, int width, int height)
        {
            int count = 0;
            // The list belongs to Xlib and must not be freed here.
            XRRScreenSize* sizes = XRRSizes(display, DefaultScreen(display), &count);
            for (int i = 0; i < count; ++i)
            {
                if (sizes[i].width == width && sizes[i].height == height) return i;
            }
            return -1;
        }

        bool ApplySize(Display* display, int index, Rotation rotation)
        {
            Window root = DefaultRootWindow(display);
            // The configuration carries a timestamp that the server checks, so it is fetched
            // afresh for each change. It is freed whether or not the change succeeds.
            XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
            if (config == nullptr) return false;
            Status status = XRRSetScreenConfig(display, config, root, index, rotation, CurrentTime);
            XRRFreeScreenConfigInfo(config);
            return status == Success;
        }
    }

    _XDisplay* X11Display::Get()
    {
        DisplayState& state = State();
        if (state.tried) return state.display;
        // Set before the attempt, so a failed open is remembered and later calls return null
        // without trying again.
        state.tried = true;
        state.display = XOpenDisplay(nullptr);
        if (state.display == nullptr) return nullptr;
        XSetErrorHandler(RecordError);
        // Held keys then repeat as presses alone, without a release before each.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(state.display, True, &supported);
        return state.display;
    }

    unsigned long X11Display::GetAtom(const char* name)
    {
        Display* display = Get();
        if (display == nullptr) return 0;
        // False asks the server to create the atom if it does not exist yet, so a new name still
        // yields one.
        return XInternAtom(display, name, False);
    }

    int X11Display::GetScreenWidth()
    {
        Display* display = Get();
        return display == nullptr ? 0 : DisplayWidth(display, DefaultScreen(display));
    }

    int X11Display::GetScreenHeight()
    {
        Display* display = Get();
        return display == nullptr ? 0 : DisplayHeight(display, DefaultScreen(display));
    }

    std::vector<X11Display::Mode> X11Display::GetModes()
    {
        std::vector<Mode> modes;
        Display* display = Get();
        if (display == nullptr) return modes;
        // The size list says nothing of colour depth, so each mode gets the depth of the default
        // screen: 24 is reported as 32, while 16 stays 16.
        int depth = DefaultDepth(display, DefaultScreen(display));
        // 24-bit colour is stored in 32-bit pixels, as desktops report it.
        int bits = depth == 24 ? 32 : depth;
        int count = 0;
        XRRScreenSize* sizes = XRRSizes(display, DefaultScreen(display), &count);
        for (int i = 0; i < count; ++i)
        {
            Mode mode;
            mode.width = sizes[i].width;
            mode.height = sizes[i].height;
            mode.bitsperpixel = bits;
            modes.push_back(mode);
        }
        return modes;
    }

    bool X11Display::TestMode(int width, int height)
    {
        Display* display = Get();
        return display != nullptr && FindSize(display, width, height) >= 0;
    }

    bool X11Display::SetMode(int width, int height)
    {
        Display* display = Get();
        if (display == nullptr) return false;
        int index = FindSize(display, width, height);
        if (index < 0) return false;
        DisplayState& state = State();
        Window root = DefaultRootWindow(display);
        XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
        if (config == nullptr) return false;
        Rotation rotation = RR_Rotate_0;
        // Returns the index of the current size and fills in the rotation, which the new size then
        // keeps.
        int current = XRRConfigCurrentConfiguration(config, &rotation);
        XRRFreeScreenConfigInfo(config);
        // Saved only while no change is in force: going from size 0 to 2 and then to 3 still
        // restores 0. If the switch fails, the flag stays false and the next call saves afresh.
        if (!state.modechanged)
        {
            state.originalsize = current;
            state.originalrotation = rotation;
        }
        // The screen already has this size, so no request is made, but the flag is set and
        // RestoreMode will still apply the saved configuration.
        if (current == index)
        {
            state.modechanged = true;
            return true;
        }
        if (!ApplySize(display, index, rotation)) return false;
        state.modechanged = true;
        return true;
    }

    void X11Display::RestoreMode()
    {
        DisplayState& state = State();
        // Uses the stored pointer instead of Get, so restoring never opens a connection.
        if (!state.modechanged || state.display == nullptr) return;
        // Cleared first, so a second call does nothing, even if this restore is refused.
        state.modechanged = false;
        ApplySize(state.display, state.originalsize, state.originalrotation);
        XFlush(state.display);
    }

    void X11Display::TrapErrors()
    {
        Display* display = Get();
        // Brings in the errors of earlier requests before the count is zeroed, so they are not
        // charged to the trapped ones. Pairs do not nest: an inner trap wipes the outer count.
        if (display != nullptr) XSync(display, False);
        State().errors = 0;
    }

    int X11Display::UntrapErrors()
    {
        Display* display = Get();
        // Errors arrive some time after their requests; without this wait a refused request could
        // be missed. One refusal inside the pair gives 1.
        if (display != nullptr) XSync(display, False);
        int errors = State().errors;
        State().errors = 0;
        return errors;
    }
}
