#pragma once

#include "graphics/context.h"

namespace Orvane
{
    // A context whose surface belongs to a host program: the host owns the GL
    // context and the drawable and answers the engine through five callbacks.
    // The 2D drawing of Context then works on the host's surface.
    class CustomContext : public Context
    {
    public:
        typedef int (*SizeCallback)(void* userdata);
        typedef void (*EnableCallback)(void* userdata);
        typedef void (*SyncCallback)(void* userdata, bool sync);
        typedef void (*ClearCallback)(void* userdata, int flags);

        // Made with the current driver and enabled. Null when a callback is
        // missing or there is no driver.
        static CustomContext* Create(void* userdata, SizeCallback width, SizeCallback height, EnableCallback enable,
            SyncCallback sync, ClearCallback clear);

        void SetMask(bool red, bool green, bool blue, bool alpha) override;
        void GetPixels(char* destination, int component) override;
        void Clear(int flags = Color + Depth) override;
        void Enable() override;
        int GetWidth() override;
        int GetHeight() override;
        void Blit(Buffer* destination, int mask) override;
        void Sync(bool sync = true, float framerate = 0) override;
        void SetMultisample(bool mode) override;
        void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, int style) override;
        void DrawPolygon(const Vec2& p0, const Vec2& p1, const Vec2& p2, int style) override;
        void DrawPolygon(const std::vector<Vec2>& points, int style) override;

    private:
        CustomContext() = default;

        void* userdata = nullptr;
        SizeCallback widthcallback = nullptr;
        SizeCallback heightcallback = nullptr;
        EnableCallback enablecallback = nullptr;
        SyncCallback synccallback = nullptr;
        ClearCallback clearcallback = nullptr;

        void UpdateProjection(int width, int height);
    };
}
