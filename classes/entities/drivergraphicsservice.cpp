#include "entities/drivergraphicsservice.h"

#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/texture.h"

namespace Orvane
{
    namespace
    {
        // Never destroyed: worlds may still render or clear at exit.
        DriverGraphicsService* TheService()
        {
            static DriverGraphicsService* service = new DriverGraphicsService();
            return service;
        }

        // Draw mode of the water surfaces (the .mat key "drawmode").
        constexpr int WaterDrawMode = 4;
    }

    void DriverGraphicsService::Install() { GraphicsService::SetCurrent(TheService()); }

    // A world asks this while it is made: the driver starts here when no
    // graphics call came first, so the world's quality settings follow it.
    int DriverGraphicsService::GetVendor()
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        return driver != nullptr ? driver->DetectVendor() : 0;
    }

    Object* DriverGraphicsService::GetCurrentContext() { return Context::GetCurrent(); }

    void DriverGraphicsService::BeginFrame() { Texture::SetFrameStreamingLevel(0); }

    void DriverGraphicsService::EndCameras()
    {
        GraphicsDriver* driver = GraphicsDriver::Peek();
        if (driver != nullptr) driver->SetShader(nullptr);
    }

    void DriverGraphicsService::EndFrame()
    {
        Texture::UnloadUnused();
        Texture::SetFrameStreamingLevel(0);
    }

    void DriverGraphicsService::Finish()
    {
        GraphicsDriver* driver = GraphicsDriver::Peek();
        if (driver != nullptr) driver->Finish();
    }

    void DriverGraphicsService::CheckError()
    {
        GraphicsDriver* driver = GraphicsDriver::Peek();
        if (driver != nullptr) driver->CheckError();
    }

    Asset* DriverGraphicsService::LoadTexture(const std::string& path) { return Texture::Load(path, 0); }

    Asset* DriverGraphicsService::LoadMaterial(const std::string& path) { return Material::Load(path, 0); }

    Asset* DriverGraphicsService::CreateWaterMaterial(const std::string& shaderpath, int blendmode)
    {
        Material* material = Material::Create();
        if (material == nullptr) return nullptr;
        material->SetShader(shaderpath);
        material->SetBlendMode(blendmode);
        material->alwaysuseshader = true;
        material->SetDepthMaskMode(true);
        material->SetBackFaceCullMode(false);
        material->drawmode = WaterDrawMode;
        return material;
    }
}
