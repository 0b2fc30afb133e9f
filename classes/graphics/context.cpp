#include "graphics/context.h"

#include <algorithm>
#include <cmath>

#include "core/debug.h"
#include "core/system.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "math/math.h"

namespace Orvane
{
    Context* Context::Create(Window* window, int samples)
    {
        Debug::Assert(window != nullptr);
        if (window->GetContext() != nullptr) Debug::Error("Window already has a context.");
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Context* context = graphics->CreateContext(window, samples);
        if (context != nullptr && !window->GetHidden())
        {
            // A visible window shows one black frame rather than whatever the
            // server left in its new back buffer.
            context->Enable();
            context->Buffer::SetColor(0, 0, 0, 1, 0);
            context->Clear(Buffer::Color | Buffer::Depth);
            context->Sync(true, 0);
            context->Buffer::SetColor(1, 1, 1, 1, 0);
        }
        window->SetContext(context);
        return context;
    }

    Context* Context::GetCurrent()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        return graphics != nullptr ? graphics->currentcontext : nullptr;
    }

    void Context::SetCurrent(Context* context)
    {
        if (context != nullptr) context->Enable();
    }

    Context::Context()
    {
        classid = ContextClass;
        verticalflip = true;
        backbuffer = true;
    }

    Context::~Context()
    {
        if (window != nullptr && window->GetContext() == this) window->SetContext(nullptr);
        window = nullptr;
        if (driver != nullptr)
        {
            if (driver->currentcontext == this) driver->currentcontext = nullptr;
            if (driver->currentbuffer == this) driver->currentbuffer = nullptr;
        }
    }

    std::string Context::GetClassName()
    {
        return "Context";
    }

    std::string Context::Debug()
    {
        return "{window=" + Object::GetAddress(this) + "}";
    }

    bool Context::SetColorTexture(Texture*, int, int, int)
    {
        System::Print("Error: Can't call SetColor() for a graphics context");
        return false;
    }

    bool Context::SetDepthTexture(Texture*, int)
    {
        System::Print("Error: Can't call SetDepth() for a graphics context");
        return false;
    }

    bool Context::Screenshot(const std::string)
    {
        return false;
    }

    Window* Context::GetWindow()
    {
        return window;
    }

    void Context::DrawText(const std::string&, float, float, float)
    {
    }

    void Context::DrawText(const std::string&, int, int, int, int, int)
    {
    }

    void Context::DrawTextShadow(const std::string&, float, float)
    {
    }

    int Context::DrawStats(float x, float y, bool)
    {
        if (driver != nullptr) driver->SetBlendMode(Blend::Alpha);
        return int(y);
    }

    void Context::DrawRect(float x, float y, float width, float height, int style, float radius)
    {
        if (driver == nullptr) return;
        if (radius == 0 && !gradientmode)
        {
            driver->DrawRect(x, y, width, height, style);
            return;
        }
        DrawPolygon(RoundedRectPoints(x, y, width, height, radius), style);
    }

    std::vector<Vec2> Context::RoundedRectPoints(float x, float y, float width, float height, float radius)
    {
        const float r = radius;
        const int steps = std::max(0, int(std::lround(radius)));
        const float right = x + width - 1;
        const float bottom = y + height - 1;
        std::vector<Vec2> points;
        auto corner = [&](float cx, float cy, float start) {
            for (int i = 0; i < steps; ++i)
            {
                const float angle = (start + 90.0f * float(i) / float(steps)) * float(M_PI) / 180.0f;
                points.emplace_back(cx + std::cos(angle) * r, cy + std::sin(angle) * r);
            }
        };
        points.emplace_back(x, y + r);
        corner(x + r, y + r, -180.0f);
        points.emplace_back(x + r, y);
        points.emplace_back(right - r, y);
        corner(right - r, y + r, -90.0f);
        points.emplace_back(right, y + r);
        points.emplace_back(right, bottom - r);
        corner(right - r, bottom - r, 0.0f);
        points.emplace_back(right - r, bottom);
        points.emplace_back(x + r, bottom);
        corner(x + r, bottom - r, 90.0f);
        points.emplace_back(x, bottom - r);
        return points;
    }

    void Context::DrawLine(float x0, float y0, float x1, float y1, bool plotend)
    {
        if (driver != nullptr) driver->DrawLine(x0, y0, x1, y1, plotend);
    }

    void Context::Plot(float x, float y)
    {
        if (driver != nullptr) driver->Plot(x, y);
    }

    void Context::DrawImage(Texture* texture, float x, float y)
    {
        if (texture == nullptr) return;
        DrawImage(texture, x, y, 0, 0);
    }

    void Context::DrawImage(Texture* texture, float x, float y, float width, float height)
    {
        Debug::Assert(texture != nullptr);
        if (driver != nullptr) driver->DrawImage(texture, x, y, width, height);
    }

    Vec4 Context::GetColor(int index)
    {
        if (driver == nullptr) return Vec4(0, 0, 0, 0);
        return driver->GetDrawColor(index);
    }

    void Context::SetTranslation(float x, float y)
    {
        if (driver != nullptr) driver->SetTranslation(x, y);
    }

    void Context::SetRotation(float angle)
    {
        if (driver != nullptr) driver->SetRotation(angle);
    }

    void Context::SetScale(float x, float y)
    {
        if (driver != nullptr) driver->SetScale(x, y);
    }

    void Context::SetFont(Font*)
    {
    }

    Font* Context::GetFont()
    {
        return driver != nullptr ? driver->currentfont : nullptr;
    }

    void Context::SetShader(Shader* shader)
    {
        if (driver != nullptr) driver->SetShader(shader);
    }

    Shader* Context::GetShader()
    {
        return driver != nullptr ? Shader::GetCurrent() : nullptr;
    }

    void Context::SetBlendMode(int mode)
    {
        if (driver != nullptr) driver->blendmode = mode;
    }

    int Context::GetBlendMode()
    {
        return driver != nullptr ? driver->blendmode : 0;
    }

    std::vector<Window::GUILink*> Context::GetGUIs()
    {
        return std::vector<Window::GUILink*>(guis.begin(), guis.end());
    }

    void Context::WindowDestroyed(Window* destroyed)
    {
        if (window == destroyed) window = nullptr;
    }

    void Context::AddGUI(Window::GUILink* gui)
    {
        if (gui != nullptr) guis.push_back(gui);
    }

    void Context::RemoveGUI(Window::GUILink* gui)
    {
        guis.remove(gui);
    }

    void Context::AddOcclusionQuery(OcclusionQuery* query)
    {
        if (query != nullptr) occlusionqueries.push_back(query);
    }

    void Context::RemoveOcclusionQuery(OcclusionQuery* query)
    {
        occlusionqueries.remove(query);
    }
}
