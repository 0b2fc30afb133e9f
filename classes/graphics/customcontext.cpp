/*
 * Lets a host program's window or widget act as a drawing context by passing size, enable, sync
 * and clear requests on to the host's callbacks. Create checks the callbacks and the driver, fills
 * in the context and enables it at once. Enable makes the context the driver's current target and
 * rebuilds the 2D projection from the size the host reports. Operations with no matching callback
 * are empty overrides.
 */
#include "graphics/customcontext.h"

#include "graphics/graphicsdriver.h"

namespace Orvane
{
    CustomContext* CustomContext::Create(void* userdata, SizeCallback width, SizeCallback height, EnableCallback enable,
        SyncCallback sync, ClearCallback clear)
    {
        // A missing callback would be called blindly later on.
        if (width == nullptr || height == nullptr || enable == nullptr || sync == nullptr || clear == nullptr) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        // Allocated only after the checks above, so the null returns leave nothing to free.
        CustomContext* context = new CustomContext();
        context->driver = graphics;
        context->userdata = userdata;
        context->widthcallback = width;
        context->heightcallback = height;
        context->enablecallback = enable;
        context->synccallback = sync;
        context->clearcallback = clear;
        // Comes last because Enable uses the driver and the callbacks set above.
        context->Enable();
        return context;
    }

    void CustomContext::SetMask(bool, bool, bool, bool)
    {
    }

    void CustomContext::GetPixels(char*, int)
    {
    }

    void CustomContext::Clear(int flags)
    {
        clearcallback(userdata, flags);
    }

    void CustomContext::Enable()
    {
        if (driver == nullptr) return;
        driver->currentcontext = this;
        driver->currentbuffer = this;
        enablecallback(userdata);
        const int width = GetWidth();
        const int height = GetHeight();
        // Set a second time because the callbacks above run host code, which may have made another
        // context current.
        driver->currentcontext = this;
        driver->currentbuffer = this;
        UpdateProjection(width, height);
        // The host's fixed-function matrices have no place in a core profile:
        // the projection above is what the 2D shaders use.
        driver->PrepareDefaultFramebuffer(width, height);
    }

    void CustomContext::UpdateProjection(int width, int height)
    {
        // A host surface of 800 by 600 passes the ranges 0 to 800 and 0 to 600. Only Enable calls
        // this, so a resized surface gets its new projection at the next Enable.
        driver->projectionmatrix.MakeOrtho(0, float(width), 0, float(height), -1, 1);
    }

    int CustomContext::GetWidth()
    {
        // Asked anew on each call; no size is stored here that could go stale.
        return widthcallback(userdata);
    }

    int CustomContext::GetHeight()
    {
        return heightcallback(userdata);
    }

    void CustomContext::Blit(Buffer*, int)
    {
    }

    void CustomContext::Sync(bool sync, float)
    {
        synccallback(userdata, sync);
    }

    void CustomContext::SetMultisample(bool)
    {
    }

    void CustomContext::DrawPolygon(const Vec2&, const Vec2&, const Vec2&, const Vec2&, int)
    {
    }

    void CustomContext::DrawPolygon(const Vec2&, const Vec2&, const Vec2&, int)
    {
    }

    void CustomContext::DrawPolygon(const std::vector<Vec2>&, int)
    {
    }
}
