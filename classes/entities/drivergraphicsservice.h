#pragma once

#include "scene/graphicsservice.h"

namespace Orvane
{
    // The world's graphics resources and frame steps through the current
    // graphics driver and the texture and material loaders. Questions about
    // the device (vendor, finishing, the current shader) go to a driver that
    // is already running: a world made before any graphics starts none.
    class DriverGraphicsService : public GraphicsService
    {
    public:
        // Makes the one instance the current graphics service.
        static void Install();

        int GetVendor() override;
        Object* GetCurrentContext() override;
        void BeginFrame() override;
        void EndCameras() override;
        void EndFrame() override;
        void Finish() override;
        void CheckError() override;
        Asset* LoadTexture(const std::string& path) override;
        Asset* LoadMaterial(const std::string& path) override;
        Asset* CreateWaterMaterial(const std::string& shaderpath, int blendmode) override;
    };
}
