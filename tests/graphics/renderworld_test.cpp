/*
 * Checks that three uniforms (ambient light, light quality, tessellation strength) come from the
 * world that is current when a shader is enabled. Two worlds get different settings, and one small
 * shader is enabled under each in turn and read back. The order matters: the world and the camera
 * have to be current before Enable, because the test reads the values after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/asset.h"
#include "graphics/glfixture.h"
#include "graphics/rendercamera.h"
#include "graphics/renderworld.h"
#include "graphics/shader.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    // Supplies no shader values of its own, so nothing it writes can mask the uniforms under test.
    struct OrthographicCamera : RenderCamera
    {
        int GetDrawMode() override { return 4; }
        int GetProjectionMode() override { return 2; }
        void GetShaderValues(ShaderValues&) override {}
        bool GetWorldFrame(uint64_t&) override { return false; }
    };

    // A shader that declares (and uses) the world's three built-ins.
    Shader* LoadWorldShader(const std::string& path)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Load reads it. The fragment stage adds all three uniforms into its colour, because a
        // linker may drop an unused one.
        std::ofstream(path) << "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n"
                               "void main() { gl_Position = vec4(vertex_position, 1.0); }\n"
                               "@OpenGL4.Fragment\n#version 400\n"
                               "uniform float lightquality;\nuniform vec4 ambientlight;\nuniform float tessstrength;\n"
                               "out vec4 color;\n"
                               "void main() { color = ambientlight + vec4(lightquality + tessstrength); }\n";
        return Shader::Load(path, Asset::Unmanaged);
    }
}

// The values follow whichever world is current, outside any world render as
// well (2D drawing and post effects use shaders too), and an orthographic
// camera flattens tessellation.
TEST(RenderWorldUniforms, ShadersReadTheCurrentWorldsLighting)
{
    OpenGLGraphicsDriver* gl = TestGLDriver();
    if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    GraphicsDriver::SetCurrent(gl);
    const std::string path = testing::TempDir() + "orvane_renderworld_uniforms.shader";
    Shader* shader = LoadWorldShader(path);
    ASSERT_NE(shader, nullptr);

    World* first = World::Create();
    first->SetAmbientLight(0.1f, 0.2f, 0.3f, 1.0f);
    first->SetLightQuality(2);
    first->SetTessellationQuality(0.5f);
    // Creating a world also makes it current, which is why no SetCurrent precedes the first round
    // of checks.
    World* second = World::Create();
    second->SetAmbientLight(0.7f, 0.6f, 0.5f, 0.4f);
    second->SetLightQuality(0);
    second->SetTessellationQuality(3.0f);
    EXPECT_EQ(World::GetCurrent(), second);

    shader->Enable();
    EXPECT_EQ(shader->GetVec4("ambientlight"), Vec4(0.7f, 0.6f, 0.5f, 0.4f));
    EXPECT_EQ(shader->GetFloat("lightquality"), 0.0f);
    EXPECT_EQ(shader->GetFloat("tessstrength"), 3.0f);
    shader->Disable();

    World::SetCurrent(first);
    OrthographicCamera camera;
    RenderCamera::SetCurrent(&camera);
    shader->Enable();
    EXPECT_EQ(shader->GetVec4("ambientlight"), Vec4(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(shader->GetFloat("lightquality"), 2.0f);
    // The first world asks for 0.5, but the camera's projection mode turns it into 0.
    EXPECT_EQ(shader->GetFloat("tessstrength"), 0.0f);
    shader->Disable();
    // The camera lives on this test's stack, so it must stop being current before the test
    // returns.
    RenderCamera::SetCurrent(nullptr);

    // The current world's end leaves no world for the shaders to read.
    first->Release();
    EXPECT_EQ(RenderWorld::GetCurrent(), nullptr);
    second->Release();
    shader->Release();
    std::filesystem::remove(path);
}
