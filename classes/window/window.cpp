/*
 * Turns native X11 messages into window state, input state and GUI events, and paints the GUIs
 * through a painter that lives for one paint. The input polls, HasFocus and Closed pump messages
 * first; these come back through HandleMessage, which updates the records before it passes events
 * on to the window's own GUIs and those of its context. Redraw only records an area and asks for a
 * notice, and Paint does the drawing later. GUI scripts can release objects in mid-event, so the
 * walks use copies and the pumping paths hold a KeepAlive. The current window and the owner of the
 * display mode are shared by all windows.
 */
#include "window/window.h"

#include <algorithm>
#include <cmath>

#include "core/keepalive.h"
#include "core/system.h"
#include "core/time.h"
#include "math/math.h"
#include "platform/cairofont.h"
#include "platform/cairopainter.h"
#include "platform/cairosurface.h"
#include "platform/fontfinder.h"
#include "platform/x11display.h"
#include "window/event.h"
#include "window/eventqueue.h"
#include "window/image.h"
#include "window/text.h"
#include "window/windowdesktopservices.h"

namespace Orvane
{
    namespace
    {
        // A plain pointer that holds no reference. Activate sets it and the destructor clears it,
        // so it never outlives its window.
        Window* currentwindow = nullptr;
        // The native window for which the display mode was changed.
        unsigned long fullscreenwindow = 0;
        bool classregistered = false;

        // Keeps the low 32 bits of the millisecond clock as an unsigned count, so a negative
        // reading becomes a large positive one (-1 gives 4294967295). The count wraps after about
        // 49.7 days.
        uint64_t ClickClock() { return uint64_t(uint32_t(Time::Millisecs())); }

        // Any program that has windows also gets the desktop's display modes and
        // clipboard, before its first window opens.
        const bool desktopinstalled = (WindowDesktopServices::Install(), true);
    }

    Window::Window() { classid = WindowClass; }

    // The flag is set before the install, so a nested or later call returns at once. The result is
    // true on every path.
    bool Window::RegisterClass()
    {
        if (classregistered) return true;
        classregistered = true;
        WindowDesktopServices::Install();
        return true;
    }

    // Returns null when the display cannot be opened, the display mode cannot be set, an embedded
    // window has no native parent, or the native window cannot be made. Sizes below 1 are raised
    // to 1. The parent's list takes the window only once its native window exists, so the early
    // deletes leave nothing behind there.
    Window* Window::Create(const std::string& title, int x, int y, int width, int height, int style, Window* parent)
    {
        RegisterClass();
        if (X11Display::Get() == nullptr)
        {
            // Static, so a program that keeps trying to open windows prints the message once.
            static bool reported = false;
            if (!reported) System::Print("Error: Failed to open the X display.");
            reported = true;
            return nullptr;
        }
        width = std::max(1, width);
        height = std::max(1, height);
        Window* window = new Window();
        // Keeps the position as the caller passed it, before full screen or centring changes it.
        // MoveChildren later adds it to the parent's corner.
        window->creationoffset = iVec2(x, y);
        window->style = style;
        window->doublebuffermode = (style & DoubleBuffered) != 0;
        window->parent = parent;

        X11Window::Params params;
        params.title = title;
        if ((style & FullScreen) != 0)
        {
            x = y = 0;
            if (!X11Display::TestMode(width, height) || !X11Display::SetMode(width, height))
            {
                delete window;
                return nullptr;
            }
            params.fullscreen = true;
            params.decorated = false;
        }
        else if ((style & Embedded) != 0)
        {
            // An embedded window needs the parent's handle for its own creation, so a parent
            // object without a native window is refused as well.
            if (parent == nullptr || parent->native == nullptr)
            {
                delete window;
                return nullptr;
            }
            params.parent = parent->GetHandle();
            params.decorated = false;
        }
        else
        {
            params.decorated = (style & Titlebar) != 0;
            params.resizable = (style & Resizable) != 0;
            // A window without a title bar counts as a tool window even when the Tool style is not
            // given.
            params.tool = (style & Tool) != 0 || (style & Titlebar) == 0;
            params.tip = (style & Tip) != 0;
        }
        if ((style & Center) != 0)
        {
            // On a 1920 by 1080 screen a 1024 by 768 window lands at (448, 156). A window larger
            // than the screen gets a negative position, so it overhangs equally on both sides.
            x = (X11Display::GetScreenWidth() - width) / 2;
            y = (X11Display::GetScreenHeight() - height) / 2;
        }
        params.x = x;
        params.y = y;
        params.width = width;
        params.height = height;
        window->native.reset(X11Window::Create(params, window));
        if (window->native == nullptr)
        {
            // The destructor restores the mode only for the window recorded in fullscreenwindow,
            // and this one has not been recorded yet. The mode must therefore be put back here.
            if ((style & FullScreen) != 0) X11Display::RestoreMode();
            delete window;
            return nullptr;
        }
        if ((style & FullScreen) != 0) fullscreenwindow = window->GetHandle();
        if (parent != nullptr) parent->children.push_back(window);
        window->UpdateSize();
        // SetScale returns early when the scale does not change, and the field starts at 1.
        // Without the zero, the call below would do nothing and no font would be made.
        window->guiscale = 0.0f;
        window->SetScale(1.0f);
        if ((style & Hidden) == 0)
        {
            window->native->Show();
            window->Activate();
        }
        return window;
    }

    // The foreign flag keeps this object passive: it pumps and handles no messages, and it neither
    // moves nor activates the native window. Sizes can still be read from it.
    Window* Window::FromHandle(unsigned long handle)
    {
        Window* window = new Window();
        window->foreignhandle = true;
        window->native.reset(X11Window::Wrap(handle));
        return window;
    }

    Window* Window::GetCurrent() { return currentwindow; }

    // The current window's GUIs get their cursor blink after each handled message. The window is
    // kept alive meanwhile, since a GUI's code may release it.
    bool Window::WaitEvent()
    {
        if (X11Window::CountWindows() == 0) return false;
        if (!X11Window::WaitAndDispatch()) return false;
        if (currentwindow != nullptr)
        {
            KeepAlive keep(currentwindow);
            currentwindow->UpdateGUIs();
        }
        return true;
    }

    // The order matters: links to other windows go first, then the display mode while the native
    // handle can still be read, then the context, the drawing objects and last the native window
    // they draw on.
    Window::~Window()
    {
        if (currentwindow == this) currentwindow = nullptr;
        if (parent != nullptr)
        {
            parent->children.remove(this);
            parent = nullptr;
        }
        std::list<Window*> owned;
        // The list is emptied and each child's parent cleared before the release. A child
        // destroyed here would otherwise remove itself from the list being walked.
        owned.swap(children);
        for (Window* child : owned)
        {
            child->parent = nullptr;
            child->Release();
        }
        if (native != nullptr && fullscreenwindow != 0 && fullscreenwindow == native->GetHandle())
        {
            X11Display::RestoreMode();
            fullscreenwindow = 0;
        }
        if (context != nullptr)
        {
            ContextLink* link = context;
            // The record is cleared before the context is told. If the context answers with
            // SetContext(nullptr), that call finds nothing to change, and the window's reference
            // is released once, below.
            context = nullptr;
            link->WindowDestroyed(this);
            // The window's own reference: a context nobody else holds goes
            // with its window.
            Object* held = dynamic_cast<Object*>(link);
            if (held != nullptr) held->Release();
        }
        // The painter may be drawing on the back buffer, so it goes before the buffer, which
        // switching the double buffer mode off frees.
        painter.reset();
        SetDoubleBufferMode(false);
        native.reset();
    }

    std::string Window::GetClassName() { return "Window"; }

    void Window::Activate()
    {
        if (native != nullptr && !foreignhandle) native->Activate();
        currentwindow = this;
    }

    bool Window::HasFocus()
    {
        ProcessEvents();
        return native != nullptr && native->HasFocus();
    }

    // The window is held for the whole pump, because a handler may drop the last outside reference
    // to it and UpdateGUIs still runs on it afterwards.
    void Window::ProcessEvents()
    {
        if (foreignhandle || native == nullptr) return;
        KeepAlive keep(this);
        X11Window::PumpAll();
        UpdateGUIs();
    }

    // The window's own GUIs come first and the context's after them, and this is the order in
    // which events and paints reach them. The list is a snapshot without references, so callers
    // check each entry with HasGUI before using it.
    std::vector<Window::GUILink*> Window::CollectGUIs(bool skiphidden)
    {
        std::vector<GUILink*> result;
        for (GUILink* gui : guis)
        {
            if (!skiphidden || !gui->GetHidden()) result.push_back(gui);
        }
        if (context == nullptr) return result;
        for (GUILink* gui : context->GetGUIs())
        {
            if (!skiphidden || !gui->GetHidden()) result.push_back(gui);
        }
        return result;
    }

    // Compares pointers only and never looks into the GUI, so it can be asked about one that has
    // already been released.
    bool Window::HasGUI(GUILink* gui)
    {
        if (std::find(guis.begin(), guis.end(), gui) != guis.end()) return true;
        return context != nullptr && context->HasGUI(gui);
    }

    // The walks run over a copy, since widget scripts may create and release
    // GUIs while they handle an event; a GUI released by an earlier one's
    // script is passed over.
    void Window::DispatchToGUI(int id, int data, int x, int y, int width, int height)
    {
        for (GUILink* gui : CollectGUIs(true))
        {
            if (HasGUI(gui)) gui->ProcessEvent(id, data, x, y, width, height);
        }
    }

    // Hidden GUIs are included here, unlike in event dispatch and layout.
    void Window::UpdateGUIs()
    {
        for (GUILink* gui : CollectGUIs(false))
        {
            if (HasGUI(gui)) gui->UpdateCursorBlink();
        }
    }

    // The window rectangle is recorded on every call, but GUIs are laid out again only when the
    // client size differs from the last one recorded. Moves, paints and repeated size notices can
    // therefore call this at little cost.
    void Window::UpdateSize()
    {
        if (native == nullptr) return;
        int oldwidth = clientwidth;
        int oldheight = clientheight;
        native->GetWindowRect(windowleft, windowtop, windowright, windowbottom);
        native->GetClientSize(clientwidth, clientheight);
        if (oldwidth == clientwidth && oldheight == clientheight) return;
        for (GUILink* gui : CollectGUIs(true))
        {
            if (HasGUI(gui)) gui->UpdateLayout();
        }
    }

    int Window::GetX() { return windowleft; }

    int Window::GetY() { return windowtop; }

    // Asks the native window each time, while GetX and GetY answer from the last recorded
    // rectangle.
    int Window::GetWidth()
    {
        if (native == nullptr) return 0;
        int left = 0, top = 0, right = 0, bottom = 0;
        native->GetWindowRect(left, top, right, bottom);
        return right - left;
    }

    int Window::GetHeight()
    {
        if (native == nullptr) return 0;
        int left = 0, top = 0, right = 0, bottom = 0;
        native->GetWindowRect(left, top, right, bottom);
        return bottom - top;
    }

    // Gives the width in scaled units, cut down to a whole number: 1025 pixels at scale 2 give
    // 512. A zero scale, which stands for a moment during creation, is answered with 0 instead of
    // a division.
    int Window::GetClientWidth()
    {
        if (native == nullptr || guiscale == 0.0f) return 0;
        int width = 0, height = 0;
        native->GetClientSize(width, height);
        return int(float(width) / guiscale);
    }

    int Window::GetClientHeight()
    {
        if (native == nullptr || guiscale == 0.0f) return 0;
        int width = 0, height = 0;
        native->GetClientSize(width, height);
        return int(float(height) / guiscale);
    }

    // Foreign windows are left alone. The closing UpdateSize replaces the requested rectangle with
    // the one the native window reports and lays out the GUIs if the client size changed.
    void Window::SetLayout(int x, int y, int width, int height)
    {
        if (native == nullptr || foreignhandle) return;
        windowleft = x;
        windowtop = y;
        // Script sizes reach int's limits.
        windowright = Math::SaturatedInt(double(x) + width);
        windowbottom = Math::SaturatedInt(double(y) + height);
        if ((style & FullScreen) != 0)
        {
            if (!X11Display::TestMode(width, height)) return;
            native->Restore();
            native->MoveResize(0, 0, width, height);
            // The display mode changes only while this window owns it. Once a full-screen window
            // has been minimized, ownership is gone and only the window itself is resized.
            if (fullscreenwindow != 0 && fullscreenwindow == native->GetHandle()) X11Display::SetMode(width, height);
            native->Activate();
        }
        else
        {
            native->MoveResize(x, y, width, height);
            Restore();
        }
        UpdateSize();
    }

    void Window::SetMinSize(int width, int height)
    {
        minsize = iVec2(width, height);
        if (native != nullptr) native->SetMinSize(width, height);
    }

    void Window::Show()
    {
        hidden = false;
        if (native != nullptr) native->Show();
    }

    void Window::Hide()
    {
        hidden = true;
        if (native != nullptr) native->Hide();
    }

    bool Window::GetHidden() { return hidden; }

    void Window::Maximize()
    {
        if (native != nullptr) native->Maximize();
        maximized = true;
        minimized = false;
    }

    void Window::Minimize()
    {
        if (native != nullptr) native->Minimize();
        minimized = true;
        maximized = false;
    }

    void Window::Restore()
    {
        if (native != nullptr) native->Restore();
        minimized = false;
        maximized = false;
    }

    bool Window::Maximized() { return maximized; }

    bool Window::Minimized() { return minimized; }

    // Pumps first, so a loop that does nothing but ask this still receives messages. Once set, the
    // flag stays set; closing does not destroy the window, which its holder must release.
    bool Window::Closed()
    {
        ProcessEvents();
        return closed;
    }

    unsigned long Window::GetHandle() { return native != nullptr ? native->GetHandle() : 0; }

    // The pump runs before the state is read, so handlers and GUI scripts may run inside what
    // looks like a plain query. The other key and button polls work the same way.
    bool Window::KeyDown(int key)
    {
        ProcessEvents();
        return input.KeyDown(key);
    }

    bool Window::KeyHit(int key)
    {
        ProcessEvents();
        return input.KeyHit(key);
    }

    bool Window::MouseDown(int button)
    {
        ProcessEvents();
        return input.MouseDown(button);
    }

    bool Window::MouseHit(int button)
    {
        ProcessEvents();
        return input.MouseHit(button);
    }

    void Window::FlushKeys() { input.FlushKeys(); }

    void Window::FlushMouse() { input.FlushMouse(); }

    // Reads the pointer from the native window instead of from handled messages, without pumping.
    // The third component is the wheel value kept by the input state.
    Vec3 Window::GetMousePosition()
    {
        int x = 0, y = 0;
        if (native != nullptr) native->GetPointer(x, y);
        return Vec3(float(x), float(y), float(input.GetWheel()));
    }

    void Window::SetMousePosition(float x, float y)
    {
        if (native != nullptr) native->WarpPointer(Math::SaturatedInt(Math::Round(x)), Math::SaturatedInt(Math::Round(y)));
    }

    void Window::SetMousePosition(float x, float y, float z)
    {
        if (native != nullptr) native->WarpPointer(Math::SaturatedInt(x), Math::SaturatedInt(y));
    }

    int Window::MouseX() { return int(GetMousePosition().x); }

    int Window::MouseY() { return int(GetMousePosition().y); }

    int Window::MouseZ() { return 0; }

    // Acts only on a change of state, so repeated hides are undone by a single ShowMouse.
    void Window::HideMouse()
    {
        if (!cursorvisible) return;
        cursorvisible = false;
        if (native != nullptr) native->SetCursorVisible(false);
    }

    void Window::ShowMouse()
    {
        if (cursorvisible) return;
        cursorvisible = true;
        if (native != nullptr) native->SetCursorVisible(true);
    }

    // A second add of the same GUI is ignored, which keeps it from getting every event twice. The
    // list holds no reference, so a GUI must be removed before it is destroyed.
    void Window::AddGUI(GUILink* gui)
    {
        if (gui == nullptr || std::find(guis.begin(), guis.end(), gui) != guis.end()) return;
        guis.push_back(gui);
    }

    void Window::RemoveGUI(GUILink* gui) { guis.remove(gui); }

    // The new context gains its reference before the old one loses its own, and the old one is
    // released last because WindowDestroyed is still called on it. Setting the same context again
    // changes no counts.
    void Window::SetContext(ContextLink* link)
    {
        if (link == context) return;
        // The record is a reference of the window's own, so that the window
        // can let it go when it is destroyed without taking the one its
        // creator holds. A context that is itself going clears its record
        // with a count already at zero, where the release does nothing.
        Object* held = dynamic_cast<Object*>(link);
        if (held != nullptr && held->GetRefCount() > 0) held->AddRef();
        ContextLink* oldlink = context;
        context = link;
        if (oldlink == nullptr) return;
        // A context replaced on a living window is done with its drawable.
        if (link != nullptr) oldlink->WindowDestroyed(this);
        Object* old = dynamic_cast<Object*>(oldlink);
        if (old != nullptr) old->Release();
    }

    // A count of 1 means only the window's own reference is left. The context stays recorded all
    // the same, and its GUIs still receive events.
    Window::ContextLink* Window::GetContext() const
    {
        Object* held = dynamic_cast<Object*>(context);
        if (held != nullptr && held->GetRefCount() == 1) return nullptr;
        return context;
    }

    // The children are gathered first because SetLayout can reach GUI code that changes the list.
    // A child made with offset (10, 20) goes to (110, 70) when the parent's corner is at (100,
    // 50), and keeps its size. Children with a title bar stay where they are.
    void Window::MoveChildren()
    {
        std::vector<Window*> moving;
        for (Window* child : children)
        {
            // Embedded children sit in the parent's client area and move with it.
            if ((child->style & Titlebar) != 0 || (child->style & Embedded) != 0) continue;
            moving.push_back(child);
        }
        for (Window* child : moving)
        {
            child->SetLayout(windowleft + child->creationoffset.x, windowtop + child->creationoffset.y, child->GetWidth(), child->GetHeight());
        }
    }

    // Buttons outside the five known ones become 0, which is outside the 1 to 5 range that the
    // polls accept.
    int Window::EngineButton(int button)
    {
        switch (button)
        {
        case X11Message::LeftButton: return 1;
        case X11Message::RightButton: return 2;
        case X11Message::MiddleButton: return 3;
        // The first extended button is Forward, the second Back.
        case X11Message::ExtendedButton1: return 5;
        case X11Message::ExtendedButton2: return 4;
        default: return 0;
        }
    }

    // The press enters the input state before any GUI hears of it, so a widget script that polls
    // the button sees it down. A child without a title bar does not take the focus. A triple click
    // arrives as an extra event after the ordinary press.
    void Window::ButtonDown(int button, int x, int y)
    {
        // The X server grabs the pointer for the window while a button is
        // held, which is the capture a press asks for.
        bool triple = input.ButtonPressed(button, ClickClock());
        if (((style & Titlebar) != 0 || parent == nullptr) && native != nullptr) native->Focus();
        DispatchToGUI(Event::MouseDown, button, x, y, 0, 0);
        if (triple) DispatchToGUI(Event::TripleClick, button, x, y, 0, 0);
    }

    // The window is kept alive until the message is finished, since a GUI or an event listener may
    // release it. State is updated before events go out, except for double clicks, which reach the
    // input state after the GUIs.
    void Window::HandleMessage(const X11Message& message)
    {
        if (foreignhandle) return;
        KeepAlive keep(this);
        switch (message.type)
        {
        case X11Message::Move:
            // While minimized, the last normal rectangle is kept and the children stay put. The
            // move event is still sent.
            if (!minimized) UpdateSize();
            EventQueue::Emit(Event::WindowMove, this, 0, message.x, message.y);
            if (!minimized) MoveChildren();
            return;
        case X11Message::Size:
            UpdateSize();
            if (message.sizekind == X11Message::Minimized)
            {
                minimized = true;
                maximized = false;
                if ((style & FullScreen) != 0 && native != nullptr && fullscreenwindow == native->GetHandle())
                {
                    // A minimized full-screen window gives the desktop its mode back. Clearing the
                    // record keeps the destructor from restoring it a second time.
                    X11Display::RestoreMode();
                    fullscreenwindow = 0;
                }
            }
            else
            {
                maximized = message.sizekind == X11Message::Maximized;
                minimized = false;
            }
            EventQueue::Emit(Event::WindowSize, this, 0, message.width, message.height);
            return;
        case X11Message::Close:
            closed = true;
            EventQueue::Emit(Event::WindowClose, this);
            return;
        case X11Message::Paint:
            // Paint cuts its area to the recorded client size, so a stale size would leave part of
            // a freshly enlarged window unpainted.
            UpdateSize();
            Paint(message.x, message.y, message.width, message.height);
            return;
        case X11Message::KeyDown:
            input.KeyPressed(message.key);
            DispatchToGUI(Event::KeyDown, message.key, 0, 0, 0, 0);
            return;
        case X11Message::KeyUp:
            input.KeyReleased(message.key);
            DispatchToGUI(Event::KeyUp, message.key, 0, 0, 0, 0);
            return;
        case X11Message::Char:
            // Character 27 is the ASCII escape code, not text. GUIs can still react to the key
            // through its KeyDown event.
            if (message.character == 27) return;
            DispatchToGUI(Event::KeyChar, int(message.character), 0, 0, 0, 0);
            return;
        case X11Message::MouseMove:
            DispatchToGUI(Event::MouseMove, 0, message.x, message.y, 0, 0);
            return;
        case X11Message::ButtonDown:
            ButtonDown(EngineButton(message.button), message.x, message.y);
            return;
        case X11Message::DoubleClick:
        {
            int button = EngineButton(message.button);
            // GUIs get an ordinary press before the double click, so a widget that knows only
            // MouseDown reacts to both clicks.
            DispatchToGUI(Event::MouseDown, button, message.x, message.y, 0, 0);
            DispatchToGUI(Event::DoubleClick, button, message.x, message.y, 0, 0);
            input.ButtonDoubleClicked(button, ClickClock());
            return;
        }
        case X11Message::ButtonUp:
        {
            int button = EngineButton(message.button);
            input.ButtonReleased(button);
            DispatchToGUI(Event::MouseUp, button, message.x, message.y, 0, 0);
            return;
        }
        case X11Message::Wheel:
            DispatchToGUI(Event::MouseWheel, input.WheelTurned(message.delta), 0, 0, 0, 0);
            return;
        case X11Message::MouseLeave:
            DispatchToGUI(Event::MouseLeave, 0, message.x, message.y, 0, 0);
            return;
        default:
            return;
        }
    }

    // ---- Drawing of window GUIs ----

    namespace
    {
        // The system offers its nearest face where this one is missing.
        const char* const GUIFontFamily = "Arial";
        // Pixel heights of the GUI font and of the menu, status and message fonts.
        constexpr int GUIFontSize = 11;
        constexpr int SystemFontSize = 12;
        constexpr int MaxFontSize = 4096;

        CairoColor ColorOf(const unsigned char* rgb) { return CairoColor{rgb[0], rgb[1], rgb[2]}; }

        // Left is zero and needs no bit. Multiline and Shadow are not passed on: Center with
        // VCenter and Shadow (1 + 4 + 32) gives only horizontal and vertical centring.
        int PainterTextFlags(int flags)
        {
            int result = 0;
            if ((flags & Text::Center) != 0) result |= CairoPainter::AlignCenter;
            if ((flags & Text::Right) != 0) result |= CairoPainter::AlignRight;
            if ((flags & Text::VCenter) != 0) result |= CairoPainter::VerticalCenter;
            if ((flags & Text::WordWrap) != 0) result |= CairoPainter::WordWrap;
            return result;
        }
    }

    void Window::SetScale(float scale)
    {
        // A zero, negative or non-finite scale would make every client size
        // meaningless.
        if (!(scale > 0.0f) || !std::isfinite(scale) || scale == guiscale) return;
        guiscale = scale;
        // The pixel height is 11 times the scale, held between 1 and 4096: scale 2 gives 22 and
        // scale 1000 would give 11000, so 4096 is used. If no font can be made, the previous one
        // stays although the scale has changed.
        const float height = std::min(float(MaxFontSize), float(GUIFontSize) * scale);
        const int size = std::max(1, -int(Math::Round(-height)));
        std::unique_ptr<CairoFont> made = CairoFont::Create(FindSystemFont(GUIFontFamily), size);
        if (made != nullptr) font = std::move(made);
    }

    // The casts keep the low eight bits, so 256 becomes 0 and -1 becomes 255.
    void Window::SetColor(int r, int g, int b, int index)
    {
        unsigned char* target = index == 0 ? primary : index == 1 ? secondary : nullptr;
        if (target == nullptr) return;
        target[0] = static_cast<unsigned char>(r);
        target[1] = static_cast<unsigned char>(g);
        target[2] = static_cast<unsigned char>(b);
    }

    void Window::SetColor(int level, int index) { SetColor(level, level, level, index); }

    void Window::SetGradientMode(bool mode) { gradientmode = mode; }

    // The sizes are fixed pixel heights that ignore the scale, and the next change of scale
    // replaces the chosen font. On failure the current font stays in use.
    bool Window::SetFont(int index)
    {
        if (index < 0 || index > 3) return false;
        std::unique_ptr<CairoFont> made = CairoFont::Create(FindSystemFont(GUIFontFamily), index == 0 ? GUIFontSize : SystemFontSize);
        if (made == nullptr) return false;
        font = std::move(made);
        return true;
    }

    CairoFont* Window::GetDrawingFont()
    {
        // Windows made around a foreign handle never had their scale set.
        if (font == nullptr) font = CairoFont::Create(FindSystemFont(GUIFontFamily), GUIFontSize);
        return font.get();
    }

    // Outside a paint there is no painter, so the clip settings are only stored. Paint calls this
    // again for each new painter, which is how they take effect.
    void Window::ApplyClip()
    {
        if (painter == nullptr) return;
        if (clipmode)
            painter->SetClip(CairoRect{clipregion.x, clipregion.y, clipregion.width, clipregion.height});
        else
            painter->ResetClip();
    }

    void Window::SetClipMode(bool mode)
    {
        if (mode == clipmode) return;
        clipmode = mode;
        ApplyClip();
    }

    void Window::SetClipRegion(int x, int y, int width, int height)
    {
        if (clipregion.x == x && clipregion.y == y && clipregion.width == width && clipregion.height == height) return;
        clipregion = iVec4(x, y, width, height);
        if (clipmode) ApplyClip();
    }

    void Window::SetClipRegion(const iVec4& region) { SetClipRegion(region.x, region.y, region.width, region.height); }

    void Window::SetDoubleBufferMode(bool mode)
    {
        if (mode == doublebuffermode) return;
        doublebuffermode = mode;
        backbuffer.reset();
    }

    void Window::Redraw(int x, int y, int width, int height)
    {
        if (native == nullptr || width < 1 || height < 1) return;
        // Only the client area is painted, and expose notices carry 16-bit
        // positions and sizes.
        constexpr int64_t Limit = 32767;
        // The sums are made in 64 bits so that large arguments cannot overflow. A request at x =
        // -10 with width 50 becomes 0 to 40.
        const int64_t left = std::max<int64_t>(x, 0);
        const int64_t top = std::max<int64_t>(y, 0);
        const int64_t right = std::min<int64_t>(int64_t(x) + width, Limit);
        const int64_t bottom = std::min<int64_t>(int64_t(y) + height, Limit);
        if (right <= left || bottom <= top) return;
        // Requests between two pumps collect into one paint.
        const bool sent = redrawpending;
        // The first request sets the bounds and later ones only widen them. Areas (0, 0, 10, 10)
        // and (90, 90, 10, 10) become one rectangle from 0 to 100 both ways, and only the first
        // sends a notice.
        if (!redrawpending)
        {
            redrawleft = int(left);
            redrawtop = int(top);
            redrawright = int(right);
            redrawbottom = int(bottom);
        }
        redrawleft = std::min(redrawleft, int(left));
        redrawtop = std::min(redrawtop, int(top));
        redrawright = std::max(redrawright, int(right));
        redrawbottom = std::max(redrawbottom, int(bottom));
        redrawpending = true;
        if (!sent) CairoSurface::InvalidateWindow(GetHandle(), int(left), int(top), int(right - left), int(bottom - top));
    }

    // Joins the exposed area with the pending one and cuts the result to the client area. A notice
    // for 0 to 20 with 50 to 80 pending paints 0 to 80. The pending flag is cleared before
    // drawing, so a Redraw made by a GUI during the paint sends a new notice.
    void Window::Paint(int x, int y, int width, int height)
    {
        int left = x, top = y, right = x + std::max(0, width), bottom = y + std::max(0, height);
        if (redrawpending)
        {
            left = std::min(left, redrawleft);
            top = std::min(top, redrawtop);
            right = std::max(right, redrawright);
            bottom = std::max(bottom, redrawbottom);
            redrawpending = false;
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, clientwidth);
        bottom = std::min(bottom, clientheight);
        if (right <= left || bottom <= top) return;
        if (painter != nullptr)
        {
            // A GUI pumped messages while drawing: this area is painted after.
            Redraw(left, top, right - left, bottom - top);
            return;
        }
        paintx = left;
        painty = top;
        paintwidth = right - left;
        paintheight = bottom - top;
        std::unique_ptr<CairoSurface> target = CairoSurface::ForWindow(GetHandle());
        CairoSurface* surface = target.get();
        bool buffered = false;
        if (target != nullptr && doublebuffermode)
        {
            // A buffer too small in either direction is replaced, while a larger one is kept when
            // the window shrinks. If no buffer can be made, the GUIs draw straight on the window.
            if (backbuffer != nullptr && (backbuffer->GetWidth() < clientwidth || backbuffer->GetHeight() < clientheight))
                backbuffer.reset();
            if (backbuffer == nullptr) backbuffer = CairoSurface::CreateImage(clientwidth, clientheight);
            if (backbuffer != nullptr)
            {
                surface = backbuffer.get();
                buffered = true;
            }
        }
        if (surface != nullptr)
        {
            painter.reset(new CairoPainter(*surface, CairoRect{paintx, painty, paintwidth, paintheight}));
            ApplyClip();
        }
        // GUIs get the paint event even when no surface could be had; without a painter their
        // drawing calls return at once.
        DispatchToGUI(Event::WindowPaint, 0, paintx, painty, paintwidth, paintheight);
        // Ends the drawing before the buffer is copied, and marks the paint as over. A painter
        // left here would make every later Paint postpone itself.
        painter.reset();
        if (target == nullptr) return;
        // The mode may have been switched while the GUIs drew.
        if (buffered && backbuffer != nullptr) target->CopyFrom(*backbuffer, paintx, painty, paintwidth, paintheight);
        target->Flush();
    }

    void Window::DrawRect(int x, int y, int width, int height, int style, int radius)
    {
        if (painter == nullptr) return;
        painter->DrawRect(x, y, width, height, style, radius, ColorOf(primary), ColorOf(secondary), gradientmode);
    }

    void Window::DrawLine(int x1, int y1, int x2, int y2)
    {
        if (painter == nullptr) return;
        painter->DrawLine(x1, y1, x2, y2, ColorOf(primary));
    }

    void Window::DrawPolygon(const std::vector<Vec2>& points, int style)
    {
        if (painter == nullptr) return;
        std::vector<CairoPoint> corners;
        corners.reserve(points.size());
        for (const Vec2& point : points) corners.push_back(CairoPoint{point.x, point.y});
        painter->DrawPolygon(corners, style, ColorOf(primary));
    }

    void Window::DrawImage(Image* image, int x, int y)
    {
        if (image == nullptr) return;
        DrawImage(image, x, y, image->GetRecordedWidth(), image->GetRecordedHeight());
    }

    void Window::DrawImage(Image* image, int x, int y, int width, int height)
    {
        if (painter == nullptr || image == nullptr || image->GetBitmap() == nullptr) return;
        painter->DrawImage(*image->GetBitmap(), x, y, width, height);
    }

    void Window::DrawText(const std::string& text, int x, int y, int width, int height, int flags)
    {
        if (painter == nullptr || width < 1 || height < 1) return;
        CairoFont* drawingfont = GetDrawingFont();
        if (drawingfont == nullptr) return;
        // Without clip mode, text is cut at its own rectangle. With it, the clip region takes that
        // place, so text may run past its rectangle as far as the region reaches.
        const CairoRect clip = clipmode ? CairoRect{clipregion.x, clipregion.y, clipregion.width, clipregion.height}
                                        : CairoRect{x, y, width, height};
        painter->DrawText(text, x, y, width, height, PainterTextFlags(flags), *drawingfont, ColorOf(primary), clip);
    }

    void Window::DrawText(const std::wstring& text, int x, int y, int width, int height, int flags)
    {
        DrawText(CairoFont::WideToUtf8(text), x, y, width, height, flags);
    }

    void Window::DrawCircle(int x, int y, int width, int height) {}

    void Window::Clear()
    {
        if (painter == nullptr) return;
        painter->Clear(ColorOf(primary));
    }

    // Font measures need no painter, so they work outside a paint too. They give 0 when no font
    // can be had.
    int Window::GetFontHeight()
    {
        CairoFont* drawingfont = GetDrawingFont();
        return drawingfont != nullptr ? drawingfont->GetHeight() : 0;
    }

    int Window::GetLineHeight()
    {
        CairoFont* drawingfont = GetDrawingFont();
        return drawingfont != nullptr ? drawingfont->GetHeight() + drawingfont->GetExternalLeading() : 0;
    }

    int Window::GetTextWidth(const std::string& text)
    {
        CairoFont* drawingfont = GetDrawingFont();
        return drawingfont != nullptr ? drawingfont->GetTextWidth(text) : 0;
    }

    Image* Window::LoadImage(const std::string& path) { return Image::ReadFile(path); }
}
