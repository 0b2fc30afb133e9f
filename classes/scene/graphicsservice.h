#pragma once

#include <string>

namespace Orvane
{
    class Asset;
    class Object;

    // The graphics resources and frame steps of a world render. The default is
    // a world without graphics: nothing loads, there is no context, and the
    // frame steps do nothing. The program installs the driver's.
    class GraphicsService
    {
    public:
        virtual ~GraphicsService() = default;

        // 0 other, 1 AMD, 2 NVIDIA, 3 Intel.
        virtual int GetVendor() { return 0; }
        // What post-render scripts draw on.
        virtual Object* GetCurrentContext() { return nullptr; }
        virtual void BeginFrame() {}    // texture-bind level back to 0
        virtual void EndCameras() {}    // no current shader
        virtual void EndFrame() {}      // unused textures unloaded, bind level 0
        // Waits until the device has done everything asked of it.
        virtual void Finish() {}
        // Reports an error the device has pending (the scene reader asks
        // before it builds entities, so a fault is not blamed on them).
        virtual void CheckError() {}
        // Each load answers with one reference, or null.
        virtual Asset* LoadTexture(const std::string& path) { return nullptr; }
        virtual Asset* LoadMaterial(const std::string& path) { return nullptr; }
        virtual Asset* CreateWaterMaterial(const std::string& shaderpath, int blendmode) { return nullptr; }

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(GraphicsService* service);
        static GraphicsService* GetCurrent();
    };
}
