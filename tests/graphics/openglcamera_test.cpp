#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/opengl/openglcamera.h"
#include "entities/camera.h"
#include "filesystem/filesystem.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/occlusionquery.h"
#include "graphics/graphicsdriver.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "entities/model.h"
#include "scene/octreenode.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"
#include "support/rgbaexpect.h"
#include "support/scriptscene.h"

using namespace Orvane;

namespace
{
    constexpr int Size = 32;

    // Off by at most 3 a channel from the colour.
    bool Near(const Rgba& p, const Vec4& c) { return RgbaNear(p, ToRgba(c), 3); }

    int prerenders = 0;
    void CountPreRender(Object*) { ++prerenders; }
    int draws = 0;
    void CountDraw(Object*) { ++draws; }

    // The starter as the working folder (the frame's shaders and the BFN
    // texture load from it), a world and a 32 x 32 destination made current,
    // and a camera of the OpenGL driver without multisampling so that its
    // G-buffer reads back.
    class GLCamera : public GLWorldTest
    {
    protected:
        Buffer* destination = nullptr;
        OpenGLCamera* camera = nullptr;

        void SetUp() override
        {
            GLWorldTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            destination = Buffer::Create(Size, Size, 1, 1, 0);
            ASSERT_NE(destination, nullptr);
            destination->Enable();
            camera = dynamic_cast<OpenGLCamera*>(Camera::Create());
            ASSERT_NE(camera, nullptr);
            camera->multisamplemode = 0;
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            RenderCamera::SetCurrent(nullptr);
            if (camera != nullptr) camera->Release();
            Buffer::SetCurrent(nullptr);
            if (destination != nullptr) destination->Release();
            GLWorldTest::TearDown();
        }

        static Rgba ReadColor(Buffer* buffer, int attachment)
        {
            buffer->Enable();
            glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
            unsigned char rgba[4] = {};
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glReadPixels(Size / 2, Size / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            return Rgba{rgba[0], rgba[1], rgba[2], rgba[3]};
        }

        static float ReadDepth(Buffer* buffer)
        {
            buffer->Enable();
            float depth = -1.0f;
            glReadPixels(Size / 2, Size / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            return depth;
        }

        // Every colour attachment of the G-buffer and its depth hold a marker.
        void FillGBuffer(const Vec4& marker, float depth)
        {
            Buffer* gbuffer = camera->gbuffer;
            gbuffer->Enable();
            const GLenum all[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3};
            glDrawBuffers(gbuffer->CountColorTextures(), all);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glClearColor(marker.x, marker.y, marker.z, marker.w);
            glClearDepth(depth);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glClearDepth(1.0);
            destination->Enable();
        }
    };
}

// Attachment 0 takes the camera's clear colour, 1 and 2 (the light passes'
// data) are emptied whenever anything is cleared, and nothing at all is
// touched in clear mode 0.
TEST_F(GLCamera, ClearModesDecideWhatTheGBufferKeeps)
{
    camera->Render();
    ASSERT_NE(camera->gbuffer, nullptr);
    ASSERT_EQ(camera->gbuffer->CountColorTextures(), 3);
    const Vec4 marker(0.2f, 0.4f, 0.6f, 0.8f);
    const Vec4 red(1.0f, 0.0f, 0.0f, 1.0f);
    const Vec4 empty(0.0f, 0.0f, 0.0f, 0.0f);
    struct Case
    {
        int mode;
        Vec4 colour0;
        Vec4 data;
        float depth;
    };
    const std::vector<Case> cases = {
        {0, marker, marker, 0.5f}, {1, red, empty, 0.5f}, {2, marker, empty, 1.0f}, {3, red, empty, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("clear mode " + std::to_string(c.mode));
        FillGBuffer(marker, 0.5f);
        camera->SetClearMode(c.mode);
        camera->SetClearColor(red);
        camera->Render();
        ASSERT_NE(camera->gbuffer, nullptr);
        const Rgba p0 = ReadColor(camera->gbuffer, 0);
        EXPECT_TRUE(Near(p0, c.colour0)) << p0;
        for (int i : {1, 2})
        {
            const Rgba p = ReadColor(camera->gbuffer, i);
            EXPECT_TRUE(Near(p, c.data)) << "attachment " << i << ": " << p;
        }
        EXPECT_NEAR(ReadDepth(camera->gbuffer), c.depth, 1e-3f);
    }

    // With motion blur a fourth attachment holds velocities: no motion is
    // mid-grey. The mode takes effect with the next G-buffer.
    destination->Enable();
    camera->SetMotionBlurMode(true);
    camera->ReleaseBuffers();
    camera->Render();
    ASSERT_EQ(camera->gbuffer->CountColorTextures(), 4);
    FillGBuffer(marker, 0.5f);
    camera->SetClearMode(2);
    camera->Render();
    const Rgba velocity = ReadColor(camera->gbuffer, 3);
    EXPECT_TRUE(Near(velocity, Vec4(0.5f, 0.5f, 0.5f, 0.0f))) << velocity;
}

// Without deferred lighting there is no G-buffer: the clear (and the scene)
// go straight into the destination.
TEST_F(GLCamera, WithoutLightingTheFrameGoesStraightToTheDestination)
{
    camera->Render();
    ASSERT_NE(camera->gbuffer, nullptr);
    camera->SetLightingMode(0);
    camera->SetClearColor(Vec4(0.0f, 1.0f, 0.0f, 1.0f));
    camera->AddHook(Camera::DrawHook, CountDraw);
    draws = 0;
    camera->Render();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(camera->gbuffer, nullptr);
    const Rgba p = ReadColor(destination, 0);
    EXPECT_TRUE(Near(p, Vec4(0.0f, 1.0f, 0.0f, 1.0f))) << p;
    EXPECT_EQ(Buffer::GetCurrent(), destination);
    EXPECT_EQ(RenderCamera::GetCurrent(), nullptr);
}

// The camera is the render camera while it draws, and what it hands the
// shaders is its own; outside its frame the driver's projection is used.
TEST_F(GLCamera, ShadersSeeTheRenderCamera)
{
    const std::string folder = testing::TempDir() + "orvane_glcamera_shader.shader";
    std::ofstream(folder) << "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n"
                             "void main() { gl_Position = vec4(vertex_position, 1.0); }\n"
                             "@OpenGL4.Fragment\n#version 400\nuniform vec3 cameraposition;\n"
                             "uniform mat4 projectioncameramatrix;\nuniform float tessstrength;\n"
                             "out vec4 color;\nvoid main() { color = vec4(cameraposition, tessstrength)"
                             " + projectioncameramatrix[3]; }\n";
    Shader* shader = Shader::Load(folder, Asset::Unmanaged);
    ASSERT_NE(shader, nullptr);
    world->SetTessellationQuality(2.0f);
    camera->SetPosition(1.0f, 2.0f, 3.0f, true);
    camera->aspect = 1.0f;
    camera->SetupProjection(destination);
    gl->projectioncameramatrix = Mat4();
    gl->projectioncameramatrix[3] = Vec4(7.0f, 7.0f, 7.0f, 7.0f);

    shader->Enable();
    EXPECT_EQ(shader->GetMat4("projectioncameramatrix"), gl->projectioncameramatrix);

    struct Case
    {
        int projection;
        float tessellation;
    };
    for (const Case& c : std::vector<Case>{{Camera::Perspective, 2.0f}, {Camera::Orthographic, 0.0f}})
    {
        SCOPED_TRACE(c.projection);
        camera->SetProjectionMode(c.projection);
        RenderCamera::SetCurrent(camera);
        shader->Enable();
        const Vec3 position = shader->GetVec3("cameraposition");
        EXPECT_EQ(std::vector<float>({position.x, position.y, position.z}), std::vector<float>({1, 2, 3}));
        EXPECT_EQ(shader->GetMat4("projectioncameramatrix"), camera->projectioncameramatrix);
        EXPECT_EQ(shader->GetFloat("tessstrength"), c.tessellation);
        RenderCamera::SetCurrent(nullptr);
    }
    shader->Disable();
    shader->Release();
    std::filesystem::remove(folder);
}

// A texture drawn upside down reads back the right way up, so its winding
// is the back buffer's reversed; a mirrored camera reverses it again.
TEST_F(GLCamera, TextureTargetsFlipTheWinding)
{
    struct Case
    {
        int projection;
        float scaley;
        GLint face;
    };
    const std::vector<Case> cases = {
        {Camera::Perspective, 1.0f, GL_CCW}, {Camera::Perspective, -1.0f, GL_CW}, {Camera::Orthographic, 1.0f, GL_CCW}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.projection) + " " + std::to_string(c.scaley));
        camera->SetProjectionMode(c.projection);
        camera->SetScale(1.0f, c.scaley, 1.0f);
        glFrontFace(c.face == GL_CW ? GL_CCW : GL_CW);
        camera->SetupProjection(destination);
        GLint face = 0;
        glGetIntegerv(GL_FRONT_FACE, &face);
        EXPECT_EQ(face, c.face);
    }
}

// Every camera looks for the best-fit-normals cube map when it is made and
// says once when it is not there; the frame goes on without it.
TEST(GLCameraStart, MissingBFNTextureIsReportedOncePerCamera)
{
    REQUIRE_GL();
    ScriptFolder folder;
    ASSERT_TRUE(folder.Enter(testing::TempDir(), "orvane_glcamera_bfn"));
    World* world = World::Create();
    testing::internal::CaptureStdout();
    Camera* first = Camera::Create();
    Camera* second = Camera::Create();
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string message = "Error: Required texture \"Materials/Common/bfn.tex\" is missing.";
    size_t count = 0;
    for (size_t at = output.find(message); at != std::string::npos; at = output.find(message, at + 1)) ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(output.find("BFN texture must be a cubemap"), std::string::npos);
    EXPECT_EQ(dynamic_cast<OpenGLCamera*>(first)->bfntexture, nullptr);
    first->Release();
    second->Release();
    world->Release();
    World::SetCurrent(nullptr);
}

TEST_F(GLCamera, TheStarterBFNTextureIsACubeMap)
{
    ASSERT_NE(camera->bfntexture, nullptr);
    EXPECT_EQ(camera->bfntexture->GetTarget(), Texture::Cubemap);
    ASSERT_NE(camera->conevolume, nullptr);
    // The cone's apex sits at the light, its base one unit ahead along +z.
    const AABB box = camera->conevolume->GetAABB();
    EXPECT_NEAR(box.min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(box.max.z, 1.0f, 1e-4f);
}

// A camera drawing into a texture that no frame has bound in this world
// frame or the last is skipped whole: no script "Render", no hooks, the
// texture keeps what it held.
TEST(GLCameraTarget, AnUnusedTargetTextureIsNotRedrawn)
{
    REQUIRE_GL();
    ScriptFolder folder;
    ASSERT_TRUE(folder.Enter(testing::TempDir(), "orvane_glcamera_target"));
    folder.Write("Scripts/View.lua", "function Script:Render() renders = (renders or 0) + 1 end\n");
    ScriptScene scene;
    World* world = scene.Open();
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->SetScript("Scripts/View.lua"));
    camera->SetLightingMode(0);
    camera->SetClearColor(Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    camera->AddHook(Camera::PreRenderHook, CountPreRender);
    prerenders = 0;

    Texture* texture = Texture::Create(16, 16, Texture::RGBA);
    ASSERT_NE(texture, nullptr);
    std::vector<unsigned char> blue(16 * 16 * 4);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
    texture->SetPixels(blue.data());
    camera->SetRenderTarget(texture);

    auto renders = []() {
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("renders");
        const double value = Interpreter::IsNumber(-1) ? Interpreter::ToNumber(-1) : 0.0;
        Interpreter::SetStackSize(size);
        return value;
    };
    auto centre = [texture]() {
        std::vector<unsigned char> pixels(16 * 16 * 4);
        texture->GetPixels(pixels.data());
        const unsigned char* p = &pixels[(8 * 16 + 8) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };

    world->renderframe = 10;
    texture->lastbindframe = 8;
    camera->Render();
    EXPECT_EQ(renders(), 0.0);
    EXPECT_EQ(prerenders, 0);
    EXPECT_TRUE(Near(centre(), Vec4(0, 0, 1, 1))) << centre();

    texture->lastbindframe = 9;
    camera->Render();
    EXPECT_EQ(renders(), 1.0);
    EXPECT_EQ(prerenders, 1);
    EXPECT_TRUE(Near(centre(), Vec4(1, 0, 0, 1))) << centre();

    // Bound by a camera's frame, the texture counts as in use in that frame.
    world->renderframe = 20;
    RenderCamera::SetCurrent(camera);
    texture->Bind(3);
    RenderCamera::SetCurrent(nullptr);
    EXPECT_EQ(texture->lastbindframe, 20);
    world->renderframe = 21;
    camera->Render();
    EXPECT_EQ(prerenders, 2);

    camera->SetRenderTarget(nullptr);
    texture->Release();
    camera->Release();
    scene.Close();
    World::SetCurrent(nullptr);
}

// Water in view above the surface is mirrored into a half-size buffer by a
// camera the world's loop then passes over; from below nothing is mirrored.
// Either way the world's water mode is what it was after the frame.
TEST_F(GLCamera, WaterIsMirroredOnlyFromAboveTheSurface)
{
    world->watermode = true;
    world->waterheight = 1.0f;
    world->waterquality = 1;
    struct Case
    {
        float y;
        float pitch;
        bool mirrored;
    };
    for (const Case& c : std::vector<Case>{{-4.0f, -90.0f, false}, {1.0f, 0.0f, false}, {6.0f, 90.0f, true}})
    {
        SCOPED_TRACE(c.y);
        camera->SetPosition(0.0f, c.y, 0.0f, true);
        camera->SetRotation(c.pitch, 0.0f, 0.0f, true);
        camera->Render();
        EXPECT_TRUE(world->watermode);
        EXPECT_EQ(Buffer::GetCurrent(), destination);
        ASSERT_EQ(camera->reflectioncamera != nullptr, c.mirrored);
        if (!c.mirrored) continue;
        Camera* mirror = camera->reflectioncamera;
        EXPECT_NEAR(mirror->GetPosition(true).y, -4.0f, 1e-4f);
        EXPECT_EQ(mirror->GetProjectionMode(), 0);
        EXPECT_TRUE(mirror->reflection);
        ASSERT_NE(camera->reflectionbuffer, nullptr);
        EXPECT_EQ(camera->reflectionbuffer->GetWidth(), Size / 2);
        EXPECT_EQ(gl->clipplanes[0], Vec4(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

// A view that only touches the water plane with its lowest corners does not
// see the water; a hair higher the plane crosses the view and is mirrored.
TEST_F(GLCamera, WaterTouchedByTheViewsLowestCornerIsNotSeen)
{
    world->watermode = true;
    world->waterquality = 1;
    world->waterheight = -1.0e6f;
    camera->SetPosition(0.0f, 5.0f, 0.0f, true);
    camera->SetRange(0.1f, 50.0f);
    camera->Render();
    ASSERT_NE(camera->frustum, nullptr);
    float lowest = camera->frustum->vertices.at(0).y;
    for (const Vec3& corner : camera->frustum->vertices) lowest = std::min(lowest, corner.y);
    ASSERT_LT(lowest, 5.0f);
    world->waterheight = lowest;
    camera->Render();
    EXPECT_EQ(camera->reflectioncamera, nullptr);
    world->waterheight = std::nextafter(lowest, 5.0f);
    camera->Render();
    EXPECT_NE(camera->reflectioncamera, nullptr);
}

// An entity's query is made for a camera only during that camera's frame,
// kept for the next frames, and goes with whichever of the two goes first.
TEST_F(GLCamera, EntityQueriesAreMadeOnlyWhileACameraRenders)
{
    Pivot* pivot = Pivot::Create();
    EXPECT_EQ(pivot->GetOcclusionQuery(camera), nullptr);
    RenderCamera::SetCurrent(camera);
    OcclusionQuery* query = pivot->GetOcclusionQuery(camera);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->entity, pivot);
    EXPECT_EQ(camera->occlusionqueries, std::list<OcclusionQuery*>({query}));
    RenderCamera::SetCurrent(nullptr);
    EXPECT_EQ(pivot->GetOcclusionQuery(camera), query);
    camera->pendingqueries[0].push_back(query);
    pivot->Release();
    EXPECT_TRUE(camera->occlusionqueries.empty());
    EXPECT_TRUE(camera->pendingqueries[0].empty());

    Pivot* other = Pivot::Create();
    Camera* view = Camera::Create();
    RenderCamera::SetCurrent(view);
    ASSERT_NE(other->GetOcclusionQuery(view), nullptr);
    RenderCamera::SetCurrent(nullptr);
    view->Release();
    ASSERT_NE(other->extras, nullptr);
    EXPECT_TRUE(other->extras->occlusionqueries.empty());
    other->Release();
}

namespace
{
    // The node's query for the camera in any context.
    OcclusionQuery* FindOcclusionQueryOf(OctreeNode* node, Camera* camera)
    {
        for (; node != nullptr; node = node->parent)
        {
            auto it = node->occlusionqueries.find(camera);
            if (it != node->occlusionqueries.end() && !it->second.empty()) return it->second.begin()->second;
        }
        return nullptr;
    }
}

// The octree walk asks the graphics card whether a node's box showed last
// frame: a box behind a wall drops out once its query has answered, and
// comes back when the wall goes.
TEST_F(GLCamera, AnOctreeNodeBehindAWallIsSkippedOnceItsQueryAnswers)
{
    Model* wall = Model::Box();
    wall->SetScale(400.0f, 400.0f, 1.0f);
    wall->SetPosition(Vec3(0.0f, 0.0f, 5.0f), true);
    Model* far = Model::Box();
    far->SetPosition(Vec3(0.5f, 0.5f, 40.0f), true);

    for (int frame = 0; frame < 3; ++frame) world->Render();
    EXPECT_FALSE(wall->GetCulled(camera));
    EXPECT_TRUE(far->GetCulled(camera));
    ASSERT_NE(far->octreenode, nullptr);
    EXPECT_NE(FindOcclusionQueryOf(far->octreenode, camera), nullptr);

    wall->Hide();
    for (int frame = 0; frame < 3; ++frame) world->Render();
    EXPECT_FALSE(far->GetCulled(camera));

    // Without occlusion culling the walk makes no query of its own.
    camera->occlusionculling = false;
    world->Render();
    EXPECT_FALSE(far->GetCulled(camera));
    wall->Release();
    far->Release();
}
