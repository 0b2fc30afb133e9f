/*
 * Creates X windows, keeps a process-wide table from X handle to window object, and turns the
 * connection's raw events into X11Message values for each window's handler. Events come in through
 * the pumping calls, pass the clipboard first, then go to the table's owner of the event's window,
 * which translates them. Requests that depend on the window manager, such as maximizing, change no
 * flag here; the flags follow when later events report the outcome. A handler may delete its
 * window during a delivery, so code that continues after one checks the table before touching the
 * object again.
 */
#include "platform/x11window.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11clipboard.h"
#include "platform/x11display.h"

namespace Orvane
{
    namespace
    {
        // Holds the windows made by Create; wrapped ones are not entered, so their events find no
        // owner. The destructor takes the entry out, which lets a lookup double as the test for
        // whether a window object still exists.
        std::map<unsigned long, X11Window*>& Registry()
        {
            static std::map<unsigned long, X11Window*> registry;
            return registry;
        }

        // What window managers read to leave a window without decorations.
        struct MotifHints
        {
            // Xlib takes format 32 property data as an array of long, even where long has 64 bits,
            // so each field is a long and the struct is passed as five elements.
            unsigned long flags;
            unsigned long functions;
            unsigned long decorations;
            long inputmode;
            unsigned long status;
        };

        // X carries a window's place and size in 16 bits: a wider value would
        // wrap (a place of 40000 to -25536, a width of 70000 to 4464), so it
        // is held at the edge of what a place can reach.
        int XPlace(int value) { return std::clamp(value, -32768, 32767); }

        // The parameter is a long long so that callers can subtract frame widths without
        // overflowing int. The lower bound is 1 because X refuses a width or height of 0: an outer
        // width of 5 with borders of 4 on both sides gives -3 and is held at 1.
        int XSize(long long value) { return int(std::clamp<long long>(value, 1, 32767)); }

        // Builds the Size message of a window that is on screen. The minimized one is built in the
        // UnmapNotify case and carries no size.
        X11Message SizeMessage(bool maximized, int width, int height)
        {
            X11Message message;
            message.type = X11Message::Size;
            message.sizekind = maximized ? X11Message::Maximized : X11Message::Restored;
            message.width = width;
            message.height = height;
            return message;
        }

        // Maps (raised) or unmaps the window and waits for the server to take it.
        void SetMapped(Window window, bool mapped)
        {
            Display* display = X11Display::Get();
            if (mapped)
                XMapRaised(display, window);
            else
                XUnmapWindow(display, window);
            // The mapped flag is not set here: it changes when MapNotify or UnmapNotify is pumped.
            XSync(display, False);
        }

        // A window that is not viewable cannot take the focus: asking is an error.
        void FocusIfViewable(Display* display, Window window)
        {
            XWindowAttributes attributes {};
            // The window can still be unmapped between this query and the focus request, so both
            // callers keep an error trap around the call.
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }

        void SetAtomProperty(Display* display, Window window, const char* property, const char* value)
        {
            // The property's value is itself an atom. Passing False creates an atom the server
            // does not know yet, so a usable value comes back even if no manager has used the
            // name.
            Atom atom = XInternAtom(display, value, False);
            XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(&atom), 1);
        }

        bool IsRepeatRelease(Display* display, const XEvent& release)
        {
            // Without detectable repeat the server sends release+press pairs with
            // the same time stamp for a held key.
            if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
            XEvent next;
            // XPeekEvent blocks on an empty queue, which the count check above rules out. It
            // leaves the press in the queue, so the next pump step still handles it: a held key
            // gives repeated presses and one release at the end.
            XPeekEvent(display, &next);
            return next.type == KeyPress && next.xkey.window == release.xkey.window &&
                next.xkey.keycode == release.xkey.keycode && next.xkey.time == release.xkey.time;
        }
    }

    // Returns a new object that the caller deletes. A width or height of zero or less is refused
    // before the server is asked. Other values are clamped, and the clamped ones become the
    // remembered geometry, so a first ConfigureNotify with the same numbers reports neither a move
    // nor a resize.
    X11Window* X11Window::Create(const Params& params, X11MessageHandler* handler)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || params.width <= 0 || params.height <= 0) return nullptr;
        Window parent = params.parent != 0 ? Window(params.parent) : DefaultRootWindow(display);
        XSetWindowAttributes attributes {};
        attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
        // This mask decides which cases of HandleEvent can occur: StructureNotifyMask brings the
        // configure, map and unmap notices, PropertyChangeMask the state changes. A kind without
        // its bit here does not arrive, apart from client messages, which need none.
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
            LeaveWindowMask | StructureNotifyMask | ExposureMask | FocusChangeMask | PropertyChangeMask;
        // Override-redirect keeps the manager from intercepting map and configure requests, so a
        // fullscreen window gets the place and size it asks for.
        attributes.override_redirect = params.fullscreen ? True : False;
        const int x = XPlace(params.x), y = XPlace(params.y);
        const int width = XSize(params.width), height = XSize(params.height);
        X11Display::TrapErrors();
        Window handle = XCreateWindow(display, parent, x, y, unsigned(width), unsigned(height), 0,
            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
        // XCreateWindow returns an id without waiting for the server, so a refusal shows up as a
        // trapped error, not as a zero handle. This has to be settled before the object exists and
        // the handle enters the table.
        if (X11Display::UntrapErrors() != 0 || handle == 0) return nullptr;

        X11Window* window = new X11Window();
        window->handle = handle;
        window->parent = params.parent;
        window->handler = handler;
        window->resizable = params.resizable;
        window->clientx = x;
        window->clienty = y;
        window->clientwidth = width;
        window->clientheight = height;

        XStoreName(display, handle, params.title.c_str());
        // The title is set twice: XStoreName writes the older WM_NAME, while _NET_WM_NAME carries
        // the bytes marked as UTF-8. The length is a byte count without the terminator.
        XChangeProperty(display, handle, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False), 8,
            PropModeReplace, reinterpret_cast<const unsigned char*>(params.title.c_str()), int(params.title.size()));
        XClassHint classhint {};
        char name[] = "orvane";
        char classname[] = "ORVANE_WINDOW_CLASS";
        classhint.res_name = name;
        classhint.res_class = classname;
        XSetClassHint(display, handle, &classhint);
        Atom deletewindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        // Joining this protocol makes the manager send a client message when the user closes the
        // window, which HandleEvent turns into Close. Without it the manager may cut the whole
        // connection.
        XSetWMProtocols(display, handle, &deletewindow, 1);
        if (!params.decorated)
        {
            MotifHints hints {};
            // The decorations field keeps its zero from the initialization, which asks for no
            // border or title bar; flags tells the manager that this field counts.
            hints.flags = 2;
            Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
            XChangeProperty(display, handle, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints), 5);
        }
        // A tip wins over a tool when both are set, and an undecorated window is announced as a
        // utility window even without the tool flag. A plain decorated window gets no type
        // property.
        if (params.tip)
            SetAtomProperty(display, handle, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLTIP");
        else if (params.tool || !params.decorated)
            SetAtomProperty(display, handle, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY");
        if (params.fullscreen) SetAtomProperty(display, handle, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
        window->UpdateSizeHints(width, height);
        // Events that arrive before this point wait in the queue until the next pumping call, by
        // which time the entry exists.
        Registry()[handle] = window;
        XFlush(display);
        return window;
    }

    // Parent stays 0, so the window is measured like a top-level one. It has neither handler nor
    // table entry and therefore gets no messages.
    X11Window* X11Window::Wrap(unsigned long handle)
    {
        X11Window* window = new X11Window();
        window->handle = handle;
        window->foreign = true;
        return window;
    }

    X11Window::~X11Window()
    {
        Display* display = X11Display::Get();
        if (foreign || display == nullptr) return;
        Registry().erase(handle);
        // The server may have destroyed the window already, for example together with its parent,
        // so errors from these requests are trapped.
        X11Display::TrapErrors();
        if (blankcursor != 0) XFreeCursor(display, Cursor(blankcursor));
        XDestroyWindow(display, Window(handle));
        X11Display::UntrapErrors();
        // Events still queued for the window find no owner and are dropped.
    }

    void X11Window::UpdateSizeHints(int width, int height)
    {
        Display* display = X11Display::Get();
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = USPosition | PPosition | PMinSize;
        hints->x = clientx;
        hints->y = clienty;
        hints->min_width = minwidth;
        hints->min_height = minheight;
        if (!resizable)
        {
            // A fixed size is expressed as equal minimum and maximum: for a 640 by 480 client both
            // become 640 by 480, and the minimum given to SetMinSize is overridden.
            hints->flags |= PMaxSize;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
        }
        XSetWMNormalHints(display, Window(handle), hints);
        XFree(hints);
    }

    void X11Window::Show()
    {
        if (foreign) return;
        // Set before mapping: the UnmapNotify case compares with it to tell iconifying by the
        // manager from a call to Hide.
        wantvisible = true;
        SetMapped(Window(handle), true);
    }

    void X11Window::Hide()
    {
        if (foreign) return;
        // Cleared before unmapping, so the UnmapNotify that follows is not taken for a minimize.
        wantvisible = false;
        SetMapped(Window(handle), false);
    }

    void X11Window::Activate()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        X11Display::TrapErrors();
        XRaiseWindow(display, Window(handle));
        FocusIfViewable(display, Window(handle));
        // A manager may override the direct raise and focus, so a top-level window also asks it by
        // message. A child window is not managed and skips that.
        if (parent == 0) SendStateMessage(1, "_NET_ACTIVE_WINDOW", nullptr);
        X11Display::UntrapErrors();
    }

    void X11Window::Focus()
    {
        Display* display = X11Display::Get();
        if (display == nullptr || foreign) return;
        X11Display::TrapErrors();
        FocusIfViewable(display, Window(handle));
        X11Display::UntrapErrors();
    }

    bool X11Window::HasFocus()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The comparison is with this exact window, so focus on one of its children gives false.
        return focus == Window(handle);
    }

    void X11Window::SendStateMessage(long action, const char* first, const char* second)
    {
        Display* display = X11Display::Get();
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(handle);
        event.xclient.format = 32;
        // Two message layouts share this method. _NET_ACTIVE_WINDOW is a message type of its own,
        // with the action slot naming the kind of sender. Other names are states carried inside a
        // _NET_WM_STATE message, where action 1 adds, 0 removes, and two states can change at
        // once.
        if (second == nullptr && std::strcmp(first, "_NET_ACTIVE_WINDOW") == 0)
        {
            event.xclient.message_type = XInternAtom(display, first, False);
            event.xclient.data.l[0] = action;
        }
        else
        {
            event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
            event.xclient.data.l[0] = action;
            event.xclient.data.l[1] = long(XInternAtom(display, first, False));
            event.xclient.data.l[2] = second != nullptr ? long(XInternAtom(display, second, False)) : 0;
            event.xclient.data.l[3] = 1;
        }
        // The manager listens on the root window through the substructure masks, so the message
        // goes there and names the window it is about.
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
    }

    void X11Window::Minimize()
    {
        if (foreign) return;
        Display* display = X11Display::Get();
        // The wantvisible flag stays true, which is what makes the resulting UnmapNotify count as
        // Minimized.
        XIconifyWindow(display, Window(handle), DefaultScreen(display));
        XFlush(display);
    }

    void X11Window::Maximize()
    {
        if (foreign) return;
        SendStateMessage(1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    void X11Window::Restore()
    {
        if (foreign) return;
        SendStateMessage(0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        // Dropping the maximized states does not bring back an iconified window; mapping it again
        // does. After Hide wantvisible is false, so a hidden window stays hidden.
        if (wantvisible && !mapped) XMapWindow(X11Display::Get(), Window(handle));
        XFlush(X11Display::Get());
    }

    // Takes the outer size, as GetWindowRect reports it, and subtracts the frame because X sizes
    // the client area. An outer 808 by 634 with a frame of 4 left, 4 right, 30 top and 4 bottom
    // becomes 800 by 600.
    void X11Window::MoveResize(int x, int y, int width, int height)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || width <= 0 || height <= 0) return;
        int left = 0, right = 0, top = 0, bottom = 0;
        GetFrameExtents(left, right, top, bottom);
        const int innerwidth = XSize(static_cast<long long>(width) - left - right),
                  innerheight = XSize(static_cast<long long>(height) - top - bottom);
        // The limits of a fixed-size window are moved first; with the old ones in place the
        // manager could hold the window at its former size.
        if (!resizable) UpdateSizeHints(innerwidth, innerheight);
        X11Display::TrapErrors();
        XMoveResizeWindow(display, Window(handle), XPlace(x), XPlace(y), unsigned(innerwidth), unsigned(innerheight));
        X11Display::UntrapErrors();
    }

    void X11Window::SetMinSize(int width, int height)
    {
        minwidth = width;
        minheight = height;
        if (foreign || X11Display::Get() == nullptr) return;
        int w = 0, h = 0;
        // The current client size is needed because a fixed-size window pins its limits to it; a
        // resizable one uses the new minimum instead.
        GetClientSize(w, h);
        UpdateSizeHints(w, h);
    }

    void X11Window::GetFrameExtents(int& left, int& right, int& top, int& bottom)
    {
        left = right = top = bottom = 0;
        Display* display = X11Display::Get();
        // A child window gets no frame from the manager, so its extents stay zero.
        if (display == nullptr || parent != 0) return;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        X11Display::TrapErrors();
        int status = XGetWindowProperty(display, Window(handle), XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
            XA_CARDINAL, &type, &format, &count, &remaining, &data);
        X11Display::UntrapErrors();
        // A manager that sets no extents leaves the result at zero, and outer and client
        // rectangles then coincide. The four values arrive as longs in the order left, right, top,
        // bottom.
        if (status == Success && data != nullptr && format == 32 && count == 4)
        {
            const long* values = reinterpret_cast<const long*>(data);
            left = int(values[0]);
            right = int(values[1]);
            top = int(values[2]);
            bottom = int(values[3]);
        }
        if (data != nullptr) XFree(data);
    }

    void X11Window::GetClientOrigin(int& x, int& y)
    {
        x = y = 0;
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        Window target = parent != 0 ? Window(parent) : DefaultRootWindow(display);
        Window child = 0;
        X11Display::TrapErrors();
        // Asking the server to translate the client corner gives the real position however many
        // frames the manager has put around the window.
        XTranslateCoordinates(display, Window(handle), target, 0, 0, &x, &y, &child);
        X11Display::UntrapErrors();
    }

    void X11Window::GetWindowRect(int& left, int& top, int& right, int& bottom)
    {
        int x = 0, y = 0, width = 0, height = 0;
        GetClientOrigin(x, y);
        GetClientSize(width, height);
        int fl = 0, fr = 0, ft = 0, fb = 0;
        GetFrameExtents(fl, fr, ft, fb);
        // A client corner at 104,130 with size 800 by 600 and a frame of 4, 4, 30, 4 gives 100,100
        // to 908,734. Right and bottom lie just past the last pixel.
        left = x - fl;
        top = y - ft;
        right = x + width + fr;
        bottom = y + height + fb;
    }

    void X11Window::GetClientSize(int& width, int& height)
    {
        width = height = 0;
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        XWindowAttributes attributes {};
        X11Display::TrapErrors();
        Status status = XGetWindowAttributes(display, Window(handle), &attributes);
        X11Display::UntrapErrors();
        if (status == 0) return;
        width = attributes.width;
        height = attributes.height;
    }

    bool X11Window::GetPointer(int& x, int& y)
    {
        x = y = 0;
        Display* display = X11Display::Get();
        if (display == nullptr) return false;
        Window root = 0, child = 0;
        int rootx = 0, rooty = 0;
        unsigned int mask = 0;
        // False means that the pointer is on another screen. The coordinates count from this
        // window's corner and can be negative or larger than its size.
        return XQueryPointer(display, Window(handle), &root, &child, &rootx, &rooty, &x, &y, &mask) == True;
    }

    void X11Window::WarpPointer(int x, int y)
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return;
        // With no source window the move is unconditional. The sync lets the server carry it out
        // before the caller goes on, so a position read afterwards is the new one.
        XWarpPointer(display, 0, Window(handle), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

    void X11Window::SetCursorVisible(bool visible)
    {
        Display* display = X11Display::Get();
        if (display == nullptr || foreign) return;
        if (visible)
        {
            XUndefineCursor(display, Window(handle));
            XFlush(display);
            return;
        }
        // Built at the first hide and kept until the destructor frees it. One zero bit serves as
        // both picture and mask, so no pixel is drawn, and the pixmap can go once the cursor
        // exists.
        if (blankcursor == 0)
        {
            char empty[1] = { 0 };
            Pixmap pixmap = XCreateBitmapFromData(display, Window(handle), empty, 1, 1);
            XColor black {};
            blankcursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(display, pixmap);
        }
        XDefineCursor(display, Window(handle), Cursor(blankcursor));
        XFlush(display);
    }

    void X11Window::Deliver(const X11Message& message)
    {
        if (handler != nullptr) handler->HandleMessage(message);
    }

    void X11Window::DeliverAll(const std::vector<X11Message>& messages)
    {
        // A handler may destroy its window; stop once it is gone.
        unsigned long self = handle;
        for (const X11Message& message : messages)
        {
            // Looking up the saved handle avoids reading a deleted object. Comparing the pointer
            // as well covers an entry that by then belongs to another window object.
            auto it = Registry().find(self);
            if (it == Registry().end() || it->second != this) return;
            Deliver(message);
        }
    }

    void X11Window::HandleConfigure(int x, int y, int width, int height)
    {
        unsigned long self = handle;
        bool moved = x != clientx || y != clienty;
        bool resized = width != clientwidth || height != clientheight;
        // The geometry is stored before delivery, so a handler that pumps again inside its
        // callback does not get the same change twice.
        clientx = x;
        clienty = y;
        clientwidth = width;
        clientheight = height;
        if (moved)
        {
            X11Message message;
            message.type = X11Message::Move;
            message.x = x;
            message.y = y;
            Deliver(message);
        }
        auto it = Registry().find(self);
        // The Move handler may have deleted the window, hence the lookup by the local copy of the
        // handle before any member is read again.
        if (!resized || it == Registry().end() || it->second != this) return;
        Deliver(SizeMessage(maximized, width, height));
    }

    void X11Window::HandleStateChange()
    {
        Display* display = X11Display::Get();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        X11Display::TrapErrors();
        int status = XGetWindowProperty(display, Window(handle), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
            &format, &count, &remaining, &data);
        X11Display::UntrapErrors();
        bool vertical = false, horizontal = false;
        if (status == Success && data != nullptr && format == 32)
        {
            Atom maxvert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
            Atom maxhorz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
            {
                if (atoms[i] == maxvert) vertical = true;
                if (atoms[i] == maxhorz) horizontal = true;
            }
        }
        if (data != nullptr) XFree(data);
        // Both directions are needed: a window stretched only vertically counts as restored. The
        // property changes for other states too, so an unchanged result sends nothing.
        bool now = vertical && horizontal;
        if (now == maximized || minimized) return;
        maximized = now;
        Deliver(SizeMessage(maximized, clientwidth, clientheight));
    }

    // Each case returns right after its delivery, because the handler may have deleted this window
    // by then. A case that has to do more must check the table first, as HandleConfigure does.
    void X11Window::HandleEvent(void* pointer)
    {
        XEvent& event = *static_cast<XEvent*>(pointer);
        Display* display = X11Display::Get();
        X11Message message;
        switch (event.type)
        {
        case KeyPress:
        case KeyRelease:
        {
            bool press = event.type == KeyPress;
            if (!press && IsRepeatRelease(display, event)) return;
            char text[32] = {};
            KeySym keysym = 0;
            int length = XLookupString(&event.xkey, text, int(sizeof(text)), &keysym, nullptr);
            // Index 0 is the keysym without modifiers: Shift+A gives a here and A from the text
            // lookup, and the translator receives both.
            KeySym base = XLookupKeysym(&event.xkey, 0);
            DeliverAll(translator.Key(press, base, keysym, press ? std::string(text, size_t(std::max(0, length))) : std::string()));
            return;
        }
        case ButtonPress:
        case ButtonRelease:
            DeliverAll(translator.Button(event.type == ButtonPress, event.xbutton.button, event.xbutton.x, event.xbutton.y, event.xbutton.time));
            return;
        case MotionNotify:
            message.type = X11Message::MouseMove;
            message.x = event.xmotion.x;
            message.y = event.xmotion.y;
            Deliver(message);
            return;
        case LeaveNotify:
            // Pointer grabs also produce leave events, with another mode, although the pointer
            // need not have left the window.
            if (event.xcrossing.mode != NotifyNormal) return;
            message.type = X11Message::MouseLeave;
            message.x = event.xcrossing.x;
            message.y = event.xcrossing.y;
            Deliver(message);
            return;
        case Expose:
            // X may split one exposure into several events, and each becomes its own Paint with
            // its own rectangle.
            message.type = X11Message::Paint;
            message.x = event.xexpose.x;
            message.y = event.xexpose.y;
            message.width = event.xexpose.width;
            message.height = event.xexpose.height;
            Deliver(message);
            return;
        case ConfigureNotify:
        {
            int x = event.xconfigure.x, y = event.xconfigure.y;
            // A reparenting manager reports the position inside its frame;
            // only its own synthetic notices carry root coordinates.
            if (parent == 0 && !event.xconfigure.send_event) GetClientOrigin(x, y);
            HandleConfigure(x, y, event.xconfigure.width, event.xconfigure.height);
            return;
        }
        case MapNotify:
            mapped = true;
            // A map that does not end a minimized state sends nothing. Otherwise the return is
            // reported as a size with the remembered client dimensions.
            if (!minimized) return;
            minimized = false;
            Deliver(SizeMessage(false, clientwidth, clientheight));
            return;
        case UnmapNotify:
            mapped = false;
            // Unmapped without our asking: the manager iconified the window.
            if (!wantvisible || minimized) return;
            minimized = true;
            message.type = X11Message::Size;
            message.sizekind = X11Message::Minimized;
            Deliver(message);
            return;
        case PropertyNotify:
            if (event.xproperty.atom == XInternAtom(display, "_NET_WM_STATE", False)) HandleStateChange();
            return;
        case FocusIn:
            message.type = X11Message::GotFocus;
            Deliver(message);
            return;
        case FocusOut:
            message.type = X11Message::LostFocus;
            Deliver(message);
            return;
        case ClientMessage:
            if (event.xclient.message_type != XInternAtom(display, "WM_PROTOCOLS", False)) return;
            // Nothing is closed here: the window stays until its handler acts on the message.
            if (Atom(event.xclient.data.l[0]) != XInternAtom(display, "WM_DELETE_WINDOW", False)) return;
            message.type = X11Message::Close;
            Deliver(message);
            return;
        default:
            return;
        }
    }

    void X11Window::Dispatch(void* pointer)
    {
        XEvent& event = *static_cast<XEvent*>(pointer);
        // An event the clipboard claims goes no further. The rest are routed by window, and those
        // for handles outside the table are dropped.
        if (X11Clipboard::HandleEvent(pointer)) return;
        auto it = Registry().find(event.xany.window);
        if (it == Registry().end()) return;
        it->second->HandleEvent(pointer);
    }

    bool X11Window::PumpAll()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return false;
        // XPending also flushes waiting requests. It is asked anew each round, so events that
        // handlers cause during the loop can be handled in the same call.
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            Dispatch(&event);
        }
        return true;
    }

    bool X11Window::WaitAndDispatch()
    {
        Display* display = X11Display::Get();
        if (display == nullptr) return false;
        XEvent event;
        // Flushes waiting requests before it blocks. The event may belong to any window or to
        // none, so a caller waiting for something particular has to loop.
        XNextEvent(display, &event);
        Dispatch(&event);
        return true;
    }

    int X11Window::CountWindows() { return int(Registry().size()); }
}
