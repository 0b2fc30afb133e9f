#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/asset.h"
#include "drivers/opengl/openglshader.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "graphics/buffer.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "support/rgbaexpect.h"
#include "support/starterdir.h"

using namespace Orvane;

// Every shader the starter ships must compile and link on the GL the tests run
// on, in every #define variant the renderer asks for: a GLSL slip in a light
// shader otherwise only shows as a missing light in a running game.
namespace
{
    class StarterShaders : public GLStarterTest
    {
    protected:
        void SetUp() override
        {
            GLStarterTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            GraphicsDriver::SetCurrent(gl);
        }

        // Loads unmanaged so that every variant is compiled afresh.
        void ExpectLinks(const std::string& path, const std::string& prefix = "")
        {
            SCOPED_TRACE(path + " with \"" + prefix + "\"");
            Shader* shader = Shader::Load(path, Asset::Unmanaged, prefix);
            ASSERT_NE(shader, nullptr);
            OpenGLShader* compiled = dynamic_cast<OpenGLShader*>(shader);
            ASSERT_NE(compiled, nullptr);
            EXPECT_NE(compiled->GetProgram(), 0u) << shader->GetLog();
            shader->Release();
        }
    };

    // The prefixes the lighting pass builds: samples, kernel and (for the
    // directional light) stage count by light quality, then the optional
    // shadow, decal and position-buffer lines.
    std::vector<std::string> LightPrefixes(const std::string& kind)
    {
        std::vector<std::string> prefixes;
        const int quality[3][2] = {{2, 2}, {3, 3}, {5, 4}};
        for (int samples : {0, 4})
        {
            const std::string head = "#define SAMPLES " + std::to_string(samples) + "\n";
            if (kind == "ambientlight")
            {
                prefixes.push_back(head);
                continue;
            }
            for (const auto& q : quality)
            {
                std::string base = head + "#define KERNEL " + std::to_string(q[0]) + "\n";
                if (kind == "directionallight") base += "#define SHADOWSTAGES " + std::to_string(q[1]) + "\n";
                for (int shadow = 0; shadow < 2; ++shadow)
                    for (int decal = 0; decal < (kind == "spotlight" ? 2 : 1); ++decal)
                        for (int position = 0; position < 2; ++position)
                        {
                            std::string prefix = base;
                            if (shadow) prefix += "#define USESHADOW\n";
                            if (decal) prefix += "#define USELIGHTDECAL\n";
                            if (position) prefix += "#define USEPOSITIONBUFFER\n";
                            prefixes.push_back(prefix);
                        }
            }
        }
        return prefixes;
    }
}

TEST_F(StarterShaders, EveryLightShaderLinksInEveryVariant)
{
    for (const char* kind : {"ambientlight", "directionallight", "pointlight", "spotlight", "probe", "pointlightvolume",
                             "spotlightvolume"})
    {
        for (const std::string& prefix : LightPrefixes(kind)) ExpectLinks(std::string("Shaders/Lighting/") + kind + ".shader", prefix);
    }
}

TEST_F(StarterShaders, EveryOtherShaderLinks)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("Shaders"))
    {
        if (entry.path().extension() != ".shader") continue;
        if (entry.path().parent_path().filename() == "Lighting") continue;
        paths.push_back(entry.path().generic_string());
    }
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) ExpectLinks(path);
}

// Every shader the engine's own code loads by name ships with the starter: a
// missing one only shows as a debug view or a device model drawn with nothing.
TEST(StarterShaderPaths, EveryShaderTheCodeNamesShips)
{
    const std::string starter = StarterDir();
    const std::string root = starter.substr(0, starter.size() - std::string("/starter").size());
    ASSERT_TRUE(std::filesystem::is_directory(root + "/classes")) << root;
    const std::regex named("\"(Shaders/[^\"]+\\.shader)\"");
    std::set<std::string> paths;
    for (const char* folder : {"classes", "drivers", "game", "bindings", "platform"})
    {
        if (!std::filesystem::is_directory(root + "/" + folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + folder))
        {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream file(entry.path());
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) paths.insert((*it)[1]);
        }
    }
    EXPECT_GT(paths.size(), 20u);
    for (const std::string& path : paths)
        EXPECT_TRUE(std::filesystem::is_regular_file(starter + "/" + path)) << path << " is not in the starter";
}

// The batches pick how to hand over matrices from the blocks a material
// shader declares: instanced records, or one entity and a bone palette.
TEST_F(StarterShaders, MaterialShadersDeclareTheBlocksTheBatchesFeed)
{
    struct Case
    {
        const char* path;
        bool instancing;
        bool bones;
    };
    const std::vector<Case> cases = {
        {"Shaders/Model/default.shader", true, false},
        {"Shaders/Model/Animated/default.shader", false, true},
        {"Shaders/Editor/wireframe.shader", true, false},
        {"Shaders/Editor/solid.shader", true, false},
        {"Shaders/Editor/textured.shader", true, false},
        {"Shaders/Model/Flat/Default.shader", true, false},
        {"Shaders/Model/diffuse.shader", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Shader* shader = Shader::Load(c.path, Asset::Unmanaged);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->instancing, c.instancing);
        EXPECT_EQ(shader->bonematrices, c.bones);
        EXPECT_EQ(shader->builtins[Shader::EntityMatrix] != nullptr, !c.instancing);
        EXPECT_NE(shader->builtins[Shader::ProjectionCameraMatrix], nullptr);
        shader->Release();
    }
}

namespace
{
    constexpr int ShotW = 16;
    constexpr int ShotH = 12;

    void ExpectNear(const Rgba& got, const Rgba& want)
    {
        EXPECT_TRUE(RgbaNear(got, want, 2)) << "got " << got << ", want " << want;
    }

    // A G-buffer filled by the default material shader, for the light shaders
    // to read: a quad over the lower-left quarter facing the camera (normal
    // -z), at depth 0.5.
    class GBufferPictures : public StarterShaders
    {
    protected:
        Buffer* gbuffer = nullptr;
        Buffer* destination = nullptr;
        Surface* quad = nullptr;
        std::vector<Shader*> shaders;

        void SetUp() override
        {
            StarterShaders::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            quad = Surface::Create();
            // Vertex colour (1, 1, 0.5).
            quad->AddVertex(-1, -1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 0.5f, 1);
            quad->AddVertex(0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 0.5f, 1);
            quad->AddVertex(0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 0.5f, 1);
            quad->AddVertex(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 0.5f, 1);
            quad->AddTriangle(0, 1, 2);
            quad->AddTriangle(0, 2, 3);
        }

        void TearDown() override
        {
            if (gl != nullptr)
            {
                Shader::SetCurrent(nullptr);
                glUseProgram(0);
                for (Shader* shader : shaders) shader->Release();
                if (quad != nullptr) quad->Release();
                for (Buffer* buffer : {destination, gbuffer})
                {
                    if (buffer == nullptr) continue;
                    buffer->Disable();
                    buffer->Release();
                }
                gl->projectioncameramatrix = Mat4();
                gl->projectionmatrix = Mat4();
                gl->EnableBackgroundContext();
            }
            StarterShaders::TearDown();
        }

        Shader* Load(const std::string& path, const std::string& prefix = "")
        {
            Shader* shader = Shader::Load(path, Asset::Unmanaged, prefix);
            if (shader != nullptr) shaders.push_back(shader);
            return shader;
        }

        // Material (0.5, 1, 1) times entity (1, 0.5, 1) times vertex colour
        // (1, 1, 0.5): albedo 0.5 grey; specular (0.25, 0.5, 0.75), roughness 0.4.
        void FillGBuffer(int samples = 0)
        {
            gbuffer = Buffer::Create(ShotW, ShotH, 3, 1, samples);
            ASSERT_NE(gbuffer, nullptr);
            gbuffer->Enable();
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_LEQUAL);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            Shader* shader = Load("Shaders/Model/default.shader");
            ASSERT_NE(shader, nullptr);
            gl->projectioncameramatrix = Mat4();
            shader->Enable();
            shader->SetMat3("camerainversenormalmatrix", Mat3());
            shader->SetVec4("materialcolordiffuse", Vec4(0.5f, 1, 1, 1));
            shader->SetVec4("materialcolorspecular", Vec4(0.25f, 0.5f, 0.75f, 1));
            shader->SetFloat("materialroughness", 0.4f);
            // One instance record: the identity with the entity's colour in its
            // fourth column.
            const float record[16] = {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 1, 0, 0, 0, 1};
            glBindBuffer(GL_UNIFORM_BUFFER, gl->GetUniformBuffer(1));
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(record), record);
            quad->Enable(0, 0);
            quad->Draw(1);
            quad->Disable();
            glDisable(GL_DEPTH_TEST);
        }

        Rgba ReadAt(int attachment, int x, int y)
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(attachment));
            unsigned char p[4] = {};
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
            return Rgba {p[0], p[1], p[2], p[3]};
        }

        // The G-buffer on the light shaders' units, into a fresh destination.
        void BindGBuffer()
        {
            destination = Buffer::Create(ShotW, ShotH, 1, 1, 0);
            ASSERT_NE(destination, nullptr);
            destination->Enable();
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            gbuffer->GetDepthTexture()->Bind(0);
            for (int i = 0; i < 3; ++i) gbuffer->GetColorTexture(i)->Bind(i + 1);
            glActiveTexture(GL_TEXTURE0);
        }

        // Fills the destination with the current shader: only the coverage of
        // the rectangle matters, the shader finds its texel from the pixel.
        void DrawFullScreen()
        {
            Mat4 ortho;
            ortho.MakeOrtho(0, float(ShotW), float(ShotH), 0, -1, 1);
            gl->projectionmatrix = ortho;
            Shader::GetCurrent()->SetMat4("projectionmatrix", ortho);
            gl->DrawRect(0, 0, float(ShotW), float(ShotH), 0);
        }

        void SetCamera(Shader* shader)
        {
            shader->SetVec2("camerarange", Vec2(0.1f, 100.0f));
            shader->SetFloat("camerazoom", 1.0f);
            shader->SetInt("cameraprojectionmode", 1);
            shader->SetInt("isbackbuffer", 0);
        }

        // The G-buffer filled and bound, and the light shader loaded, enabled
        // and told the camera; null when any of it failed.
        Shader* StartLight(const std::string& path, const std::string& prefix, int samples = 0)
        {
            FillGBuffer(samples);
            if (HasFatalFailure()) return nullptr;
            BindGBuffer();
            if (HasFatalFailure()) return nullptr;
            Shader* shader = Load(path, prefix);
            if (shader == nullptr) return nullptr;
            shader->Enable();
            SetCamera(shader);
            return shader;
        }

        // Draws a light volume that, with the identity projection, covers the
        // destination: a square of side 1 about the origin.
        static void DrawSquareVolume()
        {
            Surface* square = Surface::Create();
            square->AddVertex(-0.5f, -0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            square->AddVertex(0.5f, -0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            square->AddVertex(0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            square->AddVertex(-0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            square->AddTriangle(0, 1, 2);
            square->AddTriangle(0, 2, 3);
            square->Enable(0, 0);
            square->Draw(0);
            square->Disable();
            square->Release();
        }
    };
}

// The material shader's side of the contract with the light shaders: colour,
// normal with the lit flag, specular and roughness. A material without a
// texture keeps its colour whatever unit 0 holds.
TEST_F(GBufferPictures, DefaultShaderWritesColourNormalAndSpecular)
{
    Texture* stale = Texture::Create(1, 1, Texture::RGBA, 0, 1, 0);
    ASSERT_NE(stale, nullptr);
    const unsigned char black[4] = {0, 0, 0, 0};
    stale->SetPixels(reinterpret_cast<const char*>(black));
    stale->Bind(0);
    FillGBuffer();
    stale->Release();
    ExpectNear(ReadAt(0, 2, 2), Rgba {128, 128, 128, 255});
    ExpectNear(ReadAt(1, 2, 2), Rgba {128, 128, 0, 255});
    ExpectNear(ReadAt(2, 2, 2), Rgba {64, 128, 191, 102});
    // Outside the quad the cleared G-buffer stays: nothing lit there.
    ExpectNear(ReadAt(1, ShotW - 2, ShotH - 2), Rgba {0, 0, 0, 0});
}

// A sun shining along +z onto the quad lights it fully and adds the ambient
// term once; where nothing was drawn the background colour shows as it is.
TEST_F(GBufferPictures, DirectionalLightShadesLitTexelsAndPassesTheRestThrough)
{
    Shader* shader = StartLight("Shaders/Lighting/directionallight.shader", "#define SAMPLES 0\n#define KERNEL 2\n#define SHADOWSTAGES 2\n");
    ASSERT_NE(shader, nullptr);
    shader->SetVec4("ambientlight", Vec4(0.25f, 0.25f, 0.25f, 1));
    shader->SetVec4("lightcolor", Vec4(0.5f, 1, 0, 1));
    shader->SetVec4("lightspecular", Vec4(0, 0, 0, 0));
    shader->SetVec3("lightdirection", Vec3(0, 0, 1));
    DrawFullScreen();
    ExpectNear(ReadAt(0, 2, 2), Rgba {96, 159, 32, 255});
    ExpectNear(ReadAt(0, ShotW - 2, ShotH - 2), Rgba {0, 0, 0, 255});
}

// The ambient pass: ambient times albedo where lit, the colour as it is
// elsewhere; a point light beside the quad adds nothing behind it.
TEST_F(GBufferPictures, AmbientPassScalesLitTexelsOnly)
{
    Shader* shader = StartLight("Shaders/Lighting/ambientlight.shader", "#define SAMPLES 0\n");
    ASSERT_NE(shader, nullptr);
    shader->SetVec4("ambientlight", Vec4(0.5f, 1, 0, 1));
    DrawFullScreen();
    ExpectNear(ReadAt(0, 2, 2), Rgba {64, 128, 0, 255});
}

// A point light just in front of the quad's texel (2, 2): the light shader
// must rebuild that texel's camera-space position from the depth and the
// camera's range and zoom to light it at full strength less its falloff.
TEST_F(GBufferPictures, PointLightFindsTheTexelPositionFromDepth)
{
    Shader* shader = StartLight("Shaders/Lighting/pointlight.shader", "#define SAMPLES 0\n#define KERNEL 2\n");
    ASSERT_NE(shader, nullptr);
    // Depth 0.5 with range (0.1, 100) lies 0.1998 ahead; the texel's centre
    // is at normalised (-0.6875, -0.5833) with aspect 4:3, rows counted from
    // the scene's top.
    const float z = 2.0f * 100.0f * 0.1f / 100.1f;
    const Vec3 texel(-0.6875f * z * (16.0f / 12.0f), 0.58333f * z, z);
    shader->SetVec3("lightposition", Vec3(texel.x, texel.y, texel.z - 0.1f));
    shader->SetVec3("lightglobalposition", Vec3(0, 0, 0));
    shader->SetVec2("lightrange", Vec2(0.01f, 1.0f));
    shader->SetVec4("lightcolor", Vec4(1, 1, 1, 1));
    shader->SetVec4("lightspecular", Vec4(0, 0, 0, 0));
    DrawSquareVolume();
    // 0.5 albedo x (1 - 0.1)^2.
    ExpectNear(ReadAt(0, 2, 2), Rgba {103, 103, 103, 255});
    // Where nothing is lit the light adds nothing.
    ExpectNear(ReadAt(0, ShotW - 2, ShotH - 2), Rgba {0, 0, 0, 255});
}

// With a multisampled G-buffer the light shaders read every sample and write
// their mean.
TEST_F(GBufferPictures, AmbientPassReadsAMultisampledGBuffer)
{
    Shader* shader = StartLight("Shaders/Lighting/ambientlight.shader", "#define SAMPLES 4\n", 4);
    ASSERT_NE(shader, nullptr);
    shader->SetVec4("ambientlight", Vec4(0.5f, 1, 0, 1));
    DrawFullScreen();
    ExpectNear(ReadAt(0, 2, 2), Rgba {64, 128, 0, 255});
    ExpectNear(ReadAt(0, ShotW - 2, ShotH - 2), Rgba {0, 0, 0, 255});
}

// The normal cube map every camera binds is written at build time: a cube
// map whose texels hold their own direction (* 0.5 + 0.5), face by face in
// GL's order and orientation.
TEST_F(StarterShaders, NormalCubeMapHoldsEachTexelsDirection)
{
    Texture* bfn = Texture::Load("Materials/Common/bfn.tex");
    ASSERT_NE(bfn, nullptr) << "the build writes starter/Materials/Common/bfn.tex";
    EXPECT_EQ(bfn->GetTarget(), Texture::Cubemap);
    const int size = bfn->GetWidth(0);
    ASSERT_GT(size, 1);
    EXPECT_EQ(bfn->GetHeight(0), size);
    struct Case
    {
        int face;
        int x, y;
        Rgba want;
    };
    // Face centres point along the axes; a corner of +Z leans to -x and +y
    // (texel rows count t downwards from +y on the side faces).
    const int last = size - 1;
    const std::vector<Case> cases = {
        {0, size / 2, size / 2, {255, 128, 128, 255}}, {1, size / 2, size / 2, {0, 128, 128, 255}},
        {2, size / 2, size / 2, {128, 255, 128, 255}}, {3, size / 2, size / 2, {128, 0, 128, 255}},
        {4, size / 2, size / 2, {128, 128, 255, 255}}, {5, size / 2, size / 2, {128, 128, 0, 255}},
        {4, 0, 0, {54, 202, 202, 255}},                {4, last, last, {202, 54, 202, 255}},
    };
    std::vector<unsigned char> pixels(size_t(size) * size * 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("face " + std::to_string(c.face) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        bfn->GetPixels(pixels.data(), 0, 0, c.face);
        const unsigned char* p = &pixels[(size_t(c.y) * size + size_t(c.x)) * 4];
        const Rgba got {p[0], p[1], p[2], p[3]};
        // Texel centres sit half a texel off the axis.
        const bool near = std::abs(got.r - c.want.r) <= 8 && std::abs(got.g - c.want.g) <= 8 &&
                          std::abs(got.b - c.want.b) <= 8 && got.a == c.want.a;
        EXPECT_TRUE(near) << "got " << got << ", want " << c.want;
    }
    bfn->Release();
}

// A probe whose box holds the quad's texel adds the captured surroundings:
// albedo times the blurred cube map plus specular times its reflection (here
// one colour all round).
TEST_F(GBufferPictures, ProbeAddsItsCubeMapInsideItsBox)
{
    Shader* shader = StartLight("Shaders/Lighting/probe.shader", "#define SAMPLES 0\n#define KERNEL 2\n");
    ASSERT_NE(shader, nullptr);
    Texture* sky = Texture::CubeMap(4, 4, Texture::RGBA, 0, 1, 0);
    ASSERT_NE(sky, nullptr);
    std::vector<unsigned char> texels;
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {128, 64, 255, 255});
    for (int face = 0; face < 6; ++face) sky->SetPixels(reinterpret_cast<const char*>(texels.data()), 0, 0, face);
    sky->Bind(5);
    glActiveTexture(GL_TEXTURE0);
    shader->SetMat4("cameramatrix", Mat4());
    // A box of size 2 about the origin: it covers the destination and holds
    // the texel (about 0.2 ahead of the camera).
    Mat4 box;
    box[0] = Vec4(2, 0, 0, 0);
    box[1] = Vec4(0, 2, 0, 0);
    box[2] = Vec4(0, 0, 2, 0);
    shader->SetMat4("entitymatrix", box);
    shader->SetFloat("aabbpadding", 0.0001f);
    DrawSquareVolume();
    sky->Release();
    // 0.5 x (0.5, 0.25, 1) + (0.25, 0.5, 0.75) x (0.5, 0.25, 1), the blue
    // clamped.
    ExpectNear(ReadAt(0, 2, 2), Rgba {96, 64, 255, 255});
    ExpectNear(ReadAt(0, ShotW - 2, ShotH - 2), Rgba {0, 0, 0, 255});
}
