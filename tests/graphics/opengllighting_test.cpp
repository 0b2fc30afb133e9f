#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drivers/opengl/openglcamera.h"
#include "drivers/opengl/openglpointlight.h"
#include "entities/directionallight.h"
#include "entities/probe.h"
#include "entities/spotlight.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "scene/world.h"
#include "support/scriptfolder.h"
#include "support/starterdir.h"

using namespace Orvane;

namespace
{
    // Small enough to read back quickly, with unequal sides so that swapped dimensions would show.
    // A full-screen pass covers 16 * 8 = 128 pixels, the unit LightFrame counts in.
    constexpr int Width = 16;
    constexpr int Height = 8;

    // Full-screen passes are drawn as 2D rectangles.
    const char* const RectVertex =
        "@OpenGL4.Vertex\n#version 400\n"
        "uniform mat4 projectionmatrix;\nuniform mat4 drawmatrix;\nuniform vec2 offset;\nuniform vec2 position[4];\n"
        "in vec3 vertex_position;\n"
        "void main()\n{\n"
        "\tint corner = clamp(int(vertex_position.x + 0.5), 0, 3);\n"
        "\tgl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0));\n}\n";

    // Applies no matrix of the light itself, so the volume stays around the origin, where the
    // camera is, wherever the light stands. The centre pixel is therefore covered in every test
    // that draws one.
    const char* const VolumeVertex =
        "@OpenGL4.Vertex\n#version 400\nuniform mat4 projectioncameramatrix;\nin vec3 vertex_position;\n"
        "void main()\n{\n\tgl_Position = projectioncameramatrix * vec4(vertex_position, 1.0);\n}\n";

    // Takes whole uniform declarations, each ending in a line break, and one expression for the
    // colour. Names such as KERNEL may appear in the expression without a declaration, as they
    // come from the defines added for each variant.
    std::string Fragment(const std::string& uniforms, const std::string& colour)
    {
        return "@OpenGL4.Fragment\n#version 400\n" + uniforms + "out vec4 fragData0;\nvoid main()\n{\n\tfragData0 = " +
               colour + ";\n}\n";
    }

    // A point light whose shadow render only records that it was asked for.
    class RecordingPointLight : public OpenGLPointLight
    {
    public:
        explicit RecordingPointLight(std::vector<Light*>* log) : log(log) {}
        // Leaves the light's needsupdate flags untouched, so a test can inspect them after the
        // frame and has to clear them itself to play a finished render.
        void Render() override { log->push_back(this); }

    private:
        // Borrowed from the test body. The lights live on until TearDown, after the vector is
        // gone, so none may be rendered once the body has left the vector's scope.
        std::vector<Light*>* log;
    };

    // A world, an OpenGL camera at the origin looking along +z, a 16x8
    // destination and a source buffer standing in for the G-buffer, in a
    // scratch folder whose Shaders/Lighting holds the test's own light shaders
    // (the other shader folders are the starter's).
    class LightingTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            // The shader paths are relative, so the scratch folder has to be entered before
            // anything loads a shader.
            ASSERT_TRUE(folder.Enter(testing::TempDir(), "lighting", ""));
            std::filesystem::create_directories(folder.Path() + "/Shaders/Lighting");
            for (const auto& entry : std::filesystem::directory_iterator(StarterDir() + "/Shaders"))
            {
                // Linking this folder too would put the starter's real light shaders in place of
                // the ones written below.
                if (entry.path().filename() == "Lighting") continue;
                std::filesystem::create_directory_symlink(entry.path(), folder.Path() + "/Shaders/" + entry.path().filename().string());
            }
            WriteShader("directionallight", RectVertex, Fragment("uniform vec4 lightcolor;\nuniform vec4 ambientlight;\n", "lightcolor + ambientlight"));
            WriteShader("ambientlight", RectVertex, Fragment("uniform vec4 ambientlight;\n", "ambientlight + vec4(0.0, 0.0, 0.5, 0.0)"));
            for (const char* name : {"pointlight", "spotlight", "probe", "pointlightvolume", "spotlightvolume"})
                WriteShader(name, VolumeVertex, Fragment("uniform vec4 lightcolor;\n", "lightcolor"));

            world = World::Create();
            World::SetCurrent(world);
            // Green at a quarter gives 0.25 * 255 = 64. The lights in the tests mostly use red or
            // blue, so ambient light counted twice would show as 128 in green.
            world->ambientlight = Vec4(0.0f, 0.25f, 0.0f, 0.0f);
            // The source needs three colour textures because DrawLighting is handed numbers 0 to
            // 2, plus the depth. The destination needs only one colour.
            source = Buffer::Create(Width, Height, 3, 1, 0);
            destination = Buffer::Create(Width, Height, 1, 1, 0);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(destination, nullptr);
            // The cast gives null if the current driver makes another kind of camera, and the
            // assertion then stops the test before it reaches the OpenGL members.
            camera = dynamic_cast<OpenGLCamera*>(Camera::Create());
            ASSERT_NE(camera, nullptr);
            // The light passes draw the camera's own volumes, seen from inside.
            for (Surface* volume : {camera->spherevolume, camera->conevolume, camera->boxvolume})
                ASSERT_NE(volume, nullptr);
        }

        // Runs after a skip too, so each pointer is checked. Entities go first and the world last,
        // and the destination, which LightFrame enabled, stops being the current buffer before it
        // is released.
        void TearDown() override
        {
            for (Entity* entity : entities) entity->Release();
            for (Material* material : materials) material->Release();
            if (camera != nullptr) camera->Release();
            if (TestGLDriver() != nullptr) Buffer::SetCurrent(nullptr);
            if (destination != nullptr) destination->Release();
            if (source != nullptr) source->Release();
            if (world != nullptr)
            {
                World::SetCurrent(nullptr);
                world->Release();
            }
            folder.Leave();
        }

        void WriteShader(const std::string& name, const std::string& vertex, const std::string& fragment)
        {
            folder.Write("Shaders/Lighting/" + name + ".shader", vertex + "\n" + fragment);
        }

        // Shadows are off, so a frame depends on the colour alone. The returned pointer is for
        // inspection only: the entities list owns the light and TearDown releases it.
        DirectionalLight* Sun(const Vec4& colour, bool hidden = false)
        {
            DirectionalLight* light = DirectionalLight::Create();
            light->SetShadowMode(0);
            light->SetColor(colour, 0);
            if (hidden) light->Hide();
            entities.push_back(light);
            return light;
        }

        // Lights the source into the destination (cleared to grey first) and
        // gives the number of full-screen passes drawn.
        int LightFrame()
        {
            // The grey background makes blending visible. A pass that overwrites leaves no trace
            // of it, while one that adds to it ends up 128 too bright.
            destination->Enable();
            glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            GLuint query = 0;
            glGenQueries(1, &query);
            glBeginQuery(GL_SAMPLES_PASSED, query);
            camera->DrawLighting(source->GetColorTexture(0), source->GetColorTexture(1), source->GetColorTexture(2),
                                 nullptr, source->GetDepthTexture(), destination);
            glEndQuery(GL_SAMPLES_PASSED);
            // Asking for the result waits until the graphics card has finished, so the count is
            // complete.
            GLuint samples = 0;
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
            glDeleteQueries(1, &query);
            // Two full-screen passes give 256 samples, and 256 / 128 = 2. Light volumes add their
            // samples as well, so tests with point lights, spot lights or probes do not use this
            // number.
            return int(samples) / (Width * Height);
        }

        // The destination's centre pixel, 0-255 per channel.
        std::vector<int> Centre()
        {
            std::vector<unsigned char> pixels(Width * Height * 4);
            destination->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color0);
            // For row 4 and column 8 the offset is (4 * 16 + 8) * 4 = 288.
            const size_t at = size_t((Height / 2) * Width + Width / 2) * 4;
            return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
        }

        // Leaves the alpha out; a test that cares about it reads Centre directly. The tolerance of
        // 2 covers values such as 0.25 * 255 = 63.75.
        void ExpectCentre(int r, int g, int b)
        {
            const std::vector<int> c = Centre();
            EXPECT_NEAR(c[0], r, 2);
            EXPECT_NEAR(c[1], g, 2);
            EXPECT_NEAR(c[2], b, 2);
        }

        ScriptFolder folder;
        World* world = nullptr;
        Buffer* source = nullptr;
        Buffer* destination = nullptr;
        OpenGLCamera* camera = nullptr;
        std::vector<Entity*> entities;
        std::vector<Material*> materials;
    };
}

TEST_F(LightingTest, WithoutADrawnDirectionalLightOneAmbientPassReplacesTheColour)
{
    struct Case
    {
        const char* name;
        int hiddensuns;
    };
    for (const Case& c : std::vector<Case>{{"no directional light", 0}, {"only hidden ones", 2}})
    {
        SCOPED_TRACE(c.name);
        // Hidden lights are present in the world but must not count as drawn, so both cases have
        // to end in the same single ambient pass.
        for (int i = 0; i < c.hiddensuns; ++i) Sun(Vec4(1.0f, 0.0f, 0.0f, 0.0f), true);
        world->lightsdrawn = 0;
        EXPECT_EQ(LightFrame(), 1);
        // The ambient pass is not a light, so the counter stays at 0 although a pass was drawn.
        EXPECT_EQ(world->lightsdrawn, 0);
        // Grey is gone: ambient green plus the ambient shader's blue.
        ExpectCentre(0, 64, 128);
    }
}

TEST_F(LightingTest, OnlyTheFirstDirectionalLightCarriesTheAmbientTermAndLaterOnesAdd)
{
    // Blue and red keep the two lights apart. Their order does not matter to the result, because
    // whichever is drawn first overwrites the grey and adds the ambient green, and the other only
    // adds its own colour.
    Sun(Vec4(0.0f, 0.0f, 0.25f, 0.0f));
    Sun(Vec4(0.25f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(LightFrame(), 2);
    EXPECT_EQ(world->lightsdrawn, 2);
    // No ambient pass (its blue 0.5 would show), the grey overwritten by the
    // first, the second added, the ambient green counted once.
    ExpectCentre(64, 64, 64);
}

TEST_F(LightingTest, AHiddenDirectionalLightNeitherDrawsNorTurnsBlendingOnForTheNext)
{
    Sun(Vec4(0.25f, 0.0f, 0.0f, 0.0f));
    DirectionalLight* hidden = Sun(Vec4(0.0f, 0.0f, 0.25f, 0.0f), true);
    // New lights go to the front of the list, so the one created last is met first. This is what
    // makes the test meaningful: the hidden light must come before the visible one. Had it
    // switched blending on, the grey would remain and red would read 64 + 128 = 191 or so.
    ASSERT_EQ(world->directionallights.front(), hidden);
    EXPECT_EQ(LightFrame(), 1);
    EXPECT_EQ(world->lightsdrawn, 1);
    // Drawn without blending over the grey, and with the ambient term.
    ExpectCentre(64, 64, 0);
}

TEST_F(LightingTest, LightQualityZeroUsesKernelTwoAndTwoStagesHalfWide)
{
    // Written before the first frame, since a shader is loaded when first needed and then kept.
    // Each value under test gets its own channel: the stage scale in red and green, KERNEL / 10 in
    // blue and SHADOWSTAGES / 10 in alpha.
    WriteShader("directionallight", RectVertex,
                Fragment("uniform vec2 shadowstagescale;\n",
                         "vec4(shadowstagescale, float(KERNEL) / 10.0, float(SHADOWSTAGES) / 10.0)"));
    world->lightquality = 0;
    Sun(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(LightFrame(), 1);
    // The scale is (0.5, 1.0), as two stages lie side by side, which gives 128 and 255. A kernel
    // of 2 gives 0.2 * 255 = 51, and two stages give the same in alpha.
    ExpectCentre(128, 255, 51);
    EXPECT_NEAR(Centre()[3], 51, 2);
    // The first index is 1 for a single sample and the third follows the light quality, here 0.
    Shader* shader = camera->directionalshaders[1][0][0][0];
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->prefix, "#define SAMPLES 1\n#define KERNEL 2\n#define SHADOWSTAGES 2\n");
}

TEST_F(LightingTest, ShaderVariantsCarryTheirDefinesAndCacheSlots)
{
    // Only the choice of shader is under test, so the buffers may stay single-sampled. Four
    // samples select index 3 and put SAMPLES 4 in the prefix.
    camera->multisamplemode = 4;
    DirectionalLight* sun = Sun(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    Texture* decal = Texture::Create(4, 4, Texture::RGBA, 0, 1, 0);
    Material* material = Material::Create();
    material->SetTexture(decal, 0);
    // The test drops its own reference once the material has the texture.
    decal->Release();
    std::vector<SpotLight*> spots;
    for (bool withdecal : {false, true})
    {
        SpotLight* spot = SpotLight::Create();
        spot->SetShadowMode(0);
        // The entity holds a reference of its own to its material.
        if (withdecal)
        {
            material->AddRef();
            spot->material = material;
        }
        entities.push_back(spot);
        spots.push_back(spot);
    }
    // This is the test's own reference, released in TearDown after the entities. The spot light
    // with the decal gives back the one added for it.
    materials.push_back(material);

    for (SpotLight* spot : spots) camera->visiblespotlights.push_back(spot);
    LightFrame();
    ASSERT_NE(camera->directionalshaders[3][0][1][0], nullptr);
    EXPECT_EQ(camera->directionalshaders[3][0][1][0]->prefix,
              "#define SAMPLES 4\n#define KERNEL 3\n#define SHADOWSTAGES 3\n");
    // The two spot variants differ only in the fourth index, 0 without a decal and 1 with one.
    // Spot lights get no SHADOWSTAGES define, unlike the directional light.
    ASSERT_NE(camera->spotshaders[3][0][1][0][0], nullptr);
    EXPECT_EQ(camera->spotshaders[3][0][1][0][0]->prefix, "#define SAMPLES 4\n#define KERNEL 3\n");
    ASSERT_NE(camera->spotshaders[3][0][1][1][0], nullptr);
    EXPECT_EQ(camera->spotshaders[3][0][1][1][0]->prefix, "#define SAMPLES 4\n#define KERNEL 3\n#define USELIGHTDECAL\n");
    // The sun and both spot lights, one each.
    EXPECT_EQ(world->lightsdrawn, 3);

    // With no directional light drawn the ambient pass loads its own variant.
    sun->Hide();
    LightFrame();
    ASSERT_NE(camera->ambientshaders[3], nullptr);
    EXPECT_EQ(camera->ambientshaders[3]->prefix, "#define SAMPLES 4\n");
}

TEST_F(LightingTest, AShaderThatFailsToLoadSkipsItsLightAndIsTriedAgain)
{
    std::filesystem::remove(folder.Path() + "/Shaders/Lighting/directionallight.shader");
    Sun(Vec4(0.25f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(LightFrame(), 1);   // the ambient pass instead
    EXPECT_EQ(world->lightsdrawn, 0);
    // The slot must stay null after the failure. Anything stored there would stop the next frame
    // from trying the file again.
    EXPECT_EQ(camera->directionalshaders[1][0][1][0], nullptr);

    WriteShader("directionallight", RectVertex, Fragment("uniform vec4 lightcolor;\n", "lightcolor"));
    EXPECT_EQ(LightFrame(), 1);
    EXPECT_EQ(world->lightsdrawn, 1);
    // The new shader ignores the ambient term, so green and blue are 0. The grey is gone too,
    // which shows that the light drawn now is the first pass and overwrites.
    ExpectCentre(64, 0, 0);
}

TEST_F(LightingTest, OneStaleShadowAwayFromTheCameraPerFrameOldestFirstAndAlwaysTheOneAroundIt)
{
    // Holds the lights in the order their Render was called; the checks turn it into a set,
    // because only the choice of lights matters.
    std::vector<Light*> rendered;
    auto point = [&](const Vec3& position, uint64_t stamp) {
        RecordingPointLight* light = new RecordingPointLight(&rendered);
        light->SetRange(0.1f, 5.0f);
        light->SetPosition(position, true);
        light->lastshadowtime = stamp;
        // With the matrix up to date and the moved flag cleared, the light is stale only through
        // the needsupdate flags it was created with. The stamp alone then decides its age.
        light->lastshadowmatrix = light->GetMatrix(true);
        light->moved = false;
        entities.push_back(light);
        camera->visiblepointlights.push_back(light);
        return light;
    };
    Light* waiting = point(Vec3(50.0f, 0.0f, 0.0f), 3);
    Light* recent = point(Vec3(-50.0f, 0.0f, 0.0f), 7);
    // At distance 2 with a range of 5 this light encloses the camera at the origin. It must be
    // rendered in each frame although its stamp is the newest, while the others, 50 away, share
    // one render per frame.
    Light* around = point(Vec3(2.0f, 0.0f, 0.0f), 9);
    // Up to date, but moved since its last render: stale again, and oldest.
    Light* moved = point(Vec3(0.0f, 50.0f, 0.0f), 1);
    moved->needsupdate[Light::Static] = moved->needsupdate[Light::Dynamic] = false;
    moved->lastshadowmatrix = Mat4();
    moved->moved = true;

    world->shadowsrendered = 0;
    LightFrame();
    // Among the distant lights the stamps are 1, 3 and 7, so the moved one with 1 takes the single
    // turn.
    EXPECT_EQ(std::set<Light*>(rendered.begin(), rendered.end()), (std::set<Light*>{around, moved}));
    EXPECT_EQ(world->shadowsrendered, 2);
    // The movement has been turned into update flags for both the static and the dynamic part, and
    // the moved flag is used up.
    EXPECT_TRUE(moved->needsupdate[Light::Static] && moved->needsupdate[Light::Dynamic]);
    EXPECT_FALSE(moved->moved);
    EXPECT_TRUE(camera->visiblepointlights.empty());

    // Another frame, the moved light done: now the older of the other two.
    moved->needsupdate[Light::Static] = moved->needsupdate[Light::Dynamic] = false;
    rendered.clear();
    // The frame emptied the list, so the lights are entered again. With the moved light up to
    // date, stamp 3 goes before stamp 7.
    for (Light* light : {waiting, recent, around, moved}) camera->visiblepointlights.push_back(light);
    LightFrame();
    EXPECT_EQ(std::set<Light*>(rendered.begin(), rendered.end()), (std::set<Light*>{around, waiting}));
}

TEST_F(LightingTest, AWaterReflectionRendersNoShadowMapsAndUsesNoShadowVariant)
{
    std::vector<Light*> rendered;
    // Shadows are left on and the light sits at the origin around the camera, so an ordinary frame
    // would render its shadow map at once. Only the reflection flag prevents it.
    RecordingPointLight* light = new RecordingPointLight(&rendered);
    light->SetRange(0.1f, 5.0f);
    entities.push_back(light);
    camera->visiblepointlights.push_back(light);
    light->SetColor(Vec4(0.25f, 0.0f, 0.0f, 0.0f), 0);
    camera->reflection = true;
    world->shadowsrendered = 0;
    LightFrame();
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(world->shadowsrendered, 0);
    // Still lit, added over the ambient pass.
    EXPECT_EQ(world->lightsdrawn, 1);
    ExpectCentre(64, 64, 128);
    // The second index tells the variants apart: 0 without shadows has been loaded, 1 with shadows
    // has not.
    EXPECT_NE(camera->pointshaders[1][0][1][0], nullptr);
    EXPECT_EQ(camera->pointshaders[1][1][1][0], nullptr);
}

TEST_F(LightingTest, ProbesAddTheirLightOnlyWhileProbeLightingIsOnOutsideReflections)
{
    struct Case
    {
        const char* name;
        bool probelighting;
        bool reflection;
        int drawn;
    };
    Probe* probe = Probe::Create();
    probe->SetColor(Vec4(0.25f, 0.0f, 0.0f, 0.0f), 0);
    entities.push_back(probe);
    for (const Case& c : std::vector<Case>{{"probe lighting on", true, false, 1},
                                           {"probe lighting off", false, false, 0},
                                           {"water reflection", true, true, 0}})
    {
        SCOPED_TRACE(c.name);
        Probe::probelighting = c.probelighting;
        camera->reflection = c.reflection;
        // Entered again for each case, because the frame empties the list even when the probe is
        // not drawn.
        camera->visibleprobes.push_back(probe);
        world->lightsdrawn = 0;
        LightFrame();
        // This switch is static and shared by all probes, so it is turned back on right after the
        // frame, before the checks.
        Probe::probelighting = true;
        EXPECT_EQ(world->lightsdrawn, c.drawn);
        EXPECT_TRUE(camera->visibleprobes.empty());
        // Added over the ambient pass through the probe buffer.
        ExpectCentre(64 * c.drawn, 64, 128);
    }
    ASSERT_NE(camera->lightingbuffer, nullptr);
    // The buffer was created by the one case that draws the probe and takes its size from the
    // destination.
    EXPECT_EQ(camera->lightingbuffer->GetWidth(), Width);
    EXPECT_EQ(camera->lightingbuffer->GetHeight(), Height);
}

TEST_F(LightingTest, VolumetricLightsNeedLightQualityAndAPlainView)
{
    struct Case
    {
        const char* name;
        int quality;
        bool reflection;
        bool probecapture;
        bool drawn;
    };
    for (const Case& c : std::vector<Case>{{"quality 1", 1, false, false, true},
                                           {"quality 0", 0, false, false, false},
                                           {"water reflection", 1, true, false, false},
                                           {"probe capture", 1, false, true, false}})
    {
        SCOPED_TRACE(c.name);
        // Three of the cases use quality 1 and therefore the same slot. Without emptying the
        // cache, the shader loaded by the first case would make the later ones look as if they had
        // drawn a shaft.
        for (auto& bylevel : camera->pointvolumeshaders)
            for (auto& byshadow : bylevel)
                for (auto& byquality : byshadow)
                    for (Shader*& shader : byquality)
                    {
                        if (shader != nullptr) shader->Release();
                        shader = nullptr;
                    }
        std::vector<Light*> rendered;
        RecordingPointLight* light = new RecordingPointLight(&rendered);
        // Without shadows the second index is 0 throughout, and the recording light is never asked
        // to render.
        light->SetShadowMode(0);
        light->SetVolumetricStrength(0.5f);
        entities.push_back(light);
        // The lights of earlier cases still exist in the world but are no longer in this list, so
        // the count below is 1 for each case.
        camera->visiblepointlights.push_back(light);
        world->lightquality = c.quality;
        camera->reflection = c.reflection;
        camera->staticonly = c.probecapture;
        world->lightsdrawn = 0;
        LightFrame();
        // The light shaft is the same light: counted once.
        EXPECT_EQ(world->lightsdrawn, 1);
        // A loaded shader in the slot is the sign that the shaft was drawn. Its third index is the
        // light quality of the case.
        EXPECT_EQ(camera->pointvolumeshaders[1][0][c.quality][0] != nullptr, c.drawn);
    }
}
