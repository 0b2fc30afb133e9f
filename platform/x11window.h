#pragma once

#include <string>

#include "platform/x11inputtranslator.h"
#include "platform/x11message.h"

namespace Orvane
{
    // Receives the messages of one native window, inside the pumping call.
    class X11MessageHandler
    {
    public:
        virtual ~X11MessageHandler() = default;
        virtual void HandleMessage(const X11Message& message) = 0;
    };

    // One native X window and its share of the message pump. Pumping is done
    // for all windows of the process at once: X has one event stream per
    // connection, and leaving another window's events waiting would only delay
    // them.
    class X11Window
    {
    public:
        struct Params
        {
            std::string title;
            int x = 0;
            int y = 0;
            int width = 0;
            int height = 0;
            // Parent window handle, 0 for a top-level window.
            unsigned long parent = 0;
            bool decorated = true;
            bool resizable = false;
            bool tool = false;
            bool tip = false;
            bool fullscreen = false;
        };

        // Null when there is no display or the server refuses the window. The
        // window starts unmapped.
        static X11Window* Create(const Params& params, X11MessageHandler* handler);
        // Wraps a window made elsewhere: never pumped, never destroyed.
        static X11Window* Wrap(unsigned long handle);
        ~X11Window();
        X11Window(const X11Window&) = delete;
        X11Window& operator=(const X11Window&) = delete;

        unsigned long GetHandle() const { return handle; }
        bool IsForeign() const { return foreign; }

        void Show();
        void Hide();
        void Activate();
        // Keyboard focus only, without raising the window.
        void Focus();
        bool HasFocus();
        void Minimize();
        void Maximize();
        void Restore();
        void MoveResize(int x, int y, int width, int height);
        void SetMinSize(int width, int height);

        // The outer rectangle: screen coordinates for a top-level window, the
        // parent's client coordinates for a child window.
        void GetWindowRect(int& left, int& top, int& right, int& bottom);
        void GetClientSize(int& width, int& height);

        bool GetPointer(int& x, int& y);
        void WarpPointer(int x, int y);
        void SetCursorVisible(bool visible);

        // Dispatches every pending event; false when there is no display.
        static bool PumpAll();
        // Blocks until one event arrives and dispatches it; false when there is
        // no display (nothing could ever arrive).
        static bool WaitAndDispatch();
        static int CountWindows();

    private:
        X11Window() = default;

        unsigned long handle = 0;
        unsigned long parent = 0;
        unsigned long blankcursor = 0;
        X11MessageHandler* handler = nullptr;
        X11InputTranslator translator;
        bool foreign = false;
        bool resizable = false;
        bool mapped = false;
        bool wantvisible = false;
        bool minimized = false;
        bool maximized = false;
        int clientx = 0;
        int clienty = 0;
        int clientwidth = 0;
        int clientheight = 0;
        int minwidth = 0;
        int minheight = 0;

        void Deliver(const X11Message& message);
        void DeliverAll(const std::vector<X11Message>& messages);
        void HandleEvent(void* event);
        void HandleConfigure(int x, int y, int width, int height);
        // The manager maximized or restored the window.
        void HandleStateChange();
        void UpdateSizeHints(int width, int height);
        void GetClientOrigin(int& x, int& y);
        void GetFrameExtents(int& left, int& right, int& top, int& bottom);
        void SendStateMessage(long action, const char* first, const char* second);
        static void Dispatch(void* event);
    };
}
