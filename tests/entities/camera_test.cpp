/*
 * Exercises the camera through a live OpenGL driver: projection and its inverse, frustum and range
 * culling, render targets and buffers, the world's render order, the sorted queue and the saved
 * settings. The fixture makes a world, an 800 x 600 buffer and a camera at the origin, and many
 * expected numbers follow from that size. BoxAt supplies entities of known bounds for the culling
 * tests. Those tests pass it to CullsEntity, and the later ones call the world's render or the
 * driver's set-up and read the state left behind. Without a display the tests are skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/time.h"
#include "drivers/opengl/openglcamera.h"
#include "entities/camera.h"
#include "scene/face.h"
#include "entities/directionallight.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/transform.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    // Compares axis by axis with an absolute tolerance, so a vector may be off by the tolerance on
    // all three axes at once and still pass.
    void ExpectVec3Near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-3f)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    // A world, an 800x600 buffer made current and a camera of the OpenGL
    // driver at the origin looking along +z.
    class CameraTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The skip returns before anything is made, so the three pointers stay null. TearDown
            // runs all the same and tests each of them.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            world = World::Create();
            buffer = Buffer::Create(800, 600, 1, 1, 0);
            ASSERT_NE(buffer, nullptr);
            Buffer::SetCurrent(buffer);
            camera = Camera::Create();
            ASSERT_NE(camera, nullptr);
        }

        // Undoes SetUp in reverse. The buffer stops being current before it is released, and the
        // world goes last because the camera is listed in it.
        void TearDown() override
        {
            if (camera != nullptr) camera->Release();
            if (TestGLDriver() != nullptr) Buffer::SetCurrent(nullptr);
            if (buffer != nullptr) buffer->Release();
            if (world != nullptr) world->Release();
        }

        // A pivot whose bounds are a cube of the given half size about center.
        Pivot* BoxAt(const Vec3& center, float half)
        {
            // A pivot has no geometry, so its bounds come from the pick radius. The position is
            // set before the update, which works out the global bounds from it: a half size of 1
            // at (0, 0, 10) covers 9 to 11 in z. The caller releases the pivot.
            Pivot* pivot = Pivot::Create();
            pivot->SetPickMode(Entity::SpherePick);
            pivot->SetPickRadius(half);
            pivot->SetPosition(center);
            pivot->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
            return pivot;
        }

        World* world = nullptr;
        Buffer* buffer = nullptr;
        Camera* camera = nullptr;
    };
}

TEST_F(CameraTest, NewCameraHasTheDefaultSettings)
{
    EXPECT_EQ(camera->GetClassName(), "Camera");
    EXPECT_EQ(camera->GetClass(), Object::CameraClass);
    EXPECT_FLOAT_EQ(camera->GetRange().x, 0.1f);
    EXPECT_FLOAT_EQ(camera->GetRange().y, 1000.0f);
    EXPECT_FLOAT_EQ(camera->GetZoom(), 1.0f);
    // At zoom 1 the view reaches as far up as it is deep, which is 45 degrees to each side of the
    // axis.
    EXPECT_NEAR(camera->GetFOV(), 90.0f, 1e-4f);
    EXPECT_EQ(camera->GetProjectionMode(), Camera::Perspective);
    const Vec4 clear = camera->GetClearColor();
    EXPECT_EQ(std::vector<float>({clear.x, clear.y, clear.z, clear.w}), std::vector<float>({0, 0, 0, 0}));
    EXPECT_EQ(camera->GetClearMode(), 3);
    EXPECT_EQ(camera->GetRenderMode(), 3);
    EXPECT_EQ(camera->GetDrawMode(), 4);
    EXPECT_EQ(camera->GetLightingMode(), 1);
    EXPECT_EQ(camera->GetTextureMode(), 1);
    EXPECT_EQ(camera->GetColorMode(), 1);
    // The default depends on the device: 2 where the driver reports vendor 1, otherwise 1.
    EXPECT_EQ(camera->GetMultisampleMode(), TestGLDriver()->DetectVendor() == 1 ? 2 : 1);
    EXPECT_FALSE(camera->GetHDRMode());
    EXPECT_FALSE(camera->GetMotionBlurMode());
    EXPECT_EQ(camera->GetShadowMode(), Entity::StaticShadow | Entity::DynamicShadow);
    EXPECT_EQ(camera->GetCollisionType(), 0);
    EXPECT_TRUE(camera->GetOcclusionCullingMode());
    EXPECT_EQ(camera->CountPostEffects(), 0);
    EXPECT_EQ(camera->GetRenderTarget(), nullptr);
}

TEST_F(CameraTest, BoxSurfacesAreTheUnitCubeAndItsEdges)
{
    Surface* solid = camera->boxsurfaces[0];
    Surface* wire = camera->boxsurfaces[1];
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(wire, nullptr);
    // Six faces of four corners each. The corners are not shared between faces, since a face needs
    // its own normal and texture coordinates.
    ASSERT_EQ(solid->CountVertices(), 24);
    EXPECT_EQ(solid->CountTriangles(), 12);
    // Every face runs from its first corner: (0,0), (0,1), (1,1), (1,0).
    const Vec2 corners[4] = {Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
    for (int i = 0; i < 24; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(solid->GetVertexTexCoords(i, 0).x, corners[i % 4].x);
        EXPECT_EQ(solid->GetVertexTexCoords(i, 0).y, corners[i % 4].y);
        EXPECT_EQ(std::fabs(solid->GetVertexPosition(i).x), 0.5f);
    }
    // The first face looks down -z; the second face's triangles wind back.
    ExpectVec3Near(solid->GetVertexPosition(1), Vec3(-0.5f, 0.5f, -0.5f));
    ExpectVec3Near(solid->GetVertexNormal(0), Vec3(0, 0, -1));
    // There are two triangles to a face, so triangle 2 is the first of the second face, which owns
    // vertices 4 to 7. Running from 6 to 4 shows that its order is reversed.
    EXPECT_EQ(solid->GetTriangleVertex(2, 0), 6);
    EXPECT_EQ(solid->GetTriangleVertex(2, 2), 4);
    EXPECT_EQ(wire->drawmode, Surface::Lines);
    EXPECT_EQ(wire->CountVertices(), 8);
    // Line indices come in pairs: 12 edges of the cube make 24.
    EXPECT_EQ(wire->CountIndices(), 24);
}

TEST_F(CameraTest, WorldListsItsCamerasWhileTheyLive)
{
    Camera* second = Camera::Create();
    ASSERT_EQ(world->cameras.size(), 2u);
    EXPECT_EQ(world->cameras.front(), camera);
    EXPECT_EQ(world->cameras.back(), second);
    second->Release();
    ASSERT_EQ(world->cameras.size(), 1u);
    EXPECT_EQ(world->cameras.front(), camera);
}

TEST_F(CameraTest, CreateWithParentKeepsTheCameraAtTheOrigin)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(5, 6, 7);
    parent->SetRotation(0, 90, 0);
    Camera* child = Camera::Create(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParent(), parent);
    // The position is asked for in world space. The parent stands at (5, 6, 7) and is turned, so a
    // camera that took the origin as a local position would appear there instead.
    ExpectVec3Near(child->GetPosition(true), Vec3(0, 0, 0));
    parent->Release();
}

TEST_F(CameraTest, ZoomAndFieldOfViewFollowEachOther)
{
    camera->SetZoom(2.0f);
    // The angle is 2 * atan(1 / zoom), so zoom 2 gives 2 * atan(0.5) = 53.13 degrees, and
    // perspectivescale is the 0.5. Going back, 60 degrees gives 1 / tan(30) = 1.732.
    EXPECT_NEAR(camera->GetFOV(), 53.1301f, 1e-3f);
    EXPECT_NEAR(camera->perspectivescale, 0.5f, 1e-6f);
    camera->SetFOV(90.0f);
    EXPECT_NEAR(camera->GetZoom(), 1.0f, 1e-6f);
    camera->SetFOV(60.0f);
    EXPECT_NEAR(camera->GetZoom(), 1.7320508f, 1e-5f);
    EXPECT_NEAR(camera->GetFOV(), 60.0f, 1e-3f);
}

TEST_F(CameraTest, MultisampleModeIsClampedOrDropped)
{
    const int maximum = TestGLDriver()->GetMaxSamples();
    // A count of 3 is not accepted and turns multisampling off, while 32 is accepted but cut to
    // what the device can do. On a device with a maximum of 8 it would become 8.
    camera->SetMultisampleMode(3);
    EXPECT_EQ(camera->GetMultisampleMode(), 0);
    camera->SetMultisampleMode(32);
    EXPECT_EQ(camera->GetMultisampleMode(), std::min(maximum, 32));
    camera->SetMultisampleMode(1);
    EXPECT_EQ(camera->GetMultisampleMode(), std::min(maximum, 1));
}

TEST_F(CameraTest, ProjectsAndUnprojectsAt800By600)
{
    struct Case
    {
        const char* name;
        int mode;
        float zoom;
        Vec3 world;
        Vec3 screen;
    };
    // In perspective a point lands at 400 + 300 * zoom * x / z and 300 - 300 * zoom * y / z, since
    // half the height sets the scale for both axes. For (-2, 1, 4) that is 400 - 150 = 250 and 300
    // - 75 = 225. In orthographic mode the offset is simply x or y times the zoom: 400 + 10 * 2 =
    // 420. The third value stays the depth, which is what lets UnProject find the point again.
    const std::vector<Case> cases = {
        {"perspective, on the axis", Camera::Perspective, 1.0f, Vec3(0, 0, 10), Vec3(400, 300, 10)},
        {"perspective, one right at depth one", Camera::Perspective, 1.0f, Vec3(1, 0, 1), Vec3(700, 300, 1)},
        {"perspective, up and left", Camera::Perspective, 1.0f, Vec3(-2, 1, 4), Vec3(250, 225, 4)},
        {"perspective, zoom 2", Camera::Perspective, 2.0f, Vec3(1, 0, 2), Vec3(700, 300, 2)},
        {"orthographic, zoom 2", Camera::Orthographic, 2.0f, Vec3(10, 5, 3), Vec3(420, 290, 3)},
        {"orthographic, zoom 1", Camera::Orthographic, 1.0f, Vec3(-100, -50, 7), Vec3(300, 350, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        camera->SetProjectionMode(c.mode);
        camera->SetZoom(c.zoom);
        ExpectVec3Near(camera->Project(c.world), c.screen);
        ExpectVec3Near(camera->UnProject(c.screen), c.world);
    }
}

TEST_F(CameraTest, UnprojectInvertsProjectForAMovedCamera)
{
    // Moved and turned on all three axes, so an error in undoing either the position or the
    // rotation shows up. The wider tolerance below leaves room for float rounding.
    camera->SetPosition(3, -2, 5);
    camera->SetRotation(20, 35, 10);
    const std::vector<Vec3> points = {Vec3(3, -2, 15), Vec3(10, 4, 20), Vec3(-6, 1, 30)};
    for (int mode : {Camera::Perspective, Camera::Orthographic})
    {
        camera->SetProjectionMode(mode);
        for (const Vec3& p : points)
        {
            SCOPED_TRACE(std::to_string(mode) + ": " + p.ToString());
            const Vec3 screen = camera->Project(p);
            ExpectVec3Near(camera->UnProject(screen), p, 2e-3f);
        }
    }
}

TEST_F(CameraTest, OtherProjectionModesGiveCameraSpace)
{
    camera->SetPosition(0, 0, -5);
    camera->SetProjectionMode(3);
    // The point is moved into the camera's space and not scaled to the screen: a depth of 3 seen
    // from z = -5 is 8.
    ExpectVec3Near(camera->Project(Vec3(1, 2, 3)), Vec3(1, 2, 8));
}

TEST_F(CameraTest, ProjectionModeZeroCannotProject)
{
    camera->SetProjectionMode(0);
    // Mode 0 ends the process with this message. EXPECT_DEATH runs the call in a child process, so
    // the test itself goes on; its text is a regular expression, hence the escaped dot.
    EXPECT_DEATH(camera->Project(Vec3(0, 0, 10)), "Invalid projection mode\\.");
    EXPECT_DEATH(camera->UnProject(Vec3(0, 0, 10)), "Invalid projection mode\\.");
}

TEST_F(CameraTest, FrustumCullsBoxesOutsideTheView)
{
    // Set by hand, because the expected widths rest on it: at depth 10 the half height is 10 and
    // the half width 10 * 4 / 3 = 13.33.
    camera->aspect = 800.0f / 600.0f;
    camera->SetRange(0.1f, 100.0f);
    // At depth 10 the view reaches 13.33 to each side and 10 up and down.
    struct Case
    {
        const char* name;
        Vec3 center;
        float half;
        bool culled;
    };
    // A box is culled only when it lies wholly outside. Centred on x = -14 it reaches -13 and
    // crosses the left plane. Centred on -16 it reaches -15, past the 14.67 that the view spans at
    // the box's far side, depth 11. At the far plane, 100.5 less a half size of 1 is 99.5, still
    // within 100.
    const std::vector<Case> cases = {
        {"inside", Vec3(0, 0, 10), 1.0f, false},
        {"behind the camera", Vec3(0, 0, -10), 1.0f, true},
        {"far to the left", Vec3(-40, 0, 10), 1.0f, true},
        {"across the left plane", Vec3(-14, 0, 10), 1.0f, false},
        {"just past the left plane", Vec3(-16, 0, 10), 1.0f, true},
        {"above the top plane", Vec3(0, 13, 10), 1.0f, true},
        {"across the near plane", Vec3(0, 0, 0), 0.5f, false},
        {"beyond the far plane", Vec3(0, 0, 150), 1.0f, true},
        {"across the far plane", Vec3(0, 0, 100.5f), 1.0f, false},
        {"around the whole view", Vec3(0, 0, 0), 500.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pivot* box = BoxAt(c.center, c.half);
        // Takes the limit on viewing distance out of play, so that the frustum alone decides.
        box->SetViewRange(Entity::InfiniteViewRange);
        EXPECT_EQ(camera->CullsEntity(box), c.culled);
        box->Release();
    }
}

TEST_F(CameraTest, FrustumFollowsTheCamera)
{
    camera->SetRange(0.1f, 100.0f);
    Pivot* box = BoxAt(Vec3(0, 0, 10), 1.0f);
    box->SetViewRange(Entity::InfiniteViewRange);
    EXPECT_FALSE(camera->CullsEntity(box));
    // After the turn the camera looks along -z and the box is behind it; from z = 20 the same box
    // is 10 ahead again. The test never rebuilds the frustum itself, so CullsEntity must notice
    // both changes.
    camera->SetRotation(0, 180, 0);
    EXPECT_TRUE(camera->CullsEntity(box));
    camera->SetPosition(0, 0, 20);
    EXPECT_FALSE(camera->CullsEntity(box));
    box->Release();
}

TEST_F(CameraTest, ViewRangesLimitDistance)
{
    camera->SetRange(0.1f, 100.0f);
    struct Case
    {
        const char* name;
        int viewrange;
        float depth;
        bool culled;
    };
    // The world's view distances are 15, 30 and 100.
    const std::vector<Case> cases = {
        {"near range inside 15", Entity::NearViewRange, 12.0f, false},
        {"near range beyond 15", Entity::NearViewRange, 20.0f, true},
        {"medium range beyond 30", Entity::MediumViewRange, 40.0f, true},
        {"far range inside 100", Entity::FarViewRange, 80.0f, false},
        {"max range within far + radius", Entity::MaxViewRange, 100.5f, false},
        {"infinite range at the far plane", Entity::InfiniteViewRange, 100.5f, false},
    };
    // Every box here reaches into the frustum, the farthest from 99.5 on, so a culled one was
    // rejected for its view range and not for its place.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pivot* box = BoxAt(Vec3(0, 0, c.depth), 1.0f);
        box->SetViewRange(c.viewrange);
        EXPECT_EQ(camera->CullsEntity(box), c.culled);
        box->Release();
    }
}

TEST_F(CameraTest, LightAndProbeCamerasCullByShadowModeAndMass)
{
    camera->SetRange(0.1f, 100.0f);
    Pivot* plain = BoxAt(Vec3(0, 0, 10), 1.0f);
    plain->SetShadowMode(0);
    Pivot* dynamic = BoxAt(Vec3(0, 0, 10), 1.0f);
    dynamic->SetShadowMode(Entity::DynamicShadow);
    Pivot* heavy = BoxAt(Vec3(0, 0, 10), 1.0f);
    heavy->SetShadowMode(Entity::StaticShadow);
    heavy->mass = 1.0f;
    // An ordinary camera ignores the shadow mode: an entity that casts no shadow is still seen.
    EXPECT_FALSE(camera->CullsEntity(plain));

    // A camera for static things rejects an entity with a dynamic shadow, and also one with mass,
    // even though its shadow mode is static.
    camera->staticonly = true;
    EXPECT_TRUE(camera->CullsEntity(dynamic));
    EXPECT_TRUE(camera->CullsEntity(heavy));
    camera->staticonly = false;

    camera->shadowcamera = true;
    // In a shadow pass an entity must share a bit with the mask. The plain one has no bits and the
    // heavy one only the static bit, so the dynamic one alone remains.
    camera->shadowpassmask = Entity::DynamicShadow;
    EXPECT_TRUE(camera->CullsEntity(plain));
    EXPECT_FALSE(camera->CullsEntity(dynamic));
    EXPECT_TRUE(camera->CullsEntity(heavy));
    camera->shadowcamera = false;
    heavy->mass = 0.0f;
    plain->Release();
    dynamic->Release();
    heavy->Release();
}

TEST_F(CameraTest, MirroredCameraKeepsItsViewBehindEveryPlane)
{
    camera->SetRange(1.0f, 50.0f);
    // A negative scale on one axis turns the space inside out, which would flip the planes'
    // normals if the frustum were built in the usual order.
    camera->SetScale(1, -1, 1);
    camera->BuildFrustum();
    // The middle of the range, (1 + 50) / 2 = 25.5, taken from the camera's space to the world's;
    // null stands for the world. A point inside the view must be on the back side of every plane,
    // at a distance of 0 or less.
    const Vec3 middle = Transform::Point(Vec3(0, 0, 25.5f), camera, static_cast<Entity*>(nullptr));
    for (int face = 0; face < camera->frustum->CountFaces(); ++face)
        EXPECT_LE(camera->frustum->GetFace(face)->plane.DistanceToPoint(middle), 0.0f) << "face " << face;
    Pivot* box = BoxAt(Vec3(0, 0, 20), 1.0f);
    box->SetViewRange(Entity::InfiniteViewRange);
    EXPECT_FALSE(camera->CullsEntity(box));
    box->Release();
}

TEST_F(CameraTest, OctreeWalkOffersWhatTheCameraSees)
{
    camera->SetRange(0.1f, 100.0f);
    Pivot* seen = BoxAt(Vec3(0, 0, 10), 1.0f);
    Pivot* behind = BoxAt(Vec3(0, 0, -10), 1.0f);
    // A pivot has nothing to draw, so the count is raised by hand to make the walk offer it. It is
    // put back to 0 before the release.
    for (Pivot* pivot : {seen, behind}) pivot->renderablecount = 1;
    std::vector<Entity*> offered;
    struct Collect
    {
        static void Call(Entity*, Entity* entity, Object* extra)
        {
            // The extra argument is passed through untouched, so the address of the vector travels
            // as an Object pointer. It is not an Object and must be cast back before use.
            reinterpret_cast<std::vector<Entity*>*>(extra)->push_back(entity);
        }
    };
    world->ForEachVisibleEntityDo(camera, Collect::Call, reinterpret_cast<Object*>(&offered));
    EXPECT_EQ(offered, std::vector<Entity*>({seen}));
    // Shows that the pivot behind the camera was really tested and rejected, not just passed by.
    EXPECT_GT(camera->cullcount, 0);
    for (Pivot* pivot : {seen, behind})
    {
        pivot->renderablecount = 0;
        pivot->Release();
    }
}

TEST_F(CameraTest, CopyKeepsRangeAndViewButResetsZoomAndEffects)
{
    camera->SetRange(2.0f, 300.0f);
    camera->SetFOV(60.0f);
    camera->SetClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    camera->SetDrawMode(2);
    Camera* copy = static_cast<Camera*>(camera->Copy(false, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->GetRange().y, 300.0f);
    // The copy sees what the original sees, yet its zoom starts over.
    ExpectVec3Near(copy->Project(Vec3(1.0f, 0.5f, 10.0f)), camera->Project(Vec3(1.0f, 0.5f, 10.0f)));
    EXPECT_FLOAT_EQ(copy->GetZoom(), 1.0f);
    EXPECT_NEAR(copy->GetFOV(), 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(copy->GetClearColor().w, 0.4f);
    EXPECT_EQ(copy->GetDrawMode(), 4);
    EXPECT_EQ(copy->CountPostEffects(), 0);
    copy->Release();
}

TEST_F(CameraTest, RenderTargetIsKeptOnceAndDroppedWithItsBuffer)
{
    Texture* texture = Texture::Create(128, 128, Texture::RGBA);
    ASSERT_NE(texture, nullptr);
    const int references = texture->GetRefCount();
    EXPECT_TRUE(camera->SetRenderTarget(texture, 0));
    Buffer* holder = camera->rendertargetbuffer;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(texture->GetRefCount(), references + 2);   // the camera and its buffer
    // Setting the same texture again must change nothing: the holder stays the same object and no
    // further reference is taken. A null target then drops the holder and both references, back to
    // the count at the start.
    EXPECT_TRUE(camera->SetRenderTarget(texture, 0));
    EXPECT_EQ(camera->rendertargetbuffer, holder);
    EXPECT_EQ(texture->GetRefCount(), references + 2);
    // Making the target's buffer must not leave it current, or later drawing would go to the
    // texture.
    EXPECT_EQ(Buffer::GetCurrent(), buffer);
    EXPECT_TRUE(camera->SetRenderTarget(nullptr, 0));
    EXPECT_EQ(camera->GetRenderTarget(), nullptr);
    EXPECT_EQ(camera->rendertargetbuffer, nullptr);
    EXPECT_EQ(texture->GetRefCount(), references);
    texture->Release();
}

TEST_F(CameraTest, UpdateBuffersMakesTheViewBuffersOnce)
{
    camera->UpdateBuffers(800, 600);
    ASSERT_NE(camera->gbuffer, nullptr);
    EXPECT_EQ(camera->gbuffer->CountColorTextures(), 3);
    // Remembered so that the second call can be checked by address: at an unchanged size the
    // buffers are kept and not made again.
    Buffer* first[3] = {camera->gbuffer, camera->posteffectbuffers[0], camera->posteffectbuffers[1]};
    for (Buffer* b : first)
    {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), 800);
        EXPECT_EQ(b->GetHeight(), 600);
    }
    camera->UpdateBuffers(800, 600);
    EXPECT_EQ(camera->gbuffer, first[0]);
    EXPECT_EQ(camera->posteffectbuffers[0], first[1]);

    camera->ReleaseBuffers();
    camera->SetMotionBlurMode(true);
    camera->UpdateBuffers(640, 480);
    ASSERT_NE(camera->gbuffer, nullptr);
    // Motion blur needs a fourth colour texture besides the three of the plain view.
    EXPECT_EQ(camera->gbuffer->CountColorTextures(), 4);
    EXPECT_EQ(camera->posteffectbuffers[1]->GetWidth(), 640);

    camera->SetLightingMode(0);
    // Without lighting there is no use for the geometry buffer, so the update drops the one it had
    // and keeps the two for post effects.
    camera->UpdateBuffers(640, 480);
    EXPECT_EQ(camera->gbuffer, nullptr);
    EXPECT_NE(camera->posteffectbuffers[0], nullptr);
    EXPECT_NE(camera->posteffectbuffers[1], nullptr);

    // Changing the HDR mode drops the post effect buffers at once, without waiting for an update.
    camera->SetHDRMode(true);
    EXPECT_EQ(camera->posteffectbuffers[0], nullptr);
    EXPECT_EQ(camera->posteffectbuffers[1], nullptr);
    camera->Hide();
    EXPECT_EQ(camera->gbuffer, nullptr);
}

TEST_F(CameraTest, PostEffectsNeedAKnownKind)
{
    // A file of another kind and a shader that is not there both give -1 and add nothing. With the
    // list empty, -1 and 0 are both out of range, and removing them must do no harm.
    EXPECT_EQ(camera->AddPostEffect("Effects/bloom.png"), -1);
    EXPECT_EQ(camera->AddPostEffect("Effects/missing.shader"), -1);
    camera->RemovePostEffect(-1);
    camera->RemovePostEffect(0);
    EXPECT_EQ(camera->CountPostEffects(), 0);
}

TEST_F(CameraTest, SkyboxBelongsToTheWorld)
{
    Camera* other = Camera::Create();
    Texture* sky = Texture::Create(4, 4, Texture::RGBA);
    camera->SetSkybox(sky);
    // The texture set through one camera is seen through the other, since both read it from the
    // world. A path that cannot be loaded returns false and also clears the skybox, for both
    // cameras.
    EXPECT_EQ(other->GetSkybox(), sky);
    EXPECT_FALSE(other->SetSkybox("Skies/sky.dds"));
    EXPECT_EQ(camera->GetSkybox(), nullptr);
    sky->Release();
    other->Release();
}

namespace
{
    // A clock that stands still unless something waits on it. Delay adds to the time and does not
    // sleep, so the frame times are repeatable and the test takes no real time.
    struct ManualClock : Time::Clock
    {
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds; }
    };
}

TEST_F(CameraTest, RenderKeepsTheMotionOfTheView)
{
    ManualClock clock;
    Time::SetClock(&clock);
    Time::Resume();
    Time::Reset();
    Time::Step();
    Time::Step();
    camera->Render();   // the first render only records
    ExpectVec3Near(camera->velocity, Vec3(0, 0, 0));
    camera->SetPosition(1, 0, 0);
    camera->Render();   // the same millisecond: nothing changes
    ExpectVec3Near(camera->velocity, Vec3(0, 0, 0));
    // The camera has moved, but no time has passed since the last record, so the previous matrix
    // and the velocity are left as they were.
    ExpectVec3Near(camera->prevglobalmatrix.GetTranslation(), Vec3(0, 0, 0));

    // Time has to move on between two renders before the motion is taken up again.
    const int before = Time::GetCurrent();
    Time::Step();
    const double s = double(Time::GetCurrent() - before) / 0.016666668;
    camera->SetRotation(0, 10, 0);
    camera->Render();
    EXPECT_NEAR(camera->velocity.x, float(s), 1e-2f);
    EXPECT_GT(std::fabs(camera->angularvelocity.y), 0.0f);
    // The render stores the view it has just drawn as the previous one, ready for the next frame.
    ExpectVec3Near(camera->prevglobalmatrix.GetTranslation(), Vec3(1, 0, 0));

    Time::Reset();
    // The clock is a local of this test, so it is taken out before it goes out of scope.
    Time::SetClock(nullptr);
}

TEST_F(CameraTest, SortedObjectsDrawFarthestFirstInQueueOrder)
{
    // Static because the hook is a plain function pointer: the lambda may not capture, and the
    // unary plus turns it into that pointer. It outlives a run of the test, so it is cleared
    // first.
    static std::vector<Entity*> drawn;
    drawn.clear();
    auto record = [](Object* entity) { drawn.push_back(static_cast<Entity*>(entity)); };
    std::vector<Pivot*> pivots;
    for (int i = 0; i < 4; ++i)
    {
        pivots.push_back(Pivot::Create());
        pivots.back()->AddHook(Entity::DrawEachHook, +record);
    }
    const float distances[4] = {5.0f, 10.0f, 10.0f, 7.0f};
    for (int i = 0; i < 4; ++i) camera->sortedobjects.push_back(SortedObject{pivots[i], nullptr, distances[i]});
    camera->DrawSortedObjects();
    // The two at distance 10 come first and keep the order in which they were queued, then 7, then
    // 5. The sort must therefore be stable. Drawing also empties the queue.
    EXPECT_EQ(drawn, std::vector<Entity*>({pivots[1], pivots[2], pivots[3], pivots[0]}));
    EXPECT_TRUE(camera->sortedobjects.empty());
    for (Pivot* pivot : pivots) pivot->Release();
}

TEST_F(CameraTest, SettingsRecordFollowsTheEntityPart)
{
    camera->SetPosition(1, 2, 3);
    camera->SetFOV(60.0f);
    camera->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetDrawMode(2);
    camera->SetClearMode(1);
    camera->SetRange(0.5f, 250.0f);

    BankStream* entitypart = BankStream::Create(Bank::Create(0), true);
    // The entity part is written alone, by naming the base class, to learn its length. The
    // camera's own settings start that many bytes into the full record, so the test need not know
    // how the entity part is laid out.
    camera->Entity::Serialize(entitypart);
    const int skip = entitypart->GetSize();
    entitypart->Release();

    BankStream* stream = BankStream::Create(Bank::Create(0), true);
    camera->WriteSettings(stream);
    stream->Seek(skip);
    // The order of the reads is the format: field of view, four floats of colour, projection mode,
    // draw mode, clear mode, near and far range, then the number of children. The field of view is
    // written as 60 even though the camera is orthographic.
    EXPECT_NEAR(stream->ReadFloat(), 60.0f, 1e-3f);
    std::vector<float> colour;
    for (int i = 0; i < 4; ++i) colour.push_back(stream->ReadFloat());
    EXPECT_EQ(colour, std::vector<float>({0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(stream->ReadInt(), Camera::Orthographic);
    EXPECT_EQ(stream->ReadInt(), 2);
    EXPECT_EQ(stream->ReadInt(), 1);
    EXPECT_FLOAT_EQ(stream->ReadFloat(), 0.5f);
    EXPECT_FLOAT_EQ(stream->ReadFloat(), 250.0f);
    EXPECT_EQ(stream->ReadInt(), 0);   // no children
    EXPECT_TRUE(stream->IsEOF());
    stream->Release();
}


namespace
{
    std::vector<Camera*> rendered;
    // A hook is a plain function, so the cameras are gathered in a variable at namespace level. It
    // keeps its contents between renders, and the test clears it before each check.
    void RecordRender(Object* object) { rendered.push_back(dynamic_cast<Camera*>(object)); }
}

// The world's render reaches each device camera's frame: cameras without a
// view are passed over, those with a render target come after the others,
// and a target whose texture no frame has used since is left alone.
TEST_F(CameraTest, WorldRenderDrawsEveryViewInOrder)
{
    camera->SetLightingMode(0);
    Camera* targeted = Camera::Create();
    Texture* texture = Texture::Create(16, 16, Texture::RGBA);
    targeted->SetRenderTarget(texture, 0);
    Camera* hidden = Camera::Create();
    hidden->Hide();
    Camera* none = Camera::Create();
    none->SetProjectionMode(0);
    Camera* shadow = Camera::Create();
    shadow->shadowcamera = true;
    Camera* second = Camera::Create();
    for (Camera* c : {camera, targeted, hidden, none, shadow, second})
    {
        c->SetLightingMode(0);
        c->AddHook(Camera::PreRenderHook, RecordRender);
    }

    rendered.clear();
    world->Render();
    // The hidden camera, the one with projection mode 0 and the shadow camera are passed over. The
    // targeted one was created before the second but comes last, so that views into textures
    // follow the others.
    EXPECT_EQ(rendered, std::vector<Camera*>({camera, second, targeted}));

    rendered.clear();
    world->Render();
    world->Render();
    // Nothing has used the texture, so its camera is left out of both frames.
    EXPECT_EQ(rendered, std::vector<Camera*>({camera, second, camera, second}));

    // A target a script draws in 2D (a minimap) or reads is in use as one a
    // camera draws: refreshed in the next frame and the one after.
    for (bool read : {false, true})
    {
        SCOPED_TRACE(read ? "read" : "drawn in 2D");
        if (read)
        {
            // 16 x 16 pixels of 4 bytes each, the size GetPixels fills for this RGBA texture.
            std::vector<unsigned char> pixels(16 * 16 * 4);
            texture->GetPixels(pixels.data());
        }
        else
        {
            GraphicsDriver::GetCurrent()->DrawImage(texture, 0, 0, 16, 16);
        }
        rendered.clear();
        world->Render();
        world->Render();
        world->Render();
        // One use keeps the target fresh for two frames. The third frame leaves it out again,
        // which also returns the state to what the next round expects.
        EXPECT_EQ(rendered, std::vector<Camera*>({camera, second, targeted, camera, second, targeted, camera, second}));
    }
    for (Camera* c : {targeted, hidden, none, shadow, second}) c->Release();
    texture->Release();
}

// Boxes whose corners all lie outside the view can still cross it.
TEST_F(CameraTest, FrustumMeetsBoxesThatCrossItWithNoCornerInside)
{
    camera->aspect = 800.0f / 600.0f;
    camera->SetRange(0.1f, 100.0f);
    struct Case
    {
        const char* name;
        AABB box;
        bool meets;
    };
    // The rods pass at depth 10, where the view reaches 10 up: y = 0 goes through it and y = 40
    // does not. The slabs run from behind the camera to beyond the far plane. The one at x = 200
    // misses, since the view is at most 133.33 wide to each side, at depth 100.
    const std::vector<Case> cases = {
        {"a rod across the view", AABB(-1000, -0.1f, 9.9f, 1000, 0.1f, 10.1f), true},
        {"a rod above the view", AABB(-1000, 40, 9.9f, 1000, 41, 10.1f), false},
        {"a slab through the whole depth", AABB(-0.5f, -0.5f, -500, 0.5f, 0.5f, 500), true},
        {"a slab beside the view", AABB(200, -0.5f, -500, 201, 0.5f, 500), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(camera->frustum->IntersectsAABB(c.box), c.meets);
    }
}

// An orthographic view is the buffer's size divided by the zoom.
TEST_F(CameraTest, OrthographicFrustumSpansTheBufferOverTheZoom)
{
    camera->SetRange(0.1f, 100.0f);
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetZoom(2.0f);
    struct Case
    {
        Vec3 center;
        bool culled;
    };
    // At zoom 2 the view reaches 800 / 2 / 2 = 200 to each side and 150 up and down, at any depth.
    // The boxes have a half size of 1: one at x = 202 begins at 201 and is culled, and one at y =
    // -152 ends at -151 and is culled too.
    const std::vector<Case> cases = {
        {Vec3(0, 0, 50), false}, {Vec3(195, 0, 10), false}, {Vec3(202, 0, 10), true},
        {Vec3(0, -145, 10), false}, {Vec3(0, -152, 10), true}, {Vec3(0, 0, -5), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.center.ToString());
        Pivot* box = BoxAt(c.center, 1.0f);
        EXPECT_EQ(camera->CullsEntity(box), c.culled);
        box->Release();
    }
}

// Shadow stages are square whatever the shape of the buffer.
TEST_F(CameraTest, DirectionalLightBuildsASquareOrthographicFrustum)
{
    DirectionalLight* light = DirectionalLight::Create();
    ASSERT_NE(light, nullptr);
    light->SetRange(0.1f, 50.0f);
    light->SetZoom(4.0f);
    light->SetProjectionMode(Camera::Orthographic);
    light->BuildFrustum();
    // Vertices 0 and 6 are opposite corners of the frustum. Brought into the light's own space,
    // their difference is its width, height and depth; the depth is 50 - 0.1 = 49.9.
    const Vec3 near0 = Transform::Point(light->frustum->GetVertex(0), static_cast<Entity*>(nullptr), light);
    const Vec3 near6 = Transform::Point(light->frustum->GetVertex(6), static_cast<Entity*>(nullptr), light);
    // 600 / 4 on both sides, though the buffer is 800 wide.
    ExpectVec3Near(near6 - near0, Vec3(150, 150, 49.9f));
    light->Release();
}

TEST_F(CameraTest, QueuedBatchesAndTheirCameraForgetEachOtherWhenEitherGoes)
{
    // Does nothing when drawn; it exists so that the test can make a batch and watch the links
    // between batch and camera.
    struct PlainBatch : Batch
    {
        void Draw(Camera*, int) override {}
    };
    auto* gone = new PlainBatch();
    gone->AddInstance(camera, Mat4(), Vec4(1), nullptr);
    ASSERT_EQ(camera->batches.size(), 1u);
    // Adding the instance entered the batch in the camera's list, so deleting the batch has to
    // take it out again, or the camera would keep a dangling pointer.
    delete gone;
    EXPECT_TRUE(camera->batches.empty());

    Camera* other = Camera::Create();
    PlainBatch kept;
    kept.AddInstance(other, Mat4(), Vec4(1), nullptr);
    ASSERT_EQ(other->batches.size(), 1u);
    other->Release();
    // The batch was reset with its camera; destroying it later must not reach
    // the dead camera (ASan reports it if it does).
    EXPECT_EQ(kept.count, 0);
}

namespace
{
    // Clip coordinates of a point under a column-major matrix.
    Vec4 Clip(const Mat4& m, const Vec3& p)
    {
        // The sum of the columns weighted by x, y, z and 1. Dividing x, y and z by w then gives
        // the range -1 to 1 that OpenGL draws.
        Vec4 c;
        for (int i = 0; i < 4; ++i)
            c[i] = p.x * m[0][i] + p.y * m[1][i] + p.z * m[2][i] + m[3][i];
        return c;
    }
}

TEST_F(CameraTest, SetupProjectionHandsTheDriverTheViewOfTheTarget)
{
    // The fixture's camera comes from the OpenGL driver, which is what makes this downcast hold.
    auto* gl = static_cast<OpenGLCamera*>(camera);
    camera->SetPosition(Vec3(0, 0, -10));
    gl->aspect = 800.0f / 600.0f;
    gl->SetupProjection(buffer);
    GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
    const Mat4 first = graphics->projectioncameramatrix;
    struct Case
    {
        Vec3 point;
        float x, y;
    };
    // The world origin lies 10 ahead; at that distance the view is 13.33
    // wide each way and 10 high. A texture target is drawn upside down.
    const std::vector<Case> cases = {
        {Vec3(0, 0, 0), 0, 0}, {Vec3(40.0f / 3.0f, 0, 0), 1, 0}, {Vec3(0, 10, 0), 0, -1}};
    for (const Case& c : cases)
    {
        const Vec4 clip = Clip(first, c.point);
        SCOPED_TRACE(c.point.ToString());
        // In perspective w is the depth in front of the camera, here 10. So x = 13.33 comes out at
        // 1, and y = 10 at -1 because the picture is turned over.
        EXPECT_NEAR(clip.w, 10.0f, 1e-3f);
        EXPECT_NEAR(clip.x / clip.w, c.x, 1e-4f);
        EXPECT_NEAR(clip.y / clip.w, c.y, 1e-4f);
        EXPECT_GT(clip.z / clip.w, -1.0f);
        EXPECT_LT(clip.z / clip.w, 1.0f);
    }
    EXPECT_EQ(gl->projectioncameramatrix, first);

    // A second set-up shifts the pair; half the width from the middle is
    // the right eye's viewport.
    camera->SetPosition(Vec3(0, 0, -20));
    // The first number is where the viewport starts, the second its share of the width: 800 * 0.5
    // = 400, starting at 400. The height stays 600.
    gl->SetupProjection(buffer, 400.0f, 0.5f);
    // Each set-up moves the current matrix to the previous one before it stores its own, so
    // calling it twice for a view loses the older matrix.
    EXPECT_EQ(gl->prevprojectioncameramatrix, first);
    EXPECT_NEAR(Clip(graphics->projectioncameramatrix, Vec3(0, 0, 0)).w, 20.0f, 1e-3f);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint> {400, 0, 400, 600}));

    // Orthographic: a zoom of 2 shows 200 units each way across 800 pixels.
    camera->SetPosition(Vec3(0, 0, -10));
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetZoom(2.0f);
    gl->SetupProjection(buffer);
    // Half of 800 divided by the zoom of 2 is 200, so this point lies on the right edge of the
    // view.
    const Vec4 edge = Clip(graphics->projectioncameramatrix, Vec3(200, 0, 0));
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-4f);
}
