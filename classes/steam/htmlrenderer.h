#pragma once

#include <cstdint>
#include <string>

#include "core/object.h"
#include "math/vec3.h"
#include "steam/steamclient.h"

namespace Orvane
{
    class Texture;

    // A web page rendered off-screen by the Steam client's HTML surface and
    // copied into a texture at each paint. The renderer loads only pages the
    // script asks for through Navigate; any other navigation is reported as
    // a clicked URL.
    class HTMLRenderer : public Object
    {
    public:
        // Null when the HTML surface cannot start (or Steam does not run).
        static HTMLRenderer* Create(const std::string& url, int width, int height);

        ~HTMLRenderer() override;
        std::string GetClassName() override;

        virtual int GetCursor();
        virtual std::string GetClickedURL();
        virtual void SetMousePosition(float x, float y, float z = 0.0f);
        virtual void SetMouseButton(bool pressed, int button = 1);
        virtual bool NeedsRedraw();
        // Null before the first paint; no reference is added.
        virtual Texture* GetTexture();

        void Navigate(const std::string& url);
        void GoBack();
        void GoForward();
        void Reload();
        std::string GetURL();
        void SetSize(int width, int height);

        // The callbacks of the Steam layer: unknown browsers are ignored.
        static void Paint(const HTML_NeedsPaint_t& record);
        static void StartRequest(const HTML_StartRequest_t& record);
        static void SetCursor(const HTML_SetCursor_t& record);

    private:
        HTMLRenderer();
        // Starts the library's HTML surface; false when it refuses.
        static bool StartSurface();
        static void OnBrowserReady(void* owner, const HTML_BrowserReady_t& record, bool iofailure);
        static HTMLRenderer* Find(uint32_t browser);

        std::string url = "about:blank";
        int width = 0;
        int height = 0;
        uint32_t browser = 0;
        Texture* texture = nullptr;
        Vec3 mouse;
        bool buttons[3] = {false, false, false};
        bool wheelprimed = false;
        bool redraw = false;
        std::string clickedurl;
        bool navigationpending = false;
        int cursor = 0;
        SteamCallResult<HTML_BrowserReady_t> browserready;
    };
}
