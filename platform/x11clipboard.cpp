/*
 * Serves text to other X clients through the CLIPBOARD selection. SetText stores the string and
 * makes a window of its own the selection's owner, but sends no text. The bytes move later, when
 * another client's request reaches HandleEvent: Answer writes them into a property on that
 * client's window, and a SelectionNotify then tells it to look there. Both entry points share one
 * state, and HandleEvent declines every event until SetText has made the window.
 */
#include "platform/x11clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11display.h"

namespace Orvane
{
    namespace
    {
        struct ClipboardState
        {
            Window owner = 0;
            std::string text;
        };

        ClipboardState& State()
        {
            static ClipboardState state;
            return state;
        }

        // Writes the answer into the requestor's property; false when the
        // target is not one we serve.
        bool Answer(Display* display, const XSelectionRequestEvent& request)
        {
            ClipboardState& state = State();
            Atom utf8 = X11Display::GetAtom("UTF8_STRING");
            Atom targets = X11Display::GetAtom("TARGETS");
            // Old clients may name no property; the target atom then serves as the property name,
            // and the reply must name the same one.
            Atom property = request.property != 0 ? request.property : request.target;
            if (request.target == targets)
            {
                // Xlib takes format 32 data as an array of longs, which is what Atom is, so the
                // array can be passed unchanged where a long has 64 bits.
                Atom offered[] = { targets, utf8, XA_STRING, X11Display::GetAtom("TEXT") };
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(offered), 4);
                return true;
            }
            if (request.target != utf8 && request.target != XA_STRING && request.target != X11Display::GetAtom("TEXT")) return false;
            // TEXT leaves the encoding to the owner, so a TEXT request is answered with type
            // UTF8_STRING.
            Atom type = request.target == XA_STRING ? XA_STRING : utf8;
            XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(state.text.data()), int(state.text.size()));
            return true;
        }
    }

    bool X11Clipboard::SetText(const std::string& text)
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return false;
        ClipboardState& state = State();
        // Made once, never mapped, and kept for later calls.
        if (state.owner == 0)
            state.owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        state.text = text;
        Atom clipboard = X11Display::GetAtom("CLIPBOARD");
        XSetSelectionOwner(display, clipboard, state.owner, CurrentTime);
        // Setting the owner brings no reply, so the server is asked who holds the selection now.
        return XGetSelectionOwner(display, clipboard) == state.owner;
    }

    bool X11Clipboard::HandleEvent(void* pointer)
    {
        XEvent& event = *static_cast<XEvent*>(pointer);
        ClipboardState& state = State();
        if (state.owner == 0 || event.xany.window != state.owner) return false;
        Display* display = X11Display::Get();
        if (event.type == SelectionClear)
        {
            // Another client has taken the selection. The window stays, ready for the next
            // SetText.
            state.text.clear();
            return true;
        }
        // Other events on the owner window count as handled too, so true does not prove that a
        // request was answered.
        if (event.type != SelectionRequest) return true;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // The requestor's window may be gone by now; the trap makes that a counted error.
        X11Display::TrapErrors();
        // A property of 0 tells the requestor that its target was refused.
        reply.xselection.property = Answer(display, request) ? (request.property != 0 ? request.property : request.target) : 0;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        X11Display::UntrapErrors();
        return true;
    }
}
