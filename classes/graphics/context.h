#pragma once

#include <list>
#include <string>
#include <vector>

#include "graphics/buffer.h"
#include "math/vec2.h"
#include "window/text.h"
#include "window/window.h"

namespace Orvane
{
    class Font;
    class OcclusionQuery;
    class Shader;

    // The render target of a window: a Buffer whose pixels are the window's back
    // buffer, with the script-facing 2D drawing calls and the per-frame Sync.
    // Drawing is immediate through the current driver; nothing is queued.
    class Context : public Buffer, public Window::ContextLink
    {
    public:
        static Context* Create(Window* window, int samples = 0);
        static Context* GetCurrent();
        static void SetCurrent(Context* context);

        Context();
        ~Context() override;

        std::string GetClassName() override;
        std::string Debug() override;
        // A context's pixels are the window's: it takes no textures. Both
        // print an error and answer false.
        bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int miplevel = 0) override;
        bool SetDepthTexture(Texture* texture, int face = 0) override;
        bool Screenshot(const std::string path = "") override;

        virtual Window* GetWindow();
        virtual void Sync(bool sync = true, float framerate = 0) = 0;
        virtual void SetMultisample(bool mode) = 0;
        virtual void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, int style) = 0;
        virtual void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, int style) = 0;
        virtual void DrawPolygon(const std::vector<Vec2>& points, int style) = 0;
        virtual void DrawText(const std::string& text, float x, float y, float kerning = 1.0f);
        virtual void DrawText(const std::string& text, int x, int y, int width, int height, int style = 0);
        virtual void DrawTextShadow(const std::string& text, float x, float y);
        virtual int DrawStats(float x, float y, bool extra = false);
        virtual void DrawRect(float x, float y, float width, float height, int style = 0, float radius = 0);
        virtual void DrawLine(float x0, float y0, float x1, float y1, bool plotend = false);
        virtual void Plot(float x, float y);
        virtual void DrawImage(Texture* texture, float x, float y);
        virtual void DrawImage(Texture* texture, float x, float y, float width, float height);
        virtual Vec4 GetColor(int index = 0);
        virtual void SetTranslation(float x, float y);
        virtual void SetRotation(float angle);
        virtual void SetScale(float x, float y);
        virtual void SetFont(Font* font);
        virtual Font* GetFont();
        virtual void SetShader(Shader* shader);
        virtual Shader* GetShader();
        virtual void SetBlendMode(int mode);
        virtual int GetBlendMode();

        // Window::ContextLink
        std::vector<Window::GUILink*> GetGUIs() override;
        bool HasGUI(Window::GUILink* gui) override;
        void WindowDestroyed(Window* destroyed) override;

        void AddGUI(Window::GUILink* gui);
        void RemoveGUI(Window::GUILink* gui);
        void AddOcclusionQuery(OcclusionQuery* query);
        void RemoveOcclusionQuery(OcclusionQuery* query);

        // The lines a word-wrapped text breaks into for a box width.
        static std::vector<std::string> WrapText(Font* font, const std::string& text, int width);

        // The most points a polygon draws; those after them are dropped.
        static constexpr int MaxPolygonPoints = 256;

        // The corner points DrawRect turns a rounded or gradient rectangle
        // into, as many as a polygon draws. The radius is held to half the
        // smaller side, as the window's rectangles hold it.
        static std::vector<Vec2> RoundedRectPoints(float x, float y, float width, float height, float radius);

    protected:
        Window* window = nullptr;
        std::list<Window::GUILink*> guis;
        bool textnesting = false;
        // Queries made while this context was current; released with it.
        std::list<OcclusionQuery*> occlusionqueries;
        // Frame-limit bookkeeping of Sync, in milliseconds.
        double lastframetime = 0;
    };
}
