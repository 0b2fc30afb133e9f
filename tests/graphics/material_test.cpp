#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/opengl/openglmaterial.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"

using namespace Orvane;

namespace
{
    class MaterialFile : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;
        std::string folder;

        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
            std::string pattern = testing::TempDir() + "orvane_matXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }

        void TearDown() override
        {
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }

        std::string Write(const std::string& name, const std::string& text)
        {
            const std::string path = folder + "/" + name;
            std::ofstream(path) << text;
            return path;
        }
    };
}

TEST_F(MaterialFile, ReadsKeysCaseInsensitivelyWithTheFileRules)
{
    const std::string path = Write("plain.mat",
        "  DIFFUSE = 1,0,0  \n"
        "no equals sign here\n"
        "blendmode=3=7\n"
        "castshadows=yes\n"
        "zsort=1\n"
        "lightingmode=0\n"
        "roughness=0.25\n"
        "mappingscale=2\n"
        "texturemode=5\n"
        "unknownkey=4\n"
        "user:tint=0.5,0.25\n");
    Material* material = Material::Load(path);
    ASSERT_NE(material, nullptr);
    const Vec4 diffuse = material->GetColor(Material::Diffuse);
    EXPECT_EQ(diffuse.x, 1.0f);
    EXPECT_EQ(diffuse.y, 0.0f);
    EXPECT_EQ(diffuse.w, 0.0f);  // a missing component repeats the last one
    EXPECT_EQ(material->GetBlendMode(), 3);
    EXPECT_FALSE(material->GetShadowMode());
    EXPECT_TRUE(material->GetSortMode());
    EXPECT_EQ(material->GetLightingMode(), 0);
    EXPECT_FLOAT_EQ(material->GetRoughness(), 0.25f);
    EXPECT_EQ(material->GetMappingScale().z, 2.0f);
    EXPECT_EQ(material->texturemode, 1);
    EXPECT_TRUE(material->HasValue("tint"));
    EXPECT_FLOAT_EQ(material->GetFloat("tint"), 0.5f);
    // Cached under its path: a second load is the same material.
    Material* again = Material::Load(path);
    EXPECT_EQ(again, material);
    again->Release();
    material->Release();
}

TEST_F(MaterialFile, MissingFileFailsWithTheLoadError)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Material::Load(folder + "/absent.mat"), nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Failed to load material \""), std::string::npos) << output;
    EXPECT_NE(output.find("absent.mat\"."), std::string::npos) << output;
}

TEST_F(MaterialFile, TexturePathsFollowTheMaterialFolder)
{
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    material->path = "/games/demo/Materials/rock.mat";
    EXPECT_EQ(material->ResolveTexturePath("\"abstract::rock.DDS\""), "/games/demo/Materials/rock.tex");
    EXPECT_EQ(material->ResolveTexturePath("./sub\\rock.tex"), "/games/demo/Materials/sub/rock.tex");
    uint64_t id = 0;
    EXPECT_EQ(material->ResolveShaderPath("\"Shaders/x.shader\",123", id), "Shaders/x.shader");
    EXPECT_EQ(id, 123u);
    EXPECT_EQ(material->ResolveShaderPath("./local.shader", id), "/games/demo/Materials/local.shader");
    EXPECT_EQ(id, 0u);
    material->path.clear();
    material->Release();
}

TEST_F(MaterialFile, CopyAndResetKeepTheirFields)
{
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetClass(), Object::MaterialClass);
    EXPECT_EQ(material->GetIntegerMode(), 2);
    material->SetColor(0.1f, 0.2f, 0.3f, 0.4f, 0);
    material->SetColor(0.9f, 0.9f, 0.9f);
    EXPECT_FLOAT_EQ(material->GetColor(0).w, 0.4f);
    material->SetBlendMode(1);
    material->SetRoughness(0.9f);
    material->SetDepthTestMode(false);
    Material* copy = static_cast<Material*>(material->Copy());
    EXPECT_EQ(copy->GetBlendMode(), 1);
    EXPECT_FLOAT_EQ(copy->GetColor(0).x, 0.9f);
    EXPECT_FLOAT_EQ(copy->GetRoughness(), 0.5f);  // not copied
    EXPECT_TRUE(copy->GetDepthTestMode());
    material->Reset();
    EXPECT_EQ(material->GetBlendMode(), 0);
    EXPECT_EQ(material->GetIntegerMode(), 0);
    EXPECT_FALSE(material->GetDepthTestMode());  // Reset leaves it
    EXPECT_DEATH(material->GetTexture(32), "Texture index out of range\\.");
    copy->Release();
    material->Release();
}
