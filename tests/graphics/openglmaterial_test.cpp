/*
 * Drives a Material through Enable and Disable on a real OpenGL context and reads the outcome back
 * from GL state, the current shader and the bound textures. The GLMaterial fixture makes a new
 * temporary folder the working directory for each test, and the tests write the shaders and
 * textures they need into it. A test sets properties on the fixture's material, calls Enable,
 * checks, then calls Disable. The GL context and the driver's shader caches are shared between
 * tests, so whatever a test leaves current or cached has to be undone at its end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/opengl/openglmaterial.h"
#include "filesystem/filesystem.h"
#include "graphics/glfixture.h"
#include "graphics/rendercamera.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "tools/texwriter.h"

using namespace Orvane;

namespace
{
    const char* const VertexSource =
        "#version 400\n"
        "in vec3 vertex_position;\n"
        "void main() { gl_Position = vec4(vertex_position, 1.0); }\n";
    // Each uniform feeds the output colour, because a GLSL compiler may drop unused ones and the
    // tests read the values back by name. The constant texture coordinate saves a second vertex
    // attribute. Only texture0 is a sampler, so no other texture slot is sampled.
    const char* const FragmentSource =
        "#version 400\n"
        "uniform sampler2D texture0;\n"
        "uniform float materialroughness;\n"
        "uniform vec4 materialcolordiffuse;\n"
        "uniform vec4 materialcolorspecular;\n"
        "uniform mat4 materialmappingmatrix;\n"
        "uniform vec4 tint;\n"
        "out vec4 color;\n"
        "void main() { color = texture(texture0, vec2(0.5)) * materialcolordiffuse\n"
        "    + materialcolorspecular * materialroughness + materialmappingmatrix[1] + tint; }\n";

    // Lets a test pick the draw mode through a plain field. It writes no shader values and reports
    // no world frame, so the draw mode is what varies between cases.
    struct FixedCamera : RenderCamera
    {
        int mode = 4;
        int GetDrawMode() override { return mode; }
        int GetProjectionMode() override { return 1; }
        void GetShaderValues(ShaderValues&) override {}
        bool GetWorldFrame(uint64_t&) override { return false; }
    };

    bool Enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

    int Integer(GLenum name)
    {
        // A failed glGetIntegerv leaves its argument untouched, so the result is then 0 and not
        // garbage.
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    bool DepthWrites()
    {
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        return mask == GL_TRUE;
    }

    class GLMaterial : public testing::Test
    {
    protected:
        // Stays null when there is no display, and TearDown takes that as the sign that nothing
        // was set up.
        OpenGLGraphicsDriver* gl = nullptr;
        std::string folder;
        std::string previousdir;
        Material* material = nullptr;

        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
            std::string pattern = testing::TempDir() + "orvane_glmatXXXXXX";
            // mkdtemp replaces the six X characters in place, so pattern holds the real folder
            // name afterwards.
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
            // Read before SetDir changes it, so that TearDown can go back.
            previousdir = FileSystem::GetDir();
            ASSERT_TRUE(FileSystem::SetDir(folder));
            material = Material::Create();
            ASSERT_NE(material, nullptr);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            // The tests keep their camera on the stack, and it is gone by the time this runs.
            // Clearing the pointer keeps the next test from reaching a dead object.
            RenderCamera::SetCurrent(nullptr);
            Shader::SetCurrent(nullptr);
            glUseProgram(0);
            if (material != nullptr) material->Release();
            // The driver outlives the test: shaders it cached from this
            // folder go with it.
            for (Shader** slot : {&gl->builtinshaders[GraphicsDriver::WireframeShader],
                                  &gl->builtinshaders[GraphicsDriver::SolidShader],
                                  &gl->builtinshaders[GraphicsDriver::TexturedShader], &gl->defaultshaders[0],
                                  &gl->defaultshaders[1], &gl->shadowshaders[0], &gl->shadowshaders[1]})
            {
                // The slot is set to null after the release, or the next test would find a pointer
                // to a freed shader and release it again.
                if (*slot != nullptr) (*slot)->Release();
                *slot = nullptr;
            }
            // The working directory moves away first, so that the folder is no longer in use when
            // it is deleted.
            FileSystem::SetDir(previousdir);
            std::filesystem::remove_all(folder);
        }

        // Writes both stages into one file, each under its own @ line. The name may contain
        // subfolders, which are created first.
        void WriteShader(const std::string& name)
        {
            const std::string path = folder + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement and is complete before anything loads it.
            std::ofstream(path) << "@OpenGL4.Vertex\n" << VertexSource << "@OpenGL4.Fragment\n" << FragmentSource;
        }

        Texture* MakeTexture(const std::string& name)
        {
            // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that
            // return void. The caller owns the returned texture and releases it.
            EXPECT_TRUE(TexWriter::Write(folder + "/" + name, TexWriter::Make(1, 4, 4)));
            return Texture::Load(folder + "/" + name);
        }
    };
}

TEST_F(GLMaterial, DisablePutsTheRendererDefaultsBack)
{
    struct Case
    {
        int mode;
        bool blending;
        GLenum source;
        GLenum destination;
    };
    // Shade multiplies what is there by the source: 0.5 over 0.8 gives 0.4. Mod2X adds that
    // product to itself: 2 * 0.5 * 0.8 = 0.8. The last three rows, with an unknown mode among
    // them, expect blending off, and their zero factors are not compared.
    const std::vector<Case> cases = {
        {Blend::Alpha, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {Blend::Lighten, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {Blend::Shade, true, GL_ZERO, GL_SRC_COLOR},
        {Blend::Light, true, GL_ONE, GL_ONE},
        {Blend::Mod2X, true, GL_DST_COLOR, GL_SRC_COLOR},
        {Blend::Invisible, false, 0, 0},
        {Blend::Darken, false, 0, 0},
        {99, false, 0, 0},
    };
    PrintCapture capture;   // no default shader in this folder
    // All three are the opposite of what Disable must restore, so the checks after it cannot pass
    // by chance.
    material->SetDepthTestMode(false);
    material->SetDepthMaskMode(false);
    material->SetBackFaceCullMode(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        material->SetBlendMode(c.mode);
        // Wrong state on purpose: blending on, another equation and another texture unit. Enable
        // has to correct each of them itself.
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_SUBTRACT);
        glActiveTexture(GL_TEXTURE5);
        material->Enable(0, 0);
        EXPECT_EQ(Enabled(GL_BLEND), c.blending);
        if (c.blending)
        {
            EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), int(c.source));
            EXPECT_EQ(Integer(GL_BLEND_DST_RGB), int(c.destination));
            EXPECT_EQ(Integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
        }
        EXPECT_FALSE(Enabled(GL_DEPTH_TEST));
        EXPECT_FALSE(DepthWrites());
        EXPECT_FALSE(Enabled(GL_CULL_FACE));
        EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_EQ(gl->GetBlendMode(), c.mode);

        // State is upset a second time between Enable and Disable, so that Disable is shown to
        // reset it whatever happened while the material was in use.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glBlendEquation(GL_FUNC_SUBTRACT);
        glDepthFunc(GL_ALWAYS);
        material->Disable();
        EXPECT_FALSE(Enabled(GL_BLEND));
        EXPECT_FALSE(Enabled(GL_POLYGON_OFFSET_FILL));
        EXPECT_EQ(Integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
        EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
        EXPECT_TRUE(DepthWrites());
        EXPECT_TRUE(Enabled(GL_CULL_FACE));
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // A solid material leaves blending as it finds it: after another
    // material's Disable that is off.
    material->SetBlendMode(Blend::Solid);
    material->Enable(0, 0);
    EXPECT_FALSE(Enabled(GL_BLEND));
    material->Disable();
    // Disable has just turned depth testing and depth writes on. The context outlives this test,
    // so both are switched off again.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
}

TEST_F(GLMaterial, EnableFeedsTheShaderAndBindsOnlySampledTextures)
{
    WriteShader("Shaders/own.shader");
    ASSERT_TRUE(material->SetShader(folder + "/Shaders/own.shader", 0));
    Shader* shader = material->GetShader(0);
    Texture* sampled = MakeTexture("a.tex");
    Texture* unsampled = MakeTexture("b.tex");
    ASSERT_NE(sampled, nullptr);
    ASSERT_NE(unsampled, nullptr);
    material->SetTexture(sampled, 0);
    material->SetTexture(unsampled, 3);
    material->SetRoughness(0.75f);
    material->SetColor(0.5f, 0.25f, 1, 1, Material::Diffuse);
    material->SetMappingScale(2, 3, 4);
    material->SetVec4("tint", 0.5f, 0.5f, 0.5f, 0.125f);
    // The shader has no uniform of this name, so Enable also has to get past a value with nowhere
    // to go.
    material->SetFloat("undeclared", 1);
    material->Enable(0, 0);
    EXPECT_EQ(Shader::GetCurrent(), shader);
    EXPECT_FLOAT_EQ(shader->GetFloat("materialroughness"), 0.75f);
    EXPECT_FLOAT_EQ(shader->GetVec4("materialcolordiffuse").y, 0.25f);
    EXPECT_FLOAT_EQ(shader->GetVec4("materialcolorspecular").x, 0.5f);
    // The scale sits on the diagonal of the matrix, so [1][1] is the y factor, 3.
    EXPECT_FLOAT_EQ(shader->GetMat4("materialmappingmatrix")[1][1], 3.0f);
    EXPECT_FLOAT_EQ(shader->GetVec4("tint").w, 0.125f);   // named values reach the shader
    EXPECT_EQ(Texture::GetBoundTexture(0), sampled);
    // Slot 3 has a texture in the material but no sampler in the shader.
    EXPECT_NE(Texture::GetBoundTexture(3), unsampled);
    material->Disable();
    // The shader stays current after Disable.
    EXPECT_EQ(Shader::GetCurrent(), shader);
    sampled->Release();
    unsampled->Release();
}

TEST_F(GLMaterial, CameraDrawModesPickTheEditorShaders)
{
    WriteShader("Shaders/own.shader");
    WriteShader("Shaders/Editor/wireframe.shader");
    WriteShader("Shaders/Editor/solid.shader");
    WriteShader("Shaders/Editor/textured.shader");
    WriteShader("Shaders/Model/Shadow/shadow+animation.shader");
    ASSERT_TRUE(material->SetShader(folder + "/Shaders/own.shader", 0));
    Texture* texture = MakeTexture("a.tex");
    FixedCamera camera;
    RenderCamera::SetCurrent(&camera);
    struct Case
    {
        int mode;
        bool textured;
        bool alwaysuseshader;
        const char* expected;   // path under the folder
    };
    // Modes 0, 1 and 2 swap in an editor shader, while mode 4 keeps the material's own. The last
    // row repeats mode 1 with alwaysuseshader set, which must win over the camera.
    const std::vector<Case> cases = {
        {0, false, false, "Shaders/Editor/wireframe.shader"},
        {1, true, false, "Shaders/Editor/solid.shader"},
        {2, true, false, "Shaders/Editor/textured.shader"},
        {2, false, false, "Shaders/Editor/solid.shader"},   // nothing to texture with
        {4, true, false, "Shaders/own.shader"},
        {1, true, true, "Shaders/own.shader"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + (c.textured ? " textured" : "") + (c.alwaysuseshader ? " always" : ""));
        camera.mode = c.mode;
        material->SetTexture(c.textured ? texture : nullptr, 0);
        material->alwaysuseshader = c.alwaysuseshader;
        material->Enable(0, 0);
        ASSERT_NE(Shader::GetCurrent(), nullptr);
        EXPECT_EQ(Shader::GetCurrent()->GetPath(), folder + "/" + c.expected);
        material->Disable();
    }
    // Shadow drawing of skinned geometry without a shader of its own takes
    // the driver's animated shadow shader.
    RenderCamera::SetCurrent(nullptr);
    // SetShader above filled index 0 only, so index 1 has nothing to offer. With no current
    // camera, no draw mode plays a part either.
    material->Enable(OpenGLMaterial::Animated, 1);
    ASSERT_NE(Shader::GetCurrent(), nullptr);
    EXPECT_EQ(Shader::GetCurrent()->GetPath(), folder + "/Shaders/Model/Shadow/shadow+animation.shader");
    material->Disable();
    texture->Release();
}

TEST_F(GLMaterial, AMissingSolidShaderIsFatal)
{
    FixedCamera camera;
    camera.mode = 1;
    RenderCamera::SetCurrent(&camera);
    // The folder holds no shader files, so mode 1 has nothing to fall back on. EXPECT_DEATH runs
    // the statement in a child process, and this one lives on.
    EXPECT_DEATH(material->Enable(0, 0), "Assert failed\\.");
}
