#pragma once

#include <string>
#include <vector>

#include "core/object.h"
#include "math/ivec4.h"
#include "math/vec2.h"
#include "math/vec4.h"
#include "window/window.h"

namespace Orvane
{
    class Buffer;
    class Context;
    class Font;
    class Image;
    class Texture;
    class Widget;

    // The root of a tree of script-driven widgets on one drawing surface: a
    // window (drawn with the window's own 2D operations), a graphics context
    // (drawn into an off-screen buffer that the context composites) or a
    // texture (widgets only; nothing is drawn). It routes window events to the
    // widgets' scripts, keeps focus and hover, blinks the text cursor and
    // offers the drawing primitives widget scripts use inside "Draw".
    //
    // The GUI keeps one reference to its surface, so the surface outlives it.
    // Destroying a GUI cuts every widget of its tree loose from it and
    // releases the root widget.
    class GUI : public Object, public Window::GUILink
    {
    public:
        static GUI* Create(Window* window);
        static GUI* Create(Context* context);
        static GUI* Create(Texture* texture);

        GUI(const GUI&) = delete;
        GUI& operator=(const GUI&) = delete;
        ~GUI() override;

        std::string GetClassName() override;

        virtual Image* LoadImage(const std::string& path);
        virtual int GetLineHeight();
        virtual int GetFontHeight();
        virtual void SetFocus(Widget* widget);
        virtual Widget* GetFocus();
        virtual void ResetCursorBlink();
        virtual void SetGradientMode(bool mode);
        virtual void SetScale(float scale);
        virtual float GetScale();
        virtual void Redraw(int x, int y, int width, int height);
        virtual Widget* GetHoveredWidget();
        virtual void Hide();
        virtual void Show();
        virtual bool Hidden();
        virtual Widget* GetBase();
        virtual void UpdateSize();
        virtual void SetClipRegion(int x, int y, int width, int height);
        void ProcessEvent(int id, int data, int x, int y, int width, int height) override;
        virtual Widget* GetWidgetAtPoint(int x, int y);
        virtual void DrawImage(Image* image, int x, int y, int width, int height);
        virtual void DrawImage(Image* image, int x, int y);
        virtual void DrawCircle(int x, int y, int radius, int style);
        virtual void DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                 float y4, int style);
        virtual void DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                                 int style);
        virtual void DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, int style);
        virtual void DrawPolygon(const std::vector<Vec2>& points, int style);
        virtual int GetTextWidth(const std::string& text);
        void UpdateCursorBlink() override;
        virtual void SetColor(float r, float g, float b, float a, int index = 0);
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(float level);
        virtual void DrawRect(int x, int y, int width, int height, int style = 0, int radius = 0);
        virtual void DrawText(const std::string& text, int x, int y, int width, int height, int flags = 0);
        virtual void DrawLine(int x0, int y0, int x1, int y1);

        // Window::GUILink
        bool GetHidden() override { return Hidden(); }
        void UpdateLayout() override { UpdateSize(); }

        // Draws the off-screen buffer of a shown context GUI over the context
        // at its own size, as the context's frame end does; true when drawn.
        bool Composite() override;

        Window* GetWindow() const { return window; }
        Context* GetContext() const { return context; }
        Texture* GetTexture() const { return texture; }
        Buffer* GetBuffer() const { return buffer; }
        Vec4 GetColor() const { return color; }

        // The surface's size in pixels (window client area, context or texture).
        iVec2 GetSurfaceSize();

    private:
        friend class Widget;

        GUI();

        Buffer* buffer = nullptr;
        Widget* base = nullptr;
        Widget* hovered = nullptr;
        Widget* focused = nullptr;
        Window* window = nullptr;
        Context* context = nullptr;
        Texture* texture = nullptr;
        Vec4 color = Vec4(1, 1, 1, 1);
        bool hidden = false;
        float scale = 1.0f;
        std::string fontpath = "Fonts/Arial.ttf";
        Font* font = nullptr;
        // The font of the widget whose script is drawing, held; null while
        // none with a font of its own draws.
        Font* widgetfont = nullptr;
        int blinktime = 0;
        int blinkperiod = 500;

        // A saved clip state of the surface: the window's clip region and mode,
        // or the driver's scissor.
        struct ClipState
        {
            bool enabled = false;
            iVec4 region;
        };

        void MakeBuffer();
        void Paint(int x, int y, int width, int height);
        void TrackHover(int x, int y);
        void ChangeFocus(int data, int x, int y);
        // Used by Widget::Draw around each widget's script.
        ClipState SaveClip();
        void RestoreClip(const ClipState& state);
        void ClipTo(int x, int y, int width, int height);
        void ClearArea(int x, int y, int width, int height);
        // Around a widget's script drawing on a context: the widget's own
        // font, when it has one, is the context's and what DrawText draws
        // with (over the GUI's font). Begin gives back what End restores,
        // each font with one reference.
        struct WidgetFontState
        {
            Font* contextfont = nullptr;
            Font* widgetfont = nullptr;
        };
        WidgetFontState BeginWidgetFont(Font* own);
        void EndWidgetFont(const WidgetFontState& saved);
        // A widget that goes stops being focused or hovered.
        void Forget(Widget* widget);
        bool Focusable(Widget* widget);
    };
}
