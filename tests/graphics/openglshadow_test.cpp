/*
 * Renders shadow maps for spot, point and directional lights on a real OpenGL context and judges
 * them by reading the depth textures back. Two plain tests first check the arithmetic of map sizes
 * and atlas tiles, which needs no context. The others place casters and lights, render, and look
 * for texels whose depth is below 1, the value of a texel nothing was drawn to. Spot and point
 * lights are drawn by Render, which follows their needsupdate flags, while the sun is drawn by
 * RenderShadows with the camera its stages follow. Entities are handed to the fixture, which
 * releases them after the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "drivers/opengl/opengldirectionallight.h"
#include "drivers/opengl/openglpointlight.h"
#include "drivers/opengl/openglshadowpass.h"
#include "drivers/opengl/openglspotlight.h"
#include "entities/camera.h"
#include "entities/emitter.h"
#include "entities/particleemitterservice.h"
#include "entities/model.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/rendercamera.h"
#include "graphics/texture.h"
#include "math/transform.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    struct SizeCase
    {
        int size;
        int quality;
        bool directional;
        int expected;
    };

    TEST(ShadowMapSize, FollowsTheLightQualityAndCapsDirectionalMaps)
    {
        // Quality 0 halves the size, 1 keeps it and 2 doubles it. Halving drops the fraction: 1025
        // becomes 512. A directional map stops at 2048 after the scaling, so 2048 at quality 2
        // would be 4096 but stays 2048.
        const std::vector<SizeCase> cases = {
            {512, 1, false, 512},   {1025, 0, false, 512},  {512, 2, false, 1024},
            {2048, 2, false, 4096}, {2048, 2, true, 2048},  {1024, 2, true, 2048},
            {2048, 0, true, 1024},  {4096, 1, true, 2048},
        };
        for (const SizeCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.size << " at quality " << c.quality << (c.directional ? " directional" : ""));
            EXPECT_EQ(ShadowMapSize(c.size, c.quality, c.directional), c.expected);
        }
    }

    struct TileCase
    {
        // The first row is the input, the second the tile expected for it.
        int stage, stages, width, height;
        int x, y, w, h;
    };

    TEST(ShadowStageViewport, LaysTheStagesOutInTheAtlas)
    {
        // One stage fills the map, two stand side by side, and three or four share a 2 by 2 grid
        // filled row by row. Stage 2 of 3 in a 2048 square is column 0 of row 1, so it starts at
        // (0, 1024); with three stages the last quarter stays unused.
        const std::vector<TileCase> cases = {
            {0, 2, 2048, 1024, 0, 0, 1024, 1024},      {1, 2, 2048, 1024, 1024, 0, 1024, 1024},
            {0, 3, 2048, 2048, 0, 0, 1024, 1024},      {1, 3, 2048, 2048, 1024, 0, 1024, 1024},
            {2, 3, 2048, 2048, 0, 1024, 1024, 1024},   {3, 4, 2048, 2048, 1024, 1024, 1024, 1024},
            {0, 1, 512, 512, 0, 0, 512, 512},
        };
        for (const TileCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "stage " << c.stage << " of " << c.stages);
            const ShadowViewport v = ShadowStageViewport(c.stage, c.stages, c.width, c.height);
            EXPECT_EQ(v.x, c.x);
            EXPECT_EQ(v.y, c.y);
            EXPECT_EQ(v.width, c.w);
            EXPECT_EQ(v.height, c.h);
        }
    }

    // Window depth of a point at distance z in front of a perspective shadow
    // projection with the given range.
    float PerspectiveDepth(float z, float n, float f)
    {
        // The projection's depth is not linear in z: z = n gives ndc -1 and depth 0, z = f gives
        // ndc 1 and depth 1. With n = 1 and f = 11, a point at z = 2 has ndc 1.2 - 1.1 = 0.1 and
        // so depth 0.55, though it is only a tenth of the way in.
        const float ndc = (f + n) / (f - n) - 2.0f * f * n / ((f - n) * z);
        return 0.5f * ndc + 0.5f;
    }

    // A world of the OpenGL driver with a 32 x 32 buffer current, in the
    // starter folder (the shadow shaders load from there).
    class ShadowTest : public GLWorldTest
    {
    protected:
        void SetUp() override
        {
            GLWorldTest::SetUp();
            // A skip or fatal failure in the base SetUp only returns from that function, so it has
            // to be looked for here before anything is made.
            if (IsSkipped() || HasFatalFailure()) return;
            target = Buffer::Create(32, 32, 1, 1, 0);
            ASSERT_NE(target, nullptr);
            Buffer::SetCurrent(target);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            // Entities and buffer are released before the base teardown, the reverse of the order
            // in which SetUp made things.
            for (Entity* entity : entities) entity->Release();
            Buffer::SetCurrent(nullptr);
            if (target != nullptr) target->Release();
            GLWorldTest::TearDown();
        }

        // Hands an entity to TearDown and returns it with its own type, so creation and
        // bookkeeping fit in one expression. The entity must not be null, since TearDown calls
        // Release on each one unchecked.
        template <typename T> T* Keep(T* entity)
        {
            entities.push_back(entity);
            return entity;
        }

        // A unit box casting shadows of the given classes.
        Model* Caster(const Vec3& position, int shadowmode)
        {
            Model* box = Keep(Model::Box());
            box->SetShadowMode(shadowmode);
            box->SetPosition(position, true);
            return box;
        }

        // A sun of the given map size and rotation at the world's light
        // quality, and the camera its stages follow; the sun is null when the
        // driver did not make an OpenGL one.
        std::pair<Camera*, OpenGLDirectionalLight*> StagedSun(int quality, int mapsize, const Vec3& rotation)
        {
            world->SetLightQuality(quality);
            Camera* camera = Keep(Camera::Create());
            DirectionalLight* sun = Keep(DirectionalLight::Create());
            sun->SetShadowMapSize(mapsize);
            sun->SetRotation(rotation.x, rotation.y, rotation.z);
            // The cast gives null for any other kind of light, so callers assert on it before use.
            // The light is already kept and is released either way.
            return {camera, dynamic_cast<OpenGLDirectionalLight*>(sun)};
        }

        // Reads one face of a map's depth texture, row by row. A missing map gives an empty
        // vector, which At must not index, so tests assert that the map exists first.
        static std::vector<float> Depth(Buffer* map, int face = 0)
        {
            Texture* texture = map != nullptr ? map->GetDepthTexture() : nullptr;
            if (texture == nullptr) return {};
            // The fill of -1 lies outside the depth range of 0 to 1, so a texel that the read did
            // not reach cannot be taken for a cleared one.
            std::vector<float> depth(size_t(texture->GetWidth()) * size_t(texture->GetHeight()), -1.0f);
            texture->GetPixels(depth.data(), 0, 0, face);
            return depth;
        }

        // Counts the texels something was drawn to. An empty vector also gives 0, just like a map
        // without casters, so a zero only means something once the map is known to exist.
        static int Covered(const std::vector<float>& depth)
        {
            int count = 0;
            for (float d : depth) count += d < 1.0f ? 1 : 0;
            return count;
        }

        // The size is the width of a row, so this fits square maps. The index is computed in
        // size_t to keep large maps from overflowing an int.
        static float At(const std::vector<float>& depth, int size, int x, int y) { return depth[size_t(y) * size + x]; }

        // Plays the part of the frame's own buffer: shadow rendering must make it current again
        // when it is done.
        Buffer* target = nullptr;
        std::vector<Entity*> entities;
    };
}

TEST_F(ShadowTest, TheDriverMakesTheLightsThatRenderShadows)
{
    EXPECT_NE(dynamic_cast<OpenGLSpotLight*>(Keep(SpotLight::Create())), nullptr);
    EXPECT_NE(dynamic_cast<OpenGLPointLight*>(Keep(PointLight::Create())), nullptr);
    EXPECT_NE(dynamic_cast<OpenGLDirectionalLight*>(Keep(DirectionalLight::Create())), nullptr);
}

TEST_F(ShadowTest, ALightWithoutShadowsRendersNoMap)
{
    // The caster stands where a spot light would see it, so a missing map comes from the shadow
    // mode and not from an empty scene.
    Caster(Vec3(0, 0, 5), Light::Static | Light::Dynamic);
    SpotLight* spot = Keep(SpotLight::Create());
    PointLight* point = Keep(PointLight::Create());
    for (Light* light : std::vector<Light*>{spot, point})
    {
        light->SetShadowMode(0);
        light->Render();
        EXPECT_EQ(light->dynamicshadowmaps[0], nullptr);
        EXPECT_EQ(light->staticshadowmaps[0], nullptr);
    }
}

TEST_F(ShadowTest, ASpotLightWritesDepthWhereACasterStandsAndNowhereElse)
{
    Caster(Vec3(0, 0, 5), Light::Dynamic);
    SpotLight* spot = Keep(SpotLight::Create());
    // Both flags are raised by hand, so that finding them lowered at the end proves that Render
    // did it.
    spot->needsupdate[Light::Static] = true;
    spot->needsupdate[Light::Dynamic] = true;
    RenderCamera* before = RenderCamera::GetCurrent();

    spot->Render();

    ASSERT_NE(spot->dynamicshadowmaps[0], nullptr);
    EXPECT_EQ(spot->staticshadowmaps[0], nullptr) << "only a buffered light keeps a static map";
    const int size = spot->dynamicshadowmaps[0]->GetWidth();
    // The test sets no map size, so this is the size a spot light has from the start.
    EXPECT_EQ(size, 512);
    EXPECT_EQ(spot->dynamicshadowmaps[0]->GetDepthTexture()->GetFormat(), Texture::DepthCompare);
    const std::vector<float> depth = Depth(spot->dynamicshadowmaps[0]);
    // The box's near face, 4.5 along the light's axis, fills the middle; the
    // cone's edges see nothing.
    const float near = PerspectiveDepth(4.5f, spot->range.x, spot->range.y);
    EXPECT_NEAR(At(depth, size, size / 2, size / 2), near, 2e-4f);
    EXPECT_FLOAT_EQ(At(depth, size, 2, 2), 1.0f);
    EXPECT_FLOAT_EQ(At(depth, size, size - 3, size / 2), 1.0f);
    // A unit face 4.5 away in a 90 degree cone: about (1 / 9)^2 of the map.
    const float fraction = float(Covered(depth)) / float(size * size);
    // At distance 4.5 a 90 degree cone is 9 units wide, so the unit face covers 1 / 81, about
    // 0.0123 of the map. The bounds leave room for edge texels but not for a wrong cone angle or a
    // box at another distance.
    EXPECT_GT(fraction, 0.010f);
    EXPECT_LT(fraction, 0.016f);

    // The frame goes on where it was, with nothing stale.
    EXPECT_EQ(Buffer::GetCurrent(), target);
    EXPECT_EQ(RenderCamera::GetCurrent(), before);
    EXPECT_FALSE(spot->needsupdate[Light::Static]);
    EXPECT_FALSE(spot->needsupdate[Light::Dynamic]);
    EXPECT_EQ(spot->lastshadowmatrix, spot->GetMatrix(true));
}

TEST_F(ShadowTest, ACasterOfAnotherClassIsLeftOut)
{
    // The same spot where a dynamic caster does show up in the map, so only its class can keep
    // this one out. The map itself is still made, and stays empty.
    Caster(Vec3(0, 0, 5), Light::Static);
    SpotLight* spot = Keep(SpotLight::Create());
    spot->SetShadowMode(Light::Dynamic);
    spot->Render();
    ASSERT_NE(spot->dynamicshadowmaps[0], nullptr);
    EXPECT_EQ(Covered(Depth(spot->dynamicshadowmaps[0])), 0);
}

// Particles cast shadows like any caster once their emitter's shadow mode
// says so; without it they leave the map empty. A sun's pass looks from
// stage centres below the particles: they face along its light all the same.
TEST_F(ShadowTest, AnEmitterCastsWhenItsShadowModeSaysSo)
{
    ParticleEmitterService::Install();
    // Turned by 90 degrees about x, the sun shines along the vertical axis, while the stages lie
    // ahead of the camera along z.
    const auto [camera, sun] = StagedSun(1, 1024, Vec3(90, 0, 0));
    ASSERT_NE(sun, nullptr);
    sun->SetShadowMode(Light::Dynamic);
    Emitter* emitter = Keep(Emitter::Create(20));
    // In the spot's cone and above each of the sun's stage centres.
    emitter->SetPosition(0.0f, 1.0f, 4.0f, true);
    // A small volume and no velocity keep the particles together at the emitter. At z = 4 the
    // spot's cone reaches 4 units to each side, so a height of 1 is well inside it.
    emitter->SetEmissionVolume(0.1f, 0.1f, 0.1f);
    emitter->SetVelocity(0.0f, 0.0f, 0.0f);
    emitter->SetReleaseQuantity(20);
    emitter->SetMaxScale(10.0f);
    // The starter's particle material casts no shadows and writes no depth.
    Material* caster = Material::Create();
    ASSERT_NE(caster, nullptr);
    caster->SetShadowMode(true);
    emitter->SetMaterial(caster);
    // Drops only the test's own reference; the emitter goes on using the material.
    caster->Release();
    for (int frame = 0; frame < 30; ++frame) world->Update();
    // Without live particles the map would be empty whatever the shadow mode, and the zero checks
    // below would prove nothing.
    ASSERT_GT(emitter->livecount, 0);
    SpotLight* spot = Keep(SpotLight::Create());
    spot->SetShadowMode(Light::Dynamic);
    for (int mode : {0, int(Light::Dynamic)})
    {
        SCOPED_TRACE(testing::Message() << "shadow mode " << mode);
        emitter->SetShadowMode(mode);
        // Render lowers this flag, so it is raised again for each mode, or the second pass could
        // leave the first map in place.
        spot->needsupdate[Light::Dynamic] = true;
        spot->Render();
        sun->RenderShadows(camera);
        ASSERT_NE(spot->dynamicshadowmaps[0], nullptr);
        ASSERT_NE(sun->dynamicshadowmaps[0], nullptr);
        const int covered = Covered(Depth(spot->dynamicshadowmaps[0]));
        const int sunlit = Covered(Depth(sun->dynamicshadowmaps[0]));
        if (mode == 0)
        {
            EXPECT_EQ(covered, 0);
            EXPECT_EQ(sunlit, 0);
        }
        else
        {
            EXPECT_GT(covered, 0);
            EXPECT_GT(sunlit, 0) << "the sun's stages";
        }
    }
    EmitterService::SetCurrent(nullptr);
}

TEST_F(ShadowTest, APointLightRendersEachCubeFaceAlongItsAxis)
{
    // One caster ahead on +Z and one on -X, of different classes. The light is not buffered, so
    // both belong in its dynamic map.
    Caster(Vec3(0, 0, 3), Light::Dynamic);
    Caster(Vec3(-3, 0, 0), Light::Static);
    PointLight* point = Keep(PointLight::Create());
    // Kept for the last check: drawing in six directions must not leave the light itself turned or
    // moved.
    const Mat4 placed = point->GetMatrix(true);
    // No flag is raised here, so a newly created light has to count as due for drawing.
    point->Render();

    ASSERT_NE(point->dynamicshadowmaps[0], nullptr);
    const int size = point->dynamicshadowmaps[0]->GetWidth();
    // The six buffers are views of one cube texture, which is why the size is read from face 0
    // alone.
    for (int face = 1; face < Light::ShadowMapSlots; ++face)
    {
        ASSERT_NE(point->dynamicshadowmaps[face], nullptr);
        EXPECT_EQ(point->dynamicshadowmaps[face]->GetDepthTexture(), point->dynamicshadowmaps[0]->GetDepthTexture());
    }
    const int expected[6] = {0, 1, 0, 0, 1, 0};   // +X, -X, +Y, -Y, +Z, -Z
    // The table above has six entries, so ShadowMapSlots must not be larger than that.
    for (int face = 0; face < Light::ShadowMapSlots; ++face)
    {
        SCOPED_TRACE(testing::Message() << "face " << face);
        const std::vector<float> depth = Depth(point->dynamicshadowmaps[face], face);
        EXPECT_EQ(At(depth, size, size / 2, size / 2) < 1.0f ? 1 : 0, expected[face]);
        if (expected[face] == 1)
        {
            // Both boxes are centred 3 units away, so their near faces stand at 3 - 0.5 = 2.5.
            EXPECT_NEAR(At(depth, size, size / 2, size / 2), PerspectiveDepth(2.5f, point->range.x, point->range.y), 2e-4f);
        }
    }
    EXPECT_EQ(point->GetMatrix(true), placed);
}

TEST_F(ShadowTest, ABufferedLightCopiesItsStaticMapUnderTheMovingCasters)
{
    // The boxes stand apart on either side of the axis, so their shadows do not overlap and the
    // covered texels add up.
    Model* still = Caster(Vec3(-1.5f, 0, 5), Light::Static);
    Model* mover = Caster(Vec3(1.5f, 0, 5), Light::Dynamic);
    SpotLight* spot = Keep(SpotLight::Create());
    spot->SetShadowMode(Light::Static | Light::Dynamic | Light::Buffered);
    spot->Render();
    ASSERT_NE(spot->staticshadowmaps[0], nullptr);
    ASSERT_NE(spot->dynamicshadowmaps[0], nullptr);
    // The yardstick for the rest of the test. The boxes are equal and mirror each other, so two of
    // them cover about twice this number, and one and a half times separates one box from two:
    // with 3000 texels for one, the limit of 4500 lies between 3000 and about 6000.
    const int one = Covered(Depth(spot->staticshadowmaps[0]));
    EXPECT_GT(one, 0);
    EXPECT_GT(Covered(Depth(spot->dynamicshadowmaps[0])), one + one / 2) << "both casters in the dynamic map";

    // Only the dynamic map is stale: the static map is not drawn again, so a
    // static caster that went away still shadows, copied from it.
    still->Hide();
    mover->SetPosition(Vec3(1.5f, 1.5f, 5), true);
    spot->needsupdate[Light::Dynamic] = true;
    // Read before the next Render overwrites it, to be compared with the map drawn after the move.
    const std::vector<float> before = Depth(spot->dynamicshadowmaps[0]);
    spot->Render();
    EXPECT_EQ(Covered(Depth(spot->staticshadowmaps[0])), one);
    const std::vector<float> after = Depth(spot->dynamicshadowmaps[0]);
    EXPECT_GT(Covered(after), one + one / 2);
    EXPECT_NE(after, before) << "the mover is drawn where it now stands";

    // A stale static map is drawn again.
    spot->needsupdate[Light::Static] = true;
    // Only the static flag is raised, yet the dynamic map has to lose the hidden box too, because
    // it starts out as a copy of the static one.
    spot->Render();
    EXPECT_EQ(Covered(Depth(spot->staticshadowmaps[0])), 0);
    EXPECT_LT(Covered(Depth(spot->dynamicshadowmaps[0])), one + one / 2);
}

TEST_F(ShadowTest, ADirectionalAtlasHoldsOneTilePerStage)
{
    const auto [camera, sun] = StagedSun(1, 1024, Vec3(90, 0, 0));
    ASSERT_NE(sun, nullptr);
    // A caster under the first stage only.
    Caster(Vec3(0, -1, 3), Light::Dynamic);

    sun->RenderShadows(camera);

    Buffer* atlas = sun->dynamicshadowmaps[0];
    ASSERT_NE(atlas, nullptr);
    // Quality 1 keeps the size of 1024 for a tile, and three stages need two tiles each way, so
    // the atlas is 2 * 1024 on a side.
    EXPECT_EQ(atlas->GetWidth(), 2048);
    EXPECT_EQ(atlas->GetHeight(), 2048);
    EXPECT_EQ(sun->stagestate, 3);
    EXPECT_EQ(sun->stagecamera, camera);
    const std::vector<float> depth = Depth(atlas);
    // Looks at every fourth texel in both directions within one tile, 256 * 256 samples, which is
    // enough to tell a covered tile from an empty one. The arguments are the tile's lower corner
    // in the atlas.
    auto covered = [&](int x0, int y0) {
        int count = 0;
        for (int y = y0; y < y0 + 1024; y += 4)
            for (int x = x0; x < x0 + 1024; x += 4) count += depth[size_t(y) * 2048 + x] < 1.0f ? 1 : 0;
        return count;
    };
    EXPECT_GT(covered(0, 0), 0) << "stage 0";
    EXPECT_GT(covered(1024, 0), 0) << "stage 1";
    EXPECT_GT(covered(0, 1024), 0) << "stage 2";
    EXPECT_EQ(covered(1024, 1024), 0) << "no fourth stage at quality 1";
    EXPECT_EQ(Buffer::GetCurrent(), target);
}

TEST_F(ShadowTest, StageCentresMoveInWholeTexels)
{
    const auto [camera, sun] = StagedSun(0, 256, Vec3(60, 30, 0));
    ASSERT_NE(sun, nullptr);
    sun->RenderShadows(camera);

    const int H = sun->dynamicshadowmaps[0]->GetHeight();
    // The step the centres are expected to snap to. A stage size of 16 and an atlas height of 256,
    // for example, would give 2 * 16 / 256 = 0.125 units.
    const float texel = 2.0f * sun->stagesizes[0] / float(H);
    ASSERT_GT(texel, 0.0f);
    // The light's own x axis in world space. Moving and measuring along it alone keeps the
    // snapping of the other axis out of the result.
    const Vec3 across = Transform::Vector(Vec3(1, 0, 0), sun, nullptr);
    const Vec3 centre = sun->stagepositions[0];
    // The unsnapped centre is half the first stage's range ahead of the camera.
    const Vec3 exact = Transform::Point(Vec3(0, 0, sun->shadowstagerange[0] / 2.0f), camera, nullptr);
    // The unsnapped centre counted in steps. Its fraction tells how far it is from the halfway
    // point at 0.5, where rounding goes over to the next step.
    const float cells = exact.Dot(across) / texel;
    const float fraction = cells - std::floor(cells);
    // std::remainder measures to the nearest multiple, with a sign. With a step of 0.125, a centre
    // at 0.3749 is off by -0.0001, where std::fmod would give 0.1249 and fail a good result.
    EXPECT_NEAR(std::remainder(centre.Dot(across), texel), 0.0f, texel * 1e-2f);

    // A move below one texel that stays in the same rounding cell.
    const float step = (fraction < 0.5f ? (0.5f - fraction) : -(fraction - 0.5f)) * 0.5f * texel;
    // The step goes half the way to the rounding limit and never across it. A fraction of 0.2
    // moves by 0.15 to 0.35 and still rounds down; 0.8 moves by -0.15 to 0.65 and still rounds up.
    camera->SetPosition(camera->GetPosition(true) + across * step, true);
    sun->RenderShadows(camera);
    EXPECT_NEAR(sun->stagepositions[0].DistanceToPoint(centre), 0.0f, texel * 1e-2f);

    // A move of a whole texel moves the centre by one.
    camera->SetPosition(camera->GetPosition(true) + across * texel, true);
    // The camera keeps its small offset, so a whole step takes a fraction of 0.35 to the same 0.35
    // one cell further on. The distance is measured from the very first centre.
    sun->RenderShadows(camera);
    EXPECT_NEAR(sun->stagepositions[0].DistanceToPoint(centre), texel, texel * 1e-2f);
}

TEST_F(ShadowTest, TheWorldMarksTheLightsItsMoversAndQualityTouch)
{
    Model* mover = Caster(Vec3(0, 0, 5), Light::Dynamic);
    SpotLight* near = Keep(SpotLight::Create());
    SpotLight* away = Keep(SpotLight::Create());
    // Far to the side, so that the mover near the origin is out of this light's reach.
    away->SetPosition(Vec3(100, 0, 0), true);
    // Takes in the new caster and lights first, so that later marks come from the one move below.
    world->UpdateShadowCasters();
    for (SpotLight* light : {near, away})
    {
        light->Render();
        ASSERT_FALSE(light->needsupdate[Light::Dynamic]);
    }

    mover->SetPosition(Vec3(0, 0.5f, 5), true);
    world->UpdateShadowCasters();
    EXPECT_TRUE(near->needsupdate[Light::Dynamic]);
    EXPECT_FALSE(away->needsupdate[Light::Dynamic]);
    EXPECT_FALSE(near->needsupdate[Light::Static]) << "static maps are marked only by a change of shadow mode";

    // Lowers the near light's flag again, or the check after the quality change would pass on the
    // old mark.
    near->Render();
    // Quality decides the size of the maps, so every light has to be drawn again, even the one no
    // caster moved near.
    world->SetLightQuality(2);
    EXPECT_TRUE(near->needsupdate[Light::Dynamic]);
    EXPECT_TRUE(away->needsupdate[Light::Dynamic]);
}

TEST_F(ShadowTest, AMapTheDeviceRefusesLeavesTheLightStale)
{
    SpotLight* spot = Keep(SpotLight::Create());
    PointLight* point = Keep(PointLight::Create());
    for (Light* light : std::vector<Light*>{spot, point})
    {
        // 1 << 20 is 1048576 texels a side, far beyond what OpenGL devices accept for a texture.
        light->SetShadowMapSize(1 << 20);
        light->Render();
        EXPECT_EQ(light->dynamicshadowmaps[0], nullptr);
        // The flag stays up when no map could be made, so a later Render tries again instead of
        // taking the light as done.
        EXPECT_TRUE(light->needsupdate[Light::Dynamic]);
        EXPECT_EQ(Buffer::GetCurrent(), target);
    }
}

TEST_F(ShadowTest, AStageTileSpansItsSquareAcrossTheLightWithYMirrored)
{
    const auto [camera, sun] = StagedSun(1, 1024, Vec3(90, 0, 0));
    ASSERT_NE(sun, nullptr);
    // This first pass only serves to learn where stage 0's centre lies; the casters are then
    // placed relative to it.
    sun->RenderShadows(camera);
    const Vec3 centre = sun->stagepositions[0];
    const Vec3 ax = Transform::Vector(Vec3(1, 0, 0), sun, nullptr);
    const Vec3 ay = Transform::Vector(Vec3(0, 1, 0), sun, nullptr);
    // Casters 4 units along the light's x and y axes from stage 0's centre,
    // level with it along the light.
    Caster(centre + ax * 4.0f, Light::Dynamic);
    Caster(centre + ay * 4.0f, Light::Dynamic);
    sun->RenderShadows(camera);

    // The camera has not moved, so the centre must be exactly the same. If it were not, the texels
    // worked out below would miss the casters.
    ASSERT_EQ(sun->stagepositions[0].DistanceToPoint(centre), 0.0f);
    const float half = sun->stagesizes[0] / 2.0f;
    const std::vector<float> depth = Depth(sun->dynamicshadowmaps[0]);
    // Maps -1 to 1 onto the 1024 texels of tile 0: 0 gives 512 and 0.5 gives 768. Tile 0 starts at
    // the atlas origin, so no offset is added.
    auto pixel = [](float ndc) { return int((ndc * 0.5f + 0.5f) * 1024.0f); };
    auto at = [&](int x, int y) { return depth[size_t(y) * 2048 + x]; };
    const int mid = pixel(0.0f);
    // Half the stage's width is 1 in ndc, so it must be more than 4 units for both texels to lie
    // in the tile. With a half width of 16, 4 units are 0.25, which gives texel 640 ahead and 384
    // behind.
    const int ahead = pixel(4.0f / half);
    const int behind = pixel(-4.0f / half);
    // Tile 0 is the bottom-left quarter; rows count up from the bottom.
    // The near face, half a unit towards the light: depth 0.5 is the centre.
    EXPECT_NEAR(at(ahead, mid), 0.5f - 0.5f / 300.0f, 1e-3f) << "+x lies right";
    // The opposite side has to be empty, or a map flipped in x would go unnoticed.
    EXPECT_FLOAT_EQ(at(behind, mid), 1.0f);
    // The expected depth is about 0.4983. The tolerance of 0.001 is smaller than its distance of
    // 0.0017 from 0.5, so a depth taken at the box's centre instead of its near face would fail.
    EXPECT_NEAR(at(mid, behind), 0.5f - 0.5f / 300.0f, 1e-3f) << "+y lies below the centre";
    EXPECT_FLOAT_EQ(at(mid, ahead), 1.0f);
    // The boxes begin 3.5 units from the centre, so nothing may cover it.
    EXPECT_FLOAT_EQ(at(mid, mid), 1.0f);
}
