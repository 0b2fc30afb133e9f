#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/ivec2.h"
#include "math/vec3.h"
#include "platform/x11window.h"
#include "window/inputstate.h"

namespace Orvane
{
    // A native window: its message handling, its keyboard and mouse state, the
    // GUIs drawn on it and the graphics context recorded on it.
    class Window : public Object, private X11MessageHandler
    {
    public:
        static constexpr int Titlebar = 1;
        static constexpr int Resizable = 2;
        static constexpr int Tool = 16;
        static constexpr int Hidden = 64;
        static constexpr int AcceptFiles = 128;
        static constexpr int Center = 512;
        static constexpr int FullScreen = 1024;
        static constexpr int Fullscreen = 1024;
        static constexpr int Embedded = 4096;
        static constexpr int Tip = 8192;
        static constexpr int DoubleBuffered = 16384;

        // What the window asks of a GUI drawn on it or on its context.
        class GUILink
        {
        public:
            virtual ~GUILink() = default;
            virtual bool GetHidden() = 0;
            virtual void ProcessEvent(int id, int data, int x, int y, int width, int height) = 0;
            virtual void UpdateCursorBlink() = 0;
            virtual void UpdateLayout() = 0;
        };

        // What the window asks of the graphics context recorded on it. The
        // window holds no reference to it: the context tells the window when it
        // goes (SetContext(nullptr)), and the window tells the context likewise.
        class ContextLink
        {
        public:
            virtual ~ContextLink() = default;
            virtual std::vector<GUILink*> GetGUIs() = 0;
            virtual void WindowDestroyed(Window* window) = 0;
        };

        static Window* Create(const std::string& title = "Orvane", int x = 0, int y = 0, int width = 1024, int height = 768,
            int style = Titlebar, Window* parent = nullptr);
        // A window object around a native window made elsewhere.
        static Window* FromHandle(unsigned long handle);
        static Window* GetCurrent();
        // Blocks until one message arrives and handles it. False when no window
        // exists to receive one, so nothing could ever arrive.
        static bool WaitEvent();
        static bool RegisterClass();

        ~Window() override;

        std::string GetClassName() override;

        void Activate();
        bool HasFocus();
        void ProcessEvents();
        void DispatchToGUI(int id, int data, int x, int y, int width, int height);
        virtual void UpdateSize();
        virtual void UpdateGUIs();

        int GetX();
        int GetY();
        int GetWidth();
        int GetHeight();
        int GetClientWidth();
        int GetClientHeight();
        void SetLayout(int x, int y, int width, int height);
        virtual void SetMinSize(int width, int height);
        virtual void Show();
        virtual void Hide();
        virtual bool GetHidden();
        virtual void Maximize();
        virtual void Minimize();
        virtual void Restore();
        virtual bool Maximized();
        virtual bool Minimized();
        virtual bool Closed();
        unsigned long GetHandle();
        int GetStyle() const { return style; }
        Window* GetParent() const { return parent; }

        void SetScale(float scale);
        float GetScale() const { return guiscale; }

        // Whether the window draws its own content through a back buffer. It
        // starts as the DoubleBuffered style says; scripts may switch it. The
        // window draws nothing of its own on X11 yet, so the mode is only recorded.
        void SetDoubleBufferMode(bool mode) { doublebuffermode = mode; }
        bool GetDoubleBufferMode() const { return doublebuffermode; }

        // Input state; keys outside 0-255 and buttons outside 1-5 read false.
        bool KeyDown(int key);
        bool KeyHit(int key);
        bool MouseDown(int button);
        bool MouseHit(int button);
        void FlushKeys();
        void FlushMouse();
        Vec3 GetMousePosition();
        void SetMousePosition(float x, float y);
        void SetMousePosition(float x, float y, float z);
        int MouseX();
        int MouseY();
        int MouseZ();
        void HideMouse();
        void ShowMouse();

        void AddGUI(GUILink* gui);
        void RemoveGUI(GUILink* gui);
        void SetContext(ContextLink* context);
        ContextLink* GetContext() const { return context; }

        // Handles one message as if the pump had delivered it.
        void HandleMessage(const X11Message& message) override;

    private:
        Window();

        std::unique_ptr<X11Window> native;
        bool cursorvisible = true;
        bool foreignhandle = false;
        int windowleft = 0;
        int windowtop = 0;
        int windowright = 0;
        int windowbottom = 0;
        int clientwidth = 0;
        int clientheight = 0;
        ContextLink* context = nullptr;
        std::list<GUILink*> guis;
        float guiscale = 1.0f;
        std::list<Window*> children;
        iVec2 minsize;
        iVec2 creationoffset;
        Window* parent = nullptr;
        int style = 0;
        bool doublebuffermode = false;
        bool hidden = false;
        bool closed = false;
        bool minimized = false;
        bool maximized = false;
        InputState input;

        std::vector<GUILink*> CollectGUIs(bool skiphidden);
        void MoveChildren();
        void ButtonDown(int button, int x, int y);
        static int EngineButton(int button);
    };
}
