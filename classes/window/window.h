#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/ivec2.h"
#include "math/ivec4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "platform/x11window.h"
#include "window/inputstate.h"

namespace Orvane
{
    class CairoFont;
    class CairoPainter;
    class CairoSurface;
    class Image;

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
            // A GUI drawn off-screen for a graphics context lays its pixels over
            // the context's frame; true when it drew. The context's frame end
            // calls it for each of its GUIs.
            virtual bool Composite() { return false; }
        };

        // What the window asks of the graphics context recorded on it. When the
        // context is an Object, the record holds one reference of the window's
        // own, released when the window is destroyed or records another (the
        // context is told first that the window is gone for it); a context
        // that goes clears the record (SetContext(nullptr)).
        class ContextLink
        {
        public:
            virtual ~ContextLink() = default;
            virtual std::vector<GUILink*> GetGUIs() = 0;
            virtual bool HasGUI(GUILink* gui) = 0;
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

        // Drawing of window GUIs. The GUIs draw while they handle WindowPaint,
        // which the window sends from its paint cycle; shapes, images and text
        // drawn at any other time have no surface and draw nothing. Coordinates
        // are client pixels.

        // The GUI font's size follows the scale; client sizes are divided by it.
        void SetScale(float scale);
        float GetScale() const { return guiscale; }
        // Index 0 the drawing colour, 1 the end colour of gradients; values are
        // taken modulo 256, other indexes do nothing.
        void SetColor(int r, int g, int b, int index = 0);
        void SetColor(int level, int index = 0);
        // Whether rounded filled rectangles are gradients.
        virtual void SetGradientMode(bool mode);
        bool GetGradientMode() const { return gradientmode; }
        // 0 the GUI font, 1 menu, 2 status, 3 message font; false for other
        // indexes or a font that cannot be had.
        bool SetFont(int index);
        void SetClipMode(bool mode);
        bool GetClipMode() const { return clipmode; }
        void SetClipRegion(int x, int y, int width, int height);
        void SetClipRegion(const iVec4& region);
        iVec4 GetClipRegion() const { return clipregion; }
        // Whether the GUIs draw into a back buffer that is copied to the window
        // at the end of a paint. It starts as the DoubleBuffered style says.
        void SetDoubleBufferMode(bool mode);
        bool GetDoubleBufferMode() const { return doublebuffermode; }
        // Asks for a paint of the rectangle; it happens when messages are pumped.
        void Redraw(int x, int y, int width, int height);
        // Styles: 0 filled, 1 outline, 2 vertical gradient (drawing colour at
        // the top, end colour at the bottom); radius rounds the corners.
        void DrawRect(int x, int y, int width, int height, int style = 0, int radius = 0);
        void DrawLine(int x1, int y1, int x2, int y2);
        // Style 0 fills, any other outlines.
        virtual void DrawPolygon(const std::vector<Vec2>& points, int style = 0);
        void DrawImage(Image* image, int x, int y);
        void DrawImage(Image* image, int x, int y, int width, int height);
        // Flags as the Text constants: Center, Right, VCenter and WordWrap apply.
        void DrawText(const std::string& text, int x, int y, int width, int height, int flags = 0);
        void DrawText(const std::wstring& text, int x, int y, int width, int height, int flags = 0);
        void DrawCircle(int x, int y, int width, int height);
        // Fills everything that may be drawn on with the drawing colour.
        void Clear();
        int GetFontHeight();
        int GetLineHeight();
        int GetTextWidth(const std::string& text);
        // An image of an RGB or RGBA texture file (read by the graphics
        // layer's image reader); null for other formats or when the texture
        // does not load.
        virtual Image* LoadImage(const std::string& path);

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
        // Null also when only the window still holds its context: nobody
        // draws with it any more, and a new one may take its place.
        ContextLink* GetContext() const;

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

        // Drawing state.
        unsigned char primary[3] = {255, 255, 255};
        unsigned char secondary[3] = {0, 0, 0};
        bool gradientmode = false;
        bool clipmode = false;
        iVec4 clipregion;
        std::unique_ptr<CairoFont> font;
        std::unique_ptr<CairoSurface> backbuffer;
        // Exists only during a paint.
        std::unique_ptr<CairoPainter> painter;
        int paintx = 0;
        int painty = 0;
        int paintwidth = 0;
        int paintheight = 0;
        // The area asked for by Redraw and not painted yet.
        bool redrawpending = false;
        int redrawleft = 0;
        int redrawtop = 0;
        int redrawright = 0;
        int redrawbottom = 0;

        std::vector<GUILink*> CollectGUIs(bool skiphidden);
        // Whether the GUI is still one of the window's or its context's.
        bool HasGUI(GUILink* gui);
        void MoveChildren();
        void ButtonDown(int button, int x, int y);
        static int EngineButton(int button);
        void Paint(int x, int y, int width, int height);
        void ApplyClip();
        CairoFont* GetDrawingFont();
    };
}
