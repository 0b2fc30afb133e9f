/*
 * Shows web pages through Steam's HTML surface as a texture. Create asks Steam for a browser and
 * does not wait for it; the handle arrives in OnBrowserReady, which applies the stored size and
 * address and registers the renderer. Until then browser is 0, and changes of size or address are
 * only stored. Later records find their renderer by handle in a shared map: Paint fills the
 * texture, StartRequest tells the program's own navigation from clicks, and SetCursor keeps the
 * cursor for GetCursor.
 */
#include "steam/htmlrenderer.h"

#include <cmath>
#include <map>

#include "core/string.h"
#include "core/system.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "steam/steamworks.h"

namespace Orvane
{
    namespace
    {
        std::map<uint32_t, HTMLRenderer*>& Renderers()
        {
            // Built on first use. The pointers are not owned; each renderer takes its own entry
            // out when it is destroyed.
            static std::map<uint32_t, HTMLRenderer*> renderers;
            return renderers;
        }

        SteamClient* Client() { return SteamClient::GetCurrent(); }
    }

    HTMLRenderer::HTMLRenderer() = default;

    HTMLRenderer::~HTMLRenderer()
    {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
        if (browser != 0)
        {
            // The client is called only while Steamworks is up, but the map entry goes in either
            // case, or Find would return a dead renderer.
            if (Steamworks::GetInitialized()) Client()->RemoveBrowser(browser);
            Renderers().erase(browser);
            browser = 0;
        }
    }

    std::string HTMLRenderer::GetClassName() { return "HTMLRenderer"; }

    HTMLRenderer* HTMLRenderer::Create(const std::string& url, int width, int height)
    {
        // Without Steam the surface cannot start either, and the library is
        // not touched.
        const bool started = Steamworks::Initialize() && (Steamworks::htmlstarted || StartSurface());
        if (!started)
        {
            System::Print("Error: Failed to initialize HTML renderer.");
            return nullptr;
        }
        HTMLRenderer* renderer = new HTMLRenderer();
        renderer->url = url;
        renderer->width = width;
        renderer->height = height;
        // The address and size are set before this request because OnBrowserReady reads them from
        // the renderer.
        renderer->browserready.Set(Client()->CreateBrowser("Steamworks Browser", std::string()), renderer, OnBrowserReady);
        Steamworks::RunCallbacks();
        return renderer;
    }

    bool HTMLRenderer::StartSurface()
    {
        // The result is remembered, so later renderers skip the start, and after a failure the
        // next Create tries again.
        Steamworks::htmlstarted = Client()->HTMLInit();
        return Steamworks::htmlstarted;
    }

    void HTMLRenderer::OnBrowserReady(void* owner, const HTML_BrowserReady_t& record, bool iofailure)
    {
        if (iofailure) return;
        HTMLRenderer* renderer = static_cast<HTMLRenderer*>(owner);
        renderer->browser = record.browser;
        Client()->SetSize(renderer->browser, renderer->width, renderer->height);
        Client()->LoadURL(renderer->browser, renderer->url, std::string());
        Renderers()[renderer->browser] = renderer;
    }

    HTMLRenderer* HTMLRenderer::Find(uint32_t browser)
    {
        auto it = Renderers().find(browser);
        return it == Renderers().end() ? nullptr : it->second;
    }

    void HTMLRenderer::Navigate(const std::string& url)
    {
        this->url = url;
        // Marks the coming start request as the program's own, so that StartRequest allows it
        // instead of reporting a click.
        navigationpending = true;
        if (browser != 0) Client()->LoadURL(browser, url, std::string());
    }

    void HTMLRenderer::GoBack()
    {
        if (browser != 0) Client()->GoBack(browser);
    }

    void HTMLRenderer::GoForward()
    {
        if (browser != 0) Client()->GoForward(browser);
    }

    void HTMLRenderer::Reload()
    {
        if (browser != 0) Client()->Reload(browser);
    }

    std::string HTMLRenderer::GetURL() { return url; }

    void HTMLRenderer::SetSize(int width, int height)
    {
        if (width == this->width && height == this->height) return;
        this->width = width;
        this->height = height;
        if (browser != 0) Client()->SetSize(browser, width, height);
    }

    void HTMLRenderer::SetMousePosition(float x, float y, float z)
    {
        if (x == mouse.x && y == mouse.y && z == mouse.z) return;
        Client()->MouseMove(browser, Math::SaturatedInt(Math::Round(x)), Math::SaturatedInt(Math::Round(y)));
        // Whole wheel steps of 50; a script's number past every int, or
        // none, saturates instead of overflowing.
        const double step = std::trunc(double(z) - double(mouse.z));
        // Going from z 2.0 to 4.75 is a change of 2.75, cut to 2 steps and sent as 100. The first
        // call only records the position, having no earlier one to measure from.
        if (wheelprimed) Client()->MouseWheel(browser, Math::SaturatedInt(step * 50.0));
        wheelprimed = true;
        mouse = Vec3(x, y, z);
    }

    void HTMLRenderer::SetMouseButton(bool pressed, int button)
    {
        // The remembered state keeps a repeated press or release from being sent twice. Button 1
        // uses slot 0 and button 3 slot 2.
        if (button < 1 || button > 3 || buttons[button - 1] == pressed) return;
        // Left, right and middle are the surface's 0, 1 and 2.
        if (pressed) Client()->MouseDown(browser, button - 1);
        else Client()->MouseUp(browser, button - 1);
        buttons[button - 1] = pressed;
    }

    bool HTMLRenderer::NeedsRedraw()
    {
        // Reading clears the flag, so several paints between two calls are reported as one.
        const bool needed = redraw;
        redraw = false;
        return needed;
    }

    // No reference is added for the caller, and Paint may release this texture when the page size
    // changes. It is null until a paint brings pixels.
    Texture* HTMLRenderer::GetTexture() { return texture; }

    std::string HTMLRenderer::GetClickedURL()
    {
        std::string clicked = clickedurl;
        clickedurl.clear();
        return clicked;
    }

    int HTMLRenderer::GetCursor() { return cursor; }

    void HTMLRenderer::Paint(const HTML_NeedsPaint_t& record)
    {
        HTMLRenderer* renderer = Find(record.browser);
        // A browser that went away may still have a paint on its way.
        if (renderer == nullptr) return;
        renderer->redraw = true;
        const int wide = int(record.wide);
        const int tall = int(record.tall);
        // A picture of another size needs another texture, so the old one is dropped here and a
        // new one made below.
        if (renderer->texture != nullptr && (renderer->texture->GetWidth(0) != wide || renderer->texture->GetHeight(0) != tall))
        {
            renderer->texture->Release();
            renderer->texture = nullptr;
        }
        if (record.bgra == nullptr || wide < 1 || tall < 1) return;
        if (renderer->texture == nullptr) renderer->texture = Texture::Create(wide, tall, Texture::BGRA, 0, 1, 0);
        if (renderer->texture != nullptr) renderer->texture->SetPixels(record.bgra, 0, 0, 0);
    }

    void HTMLRenderer::StartRequest(const HTML_StartRequest_t& record)
    {
        // A std::string cannot be built from a null pointer, so a missing address becomes an empty
        // one.
        const std::string requested = record.url != nullptr ? record.url : "";
        System::Print(requested);
        HTMLRenderer* renderer = Find(record.browser);
        if (renderer == nullptr)
        {
            Client()->AllowStartRequest(record.browser, false);
            return;
        }
        const std::string edited = String::Replace(requested, "file:///", "");
        if (renderer->navigationpending)
        {
            Client()->AllowStartRequest(record.browser, true);
        }
        else
        {
            // A click is refused, not followed: the address is kept for GetClickedURL, and the
            // program decides whether to call Navigate with it.
            renderer->url = edited;
            renderer->clickedurl = edited;
            Client()->AllowStartRequest(record.browser, false);
        }
        // One Navigate covers one request; the next one counts as a click unless Navigate is
        // called again.
        renderer->navigationpending = false;
    }

    void HTMLRenderer::SetCursor(const HTML_SetCursor_t& record)
    {
        HTMLRenderer* renderer = Find(record.browser);
        // A record for a browser whose renderer is gone is dropped.
        if (renderer != nullptr) renderer->cursor = int(record.cursor);
    }
}
