#include <gtest/gtest.h>

#include <GL/glew.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/opengl/openglcamera.h"
#include "entities/camera.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "core/time.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/graphicsdriver.h"
#include "graphics/occlusionquery.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    constexpr int W = 128;
    constexpr int H = 128;

    const Vec4 Blue(0, 0, 1, 1);
    const Vec4 Red(1, 0, 0, 1);
    const Vec4 Green(0, 1, 0, 1);

    // A query whose state the test chooses and whose begins it counts.
    class ScriptedQuery : public OcclusionQuery
    {
    public:
        explicit ScriptedQuery(int querystate, Context* owner) : state(querystate) { context = owner; }
        void Reset() override {}
        void Begin() override { ++begins; }
        void End() override { ++ends; }
        int GetResult() override { return 1; }
        int GetState() override { return state; }

        int state;
        int begins = 0;
        int ends = 0;
    };

    // A world, a 128 x 128 buffer with depth, made current, and an OpenGL
    // camera named as the rendering camera, as a frame has them.
    class CameraPasses : public GLWorldTest
    {
    protected:
        void SetUp() override
        {
            GLWorldTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            buffer = Buffer::Create(W, H, 1, 1, 0);
            ASSERT_NE(buffer, nullptr);
            buffer->Enable();
            camera = dynamic_cast<OpenGLCamera*>(Camera::Create());
            ASSERT_NE(camera, nullptr);
            RenderCamera::SetCurrent(camera);
            camera->gridcolors[0] = Blue;
            camera->gridcolors[1] = Red;
            camera->gridcolors[2] = Green;
            ClearTarget();
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            // Leave the state a frame leaves for 2D drawing.
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glFrontFace(GL_CW);
            gl->SetShader(nullptr);
            RenderCamera::SetCurrent(nullptr);
            if (camera != nullptr) camera->Release();
            Buffer::SetCurrent(nullptr);
            if (buffer != nullptr) buffer->Release();
            gl->SetColor(1.0f, 1.0f, 1.0f, 1.0f, 0);
            GLWorldTest::TearDown();
        }

        void ClearTarget()
        {
            buffer->Enable();
            gl->SetColor(0.0f, 0.0f, 0.0f, 1.0f, 0);
            buffer->Clear(Buffer::Color | Buffer::Depth);
        }

        // Pixel (x, y), top-left origin, as four bytes.
        std::vector<unsigned char> Snapshot()
        {
            std::vector<unsigned char> pixels(size_t(W) * H * 4);
            // Texture uploads may leave another framebuffer bound for reading.
            GLint drawn = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawn));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        }

        bool Is(const std::vector<unsigned char>& pixels, int x, int y, const Vec4& color)
        {
            const int row = buffer->GetVerticalFlip() ? H - 1 - y : y;
            const unsigned char* p = &pixels[(size_t(row) * W + size_t(x)) * 4];
            const float want[3] = {color.x, color.y, color.z};
            for (int i = 0; i < 3; ++i)
                if (std::abs(int(p[i]) - int(want[i] * 255.0f)) > 40) return false;
            return true;
        }

        int Count(const std::vector<unsigned char>& pixels, const Vec4& color, int x0 = 0, int y0 = 0, int x1 = W,
                  int y1 = H)
        {
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) count += Is(pixels, x, y, color) ? 1 : 0;
            return count;
        }

        Buffer* buffer = nullptr;
        OpenGLCamera* camera = nullptr;
    };
}

// Zoom 4 makes cells of 4 pixels, too dense to show: the major mesh is tiled
// and its lines (every 10 units) land 40 pixels apart. At zoom 0.5 even the
// major cells are 5 pixels, so no tile is drawn, but the world border (kept
// inside the world box) and the axes are.
TEST_F(CameraPasses, OrthographicGridPicksItsMeshByPixelSize)
{
    world->SetSize(100.0f);
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetPosition(0, 0, -10);
    camera->SetGridMode(true);

    camera->SetZoom(4.0f);
    camera->SetupProjection(buffer);
    camera->DrawEditorGrid();
    std::vector<unsigned char> pixels = Snapshot();
    EXPECT_EQ(Count(pixels, Green), 0);
    // The major line 10 units right of the blue vertical axis.
    EXPECT_GT(Count(pixels, Red, 102, 0, 107, H), H / 2);
    EXPECT_GT(Count(pixels, Blue, 62, 0, 67, H), H / 2);
    EXPECT_EQ(Count(pixels, Red, 70, 70, 98, 98), 0);

    ClearTarget();
    camera->SetZoom(0.5f);
    camera->SetupProjection(buffer);
    camera->DrawEditorGrid();
    pixels = Snapshot();
    EXPECT_EQ(Count(pixels, Green), 0);
    // Border at x = 50 units: 25 pixels right of the centre, only between
    // y = -50 and 50.
    EXPECT_GT(Count(pixels, Red, 87, 50, 92, 78), 20);
    EXPECT_EQ(Count(pixels, Red, 87, 0, 92, 30), 0);
    EXPECT_EQ(Count(pixels, Red, 66, 44, 86, 60), 0);
    EXPECT_GT(Count(pixels, Blue, 62, 0, 67, H), H / 4);
    EXPECT_EQ(camera->GetLightingMode(), 1);
}

// Seen from height h the grid reaches m = max(2h, 10): a low camera sees the
// fine mesh, one at 100 the major tiles, one at 1000 no grid at all.
TEST_F(CameraPasses, PerspectiveGridFollowsTheCameraHeight)
{
    struct Case
    {
        float height;
        bool minor;
        bool major;
    };
    const std::vector<Case> cases = {{2.0f, true, true}, {100.0f, false, true}, {1000.0f, false, false}};
    camera->SetRange(0.1f, 5000.0f);
    camera->SetRotation(90, 0, 0);
    camera->SetGridMode(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("height " + std::to_string(c.height));
        ClearTarget();
        camera->SetPosition(0, c.height, 0);
        camera->SetupProjection(buffer);
        camera->DrawEditorGrid();
        const std::vector<unsigned char> pixels = Snapshot();
        EXPECT_EQ(Count(pixels, Green) > 0, c.minor);
        EXPECT_EQ(Count(pixels, Red) > 0, c.major);
    }
}

TEST_F(CameraPasses, ChangingTheLineCountRebuildsTheGrid)
{
    camera->SetGridMode(true);
    camera->SetupProjection(buffer);
    camera->DrawEditorGrid();
    ASSERT_NE(camera->gridmeshes[0], nullptr);
    EXPECT_EQ(camera->gridmeshes[0]->CountVertices(), 40);
    camera->SetGrid(2.0f, 10);
    EXPECT_NE(camera->gridmeshes[0], nullptr);
    camera->SetGrid(2.0f, 4);
    EXPECT_EQ(camera->gridmeshes[0], nullptr);
    EXPECT_EQ(camera->gridmeshes[1], nullptr);
    camera->DrawEditorGrid();
    ASSERT_NE(camera->gridmeshes[1], nullptr);
    EXPECT_EQ(camera->gridmeshes[1]->CountVertices(), 16);
}

// Box queries draw the query's bounds, light queries the light's own mesh; a
// query whose last answer is still pending is not issued again, yet every
// query counts as issued and both lists are emptied.
TEST_F(CameraPasses, OcclusionQueriesIssueAllButPendingOnes)
{
    Context* here = Context::GetCurrent();
    ScriptedQuery fresh(OcclusionQuery::NeverRun, here);
    ScriptedQuery pending(OcclusionQuery::Pending, here);
    ScriptedQuery answered(OcclusionQuery::Available, here);
    ScriptedQuery light(OcclusionQuery::Available, here);
    ScriptedQuery meshless(OcclusionQuery::Available, here);
    for (ScriptedQuery* q : {&fresh, &pending, &answered}) q->bounds = AABB(-1, -1, 4, 1, 1, 6);
    Pivot* lamp = Pivot::Create();
    Pivot* bare = Pivot::Create();
    lamp->helpersurface = Surface::Plane(1, 1);
    light.entity = lamp;
    meshless.entity = bare;
    camera->pendingqueries[Camera::EntityQueries] = {&fresh, &pending, &answered};
    camera->pendingqueries[Camera::LightQueries] = {&light, &meshless};

    camera->SetupProjection(buffer);
    camera->DrawOcclusionQueries();

    EXPECT_TRUE(camera->pendingqueries[0].empty());
    EXPECT_TRUE(camera->pendingqueries[1].empty());
    EXPECT_EQ(camera->stats[2], 5);
    EXPECT_EQ(std::vector<int>({fresh.begins, pending.begins, answered.begins, light.begins, meshless.begins}),
              std::vector<int>({1, 0, 1, 1, 0}));
    EXPECT_EQ(fresh.ends, 1);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);

    lamp->helpersurface->Release();
    lamp->helpersurface = nullptr;
    lamp->Release();
    bare->Release();
}

// The box really is drawn: one in front of the camera passes samples, one
// behind it none.
TEST_F(CameraPasses, OcclusionBoxesReachTheDevice)
{
    OcclusionQuery* front = gl->CreateOcclusionQuery();
    OcclusionQuery* behind = gl->CreateOcclusionQuery();
    ASSERT_NE(front, nullptr);
    ASSERT_NE(behind, nullptr);
    front->bounds = AABB(-1, -1, 4, 1, 1, 6);
    behind->bounds = AABB(-1, -1, -6, 1, 1, -4);
    camera->pendingqueries[Camera::EntityQueries] = {front, behind};
    camera->SetupProjection(buffer);
    camera->DrawOcclusionQueries();
    glFinish();
    for (int i = 0; i < 1000 && (front->GetState() != OcclusionQuery::Available ||
                                 behind->GetState() != OcclusionQuery::Available); ++i)
        usleep(1000);
    EXPECT_GT(front->GetResult(), 0);
    EXPECT_EQ(behind->GetResult(), 0);
    front->Release();
    behind->Release();
}

TEST_F(CameraPasses, OcclusionQueryOfAnotherContextIsFatal)
{
    int elsewhere = 0;
    ScriptedQuery stray(OcclusionQuery::NeverRun, reinterpret_cast<Context*>(&elsewhere));
    camera->pendingqueries[Camera::EntityQueries] = {&stray};
    EXPECT_DEATH(camera->DrawOcclusionQueries(), "Assert failed\\.");
    camera->pendingqueries[Camera::EntityQueries].clear();
}

// Crosses in editor colour 0 (unselected) or red (selected), points likewise;
// every list is emptied.
TEST_F(CameraPasses, DebugPrimitivesDrawAndEmptyTheMarkerLists)
{
    buffer->Enable();   // the 2D projection
    camera->editorprimitives[0] = {{Vec3(20, 20, 0)}};
    camera->editorprimitives[1] = {{Vec3(60, 60, 0)}};
    camera->editorpoints[0] = {Vec2(40, 100)};
    camera->editorpoints[1] = {Vec2(100, 40)};
    camera->DrawDebugPrimitives();
    const std::vector<unsigned char> pixels = Snapshot();
    EXPECT_GT(Count(pixels, Blue, 17, 17, 24, 24), 5);
    EXPECT_GT(Count(pixels, Red, 57, 57, 64, 64), 5);
    EXPECT_GT(Count(pixels, Blue, 37, 97, 44, 104), 2);
    EXPECT_GT(Count(pixels, Red, 97, 37, 104, 44), 2);
    // Nothing stray: two 5-pixel diagonals per cross, 3 x 3 per point.
    EXPECT_LE(Count(pixels, Blue) + Count(pixels, Red), 2 * 12 + 2 * 9);
    for (int o = 0; o < 2; ++o)
    {
        EXPECT_TRUE(camera->editorprimitives[o].empty());
        EXPECT_TRUE(camera->editorpoints[o].empty());
    }
}

TEST_F(CameraPasses, DebugPrimitivesEmptyTheListsWithoutTheirShader)
{
    Shader* kept = gl->builtinshaders[GraphicsDriver::PrimitiveShader];
    gl->builtinshaders[GraphicsDriver::PrimitiveShader] = nullptr;
    ASSERT_EQ(chdir("/"), 0);   // the shader file cannot be found from here
    camera->editorprimitives[0] = {{Vec3(20, 20, 0)}};
    camera->editorprimitives[1] = {{Vec3(60, 60, 0)}};
    camera->editorpoints[0] = {Vec2(40, 100)};
    camera->editorpoints[1] = {Vec2(100, 40)};
    camera->DrawDebugPrimitives();
    EXPECT_EQ(gl->builtinshaders[GraphicsDriver::PrimitiveShader], nullptr);
    gl->builtinshaders[GraphicsDriver::PrimitiveShader] = kept;
    for (int o = 0; o < 2; ++o)
    {
        EXPECT_TRUE(camera->editorprimitives[o].empty());
        EXPECT_TRUE(camera->editorpoints[o].empty());
    }
    const std::vector<unsigned char> pixels = Snapshot();
    EXPECT_EQ(Count(pixels, Blue) + Count(pixels, Red), 0);
}

// A debug box waits in the box mesh's batch for the camera's batch drawing.
TEST_F(CameraPasses, DebugBoxesAreQueuedNotDrawn)
{
    camera->DrawAABB(AABB(0, 0, 0, 2, 4, 6), true);
    camera->DrawAABB(AABB(0, 0, 0, 1, 1, 1), false);
    Batch* wire = camera->boxsurfaces[1]->batches[0];
    Batch* solid = camera->boxsurfaces[0]->batches[0];
    EXPECT_EQ(wire->count, 1);
    EXPECT_EQ(solid->count, 1);
    EXPECT_EQ(camera->batches.size(), 2u);
    const std::vector<unsigned char> pixels = Snapshot();
    EXPECT_EQ(Count(pixels, Vec4(0, 0, 0, 1)), W * H);
    // A light or probe draws its boxes through the shadow batch.
    camera->shadowcamera = true;
    camera->DrawAABB(AABB(0, 0, 0, 1, 1, 1), true);
    camera->shadowcamera = false;
    EXPECT_EQ(camera->boxsurfaces[1]->batches[1]->count, 1);
    EXPECT_EQ(wire->count, 1);
    for (Batch* batch : camera->batches) batch->Reset();
    camera->batches.clear();
}

TEST_F(CameraPasses, SecondPassWithoutDecalsLeavesTheGBufferAsSource)
{
    camera->UpdateBuffers(W, H);
    ASSERT_NE(camera->gbuffer, nullptr);
    Pivot* notadecal = Pivot::Create();
    camera->visibledecals = {notadecal};
    // The first VR eye leaves the list for the second.
    camera->vreye = 1;
    EXPECT_FALSE(camera->DrawSecondPass());
    EXPECT_EQ(camera->visibledecals.size(), 1u);
    camera->vreye = 0;
    EXPECT_FALSE(camera->DrawSecondPass());
    EXPECT_TRUE(camera->visibledecals.empty());
    EXPECT_EQ(camera->secondpassbuffer, nullptr);
    notadecal->Release();
}

// The sky fills what the scene left at the cleared depth and nothing nearer.
TEST_F(CameraPasses, SkyboxFillsOnlyTheBackground)
{
    ASSERT_NE(camera->skyboxsurface, nullptr);
    Texture* sky = Texture::CubeMap(4, 4, Texture::RGBA);
    ASSERT_NE(sky, nullptr);
    std::vector<unsigned char> face(4 * 4 * 4);
    for (size_t i = 0; i < face.size(); i += 4)
    {
        face[i] = 0;
        face[i + 1] = 255;
        face[i + 2] = 0;
        face[i + 3] = 255;
    }
    for (int f = 0; f < 6; ++f) sky->SetPixels(face.data(), 0, 0, f);
    world->SetSkybox(sky);
    sky->Release();

    // The "scene": the left half of the depth buffer is near.
    buffer->Enable();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, W / 2, H);
    glDepthMask(GL_TRUE);
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    camera->SetupProjection(buffer);
    camera->DrawSkybox();
    const std::vector<unsigned char> pixels = Snapshot();
    int left = 0;
    int right = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const bool sky = Is(pixels, x, y, Green);
            ((x < W / 2) ? left : right) += sky ? 1 : 0;
        }
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, W / 2 * H);
}

namespace
{
    struct HandClock : Time::Clock
    {
        int now = 0;
        int Millisecs() override { return now; }
        void Delay(int) override {}
    };
}

// Six normal-map frames a second over 64: at 10.5 s frame 63 blends into
// frame 0, at 10.75 s frame 0 into frame 1. A camera exactly at the water
// height is under water.
TEST_F(CameraPasses, WaterPlaneAnimatesItsNormalMapsAndPicksItsSide)
{
    Material* above = Material::Create();
    Material* below = Material::Create();
    world->watermaterial = above;
    world->underwatermaterial = below;
    world->waterheight = 2.0f;
    for (int i : {0, 1, 63}) world->waternormaltextures[i] = Texture::Create(2, 2, Texture::RGBA);
    Texture* frame0 = dynamic_cast<Texture*>(world->waternormaltextures[0]);
    Texture* frame1 = dynamic_cast<Texture*>(world->waternormaltextures[1]);
    Texture* frame63 = dynamic_cast<Texture*>(world->waternormaltextures[63]);
    world->waterquality = 0;

    HandClock clock;
    Time::SetClock(&clock);
    Time::Reset();
    Time::Initialize();
    struct Case
    {
        int millisecs;
        float height;
        Material* water;
        Texture* current;
        Texture* next;
    };
    const std::vector<Case> cases = {{10500, 3.0f, above, frame63, frame0}, {10750, 2.0f, below, frame0, frame1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.millisecs);
        clock.now = c.millisecs;
        Time::Update();
        camera->SetPosition(0, c.height, 0);
        camera->SetupProjection(buffer);
        camera->SetBackgroundUniforms(nullptr);
        EXPECT_EQ(camera->backgroundplane->GetMaterial(), c.water);
        EXPECT_EQ(c.water->GetTexture(1), c.current);
        EXPECT_EQ(c.water->GetTexture(2), c.next);
    }
    Time::Reset();
    Time::SetClock(nullptr);
}
