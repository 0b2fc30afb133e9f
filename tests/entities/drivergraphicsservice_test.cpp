#include <gtest/gtest.h>

#include <string>

#include "entities/drivergraphicsservice.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

using namespace Orvane;

namespace
{
    bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
}

using DriverGraphicsServiceTest = GLStarterTest;

// Water surfaces always draw with their own shader, from both sides, writing
// depth, in the water draw mode; the blend mode is the world's choice.
TEST_F(DriverGraphicsServiceTest, WaterMaterialsCarryTheirShaderAndSettings)
{
    DriverGraphicsService service;
    struct Case
    {
        const char* shader;
        int blend;
    };
    for (const Case& c : {Case{"Shaders/Editor/solid.shader", 0}, Case{"Shaders/Editor/textured.shader", 1}})
    {
        SCOPED_TRACE(c.shader);
        Material* material = dynamic_cast<Material*>(service.CreateWaterMaterial(c.shader, c.blend));
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material->GetShader(0), nullptr);
        EXPECT_TRUE(EndsWith(material->GetShader(0)->GetPath(), c.shader));
        EXPECT_EQ(material->GetBlendMode(), c.blend);
        EXPECT_TRUE(material->alwaysuseshader);
        EXPECT_TRUE(material->GetDepthMaskMode());
        EXPECT_FALSE(material->GetBackFaceCullMode());
        EXPECT_EQ(material->drawmode, 4);
        EXPECT_EQ(material->GetRefCount(), 1);
        material->Release();
    }
}

// The frame brackets of a world render: binding streams from level 0 again
// at both ends, and no shader stays current after the cameras.
TEST_F(DriverGraphicsServiceTest, FrameStepsResetTheStreamingLevelAndTheShader)
{
    DriverGraphicsService service;
    Texture::SetFrameStreamingLevel(5);
    service.BeginFrame();
    EXPECT_EQ(Texture::GetFrameStreamingLevel(), 0);

    Shader* shader = gl->GetBuiltinShader(GraphicsDriver::SolidShader);
    ASSERT_NE(shader, nullptr);
    gl->SetShader(shader);
    ASSERT_EQ(Shader::GetCurrent(), shader);
    service.EndCameras();
    EXPECT_EQ(Shader::GetCurrent(), nullptr);

    Texture::SetFrameStreamingLevel(5);
    service.EndFrame();
    EXPECT_EQ(Texture::GetFrameStreamingLevel(), 0);
    service.Finish();
    EXPECT_EQ(service.GetVendor(), gl->DetectVendor());
}
