/*
 * Checks the settings, shadow bookkeeping, volumes and world lists of lights and probes, and which
 * views take them into their lighting pass. The first group builds its lights with new in a world
 * without a device; the second makes them through Create on a GL driver, where meshes, cube maps
 * and occlusion queries exist. World::Create makes the new world current and entities enter the
 * current world's lists as they are made, so a world has to come first and be released last. The
 * current world, the shadow-mode bits and the drawing switches are static, so a test that changes
 * one puts it back for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/decal.h"
#include "entities/directionallight.h"
#include "entities/pointlight.h"
#include "entities/probe.h"
#include "entities/spotlight.h"
#include "graphics/glfixture.h"
#include "graphics/occlusionquery.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // Lights made straight from their constructors (as the graphics driver
    // makes them) in a world of their own; they need no device for their
    // settings and bookkeeping.
    class LightTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        // Holds the creation reference of each entity, which TearDown gives up.
        std::vector<Entity*> made;

        void SetUp() override { world = World::Create(); }

        void TearDown() override
        {
            // The world goes after its entities, because a light takes itself out of the world's
            // lists when it is released.
            for (Entity* entity : made) entity->Release();
            world->Release();
            World::SetCurrent(nullptr);
        }

        template <class T>
        T* Make()
        {
            // Create returns null without a graphics driver, so the constructor is called
            // directly; it also enters the light in the current world.
            T* light = new T();
            made.push_back(light);
            return light;
        }

        void ClearFlags(Light* light)
        {
            // Gives the checks a clean start: a flag found set afterwards comes from the calls
            // under test and not from creation.
            for (bool& flag : light->needsupdate) flag = false;
        }
    };

    // The shadow-mode bits as scripts may reassign them, put back afterwards.
    class ModeBits
    {
    public:
        ModeBits() : dynamic(Light::Dynamic), stat(Light::Static), buffered(Light::Buffered) {}
        // Restoring in the destructor also covers a test that leaves early through a failed
        // assertion.
        ~ModeBits()
        {
            Light::Dynamic = dynamic;
            Light::Static = stat;
            Light::Buffered = buffered;
        }

    private:
        int dynamic, stat, buffered;
    };

    // A copy or an instance is the same light: its own settings, not its kind's
    // defaults, and the bounds and volume those give (a spot cone of 20 degrees
    // over 30 units reaches tan 20 x 30 = 10.919 to each side).
    void ExpectCopiesKeepTheLightsOwnSettings()
    {
        // Most values differ from the kind's defaults, such as range 30 against 10 and cone 20/10
        // against 45/35, so a copy that fell back to them would fail. A failed assertion here
        // returns from this helper only, not from the test that called it.
        SpotLight* spot = SpotLight::Create();
        ASSERT_NE(spot, nullptr);
        // With one argument only the far range changes; the point light below sets near and far.
        spot->SetRange(30.0f);
        spot->SetConeAngles(20.0f, 10.0f);
        spot->SetVolumetricStrength(0.7f);
        spot->SetShadowOffset(0.3f, 0.4f, 0);
        spot->SetShadowSoftness(2.5f);
        spot->SetShadowMapSize(1024);
        spot->SetShadowMode(Light::Static, false);
        spot->SetPosition(1.0f, 2.0f, 3.0f);
        PointLight* point = PointLight::Create();
        ASSERT_NE(point, nullptr);
        point->SetRange(0.5f, 5.0f);
        point->SetShadowOffset(0.2f, 0.9f, 0);
        DirectionalLight* sun = DirectionalLight::Create();
        ASSERT_NE(sun, nullptr);
        sun->SetShadowOffset(0.9f, 0.9f, 2);
        // Stage 2 and stage 1 stand for the per-stage tables, which have to be carried over entry
        // by entry.
        sun->shadowstagerange[1] = 40.0f;

        // Math::Tan takes degrees: tan 20 is 0.36397, and times 30 gives 10.919.
        const float s = Math::Tan(20.0f) * 30.0f;
        for (bool instance : {false, true})
        {
            SCOPED_TRACE(instance ? "instance" : "copy");
            // Makes a copy or an instance of any light. The cast gives null for a result that is
            // not a light, which the assertions after each call catch.
            auto twin = [instance](Light* light) {
                return dynamic_cast<Light*>(instance ? light->Instance(false, false) : light->Copy(false, false));
            };
            SpotLight* spotcopy = dynamic_cast<SpotLight*>(twin(spot));
            ASSERT_NE(spotcopy, nullptr);
            EXPECT_EQ(spotcopy->GetConeAngles().x, 20.0f);
            EXPECT_EQ(spotcopy->GetConeAngles().y, 10.0f);
            EXPECT_EQ(spotcopy->GetRange().y, 30.0f);
            EXPECT_FLOAT_EQ(spotcopy->GetVolumetricStrength(), 0.7f);
            EXPECT_FLOAT_EQ(spotcopy->GetShadowOffset(0).x, 0.3f);
            EXPECT_FLOAT_EQ(spotcopy->GetShadowOffset(0).y, 0.4f);
            EXPECT_FLOAT_EQ(spotcopy->GetShadowSoftness(), 2.5f);
            EXPECT_EQ(spotcopy->GetShadowMapSize(), 1024);
            EXPECT_EQ(spotcopy->GetShadowMode(), Light::Static);
            // The volume starts at the light and opens along its z axis, so z runs from 0 to the
            // range while x and y reach s to both sides.
            ExpectVec3(spotcopy->localaabb.min, -s, -s, 0.0f, 1e-3f);
            ExpectVec3(spotcopy->localaabb.max, s, s, 30.0f, 1e-3f);
            // The position is carried over too: the local box starts at z 0 and the light stands
            // at z 3.
            EXPECT_NEAR(spotcopy->GetAABB().min.z, 3.0f, 1e-3f);
            ASSERT_NE(spotcopy->GetHelperSurface(), nullptr);
            // This vertex of the volume mesh lies s out along x, so the mesh has been shaped for
            // the copy's own cone.
            EXPECT_NEAR(spotcopy->GetHelperSurface()->GetVertexPosition(1).x, s, 1e-3f);
            // The pyramid of the copy is its own cone's: a point off the axis
            // at 12 units to the side is outside it.
            EXPECT_TRUE(spotcopy->IntersectsPoint(Vec3(1.0f, 2.0f, 23.0f), 0.1f));
            // Relative to the light this is 12 to the side at depth 30, where the cone reaches
            // 10.919. A cone left at the default 45 degrees would reach 30 there and hold the
            // point.
            EXPECT_FALSE(spotcopy->IntersectsPoint(Vec3(13.0f, 2.0f, 33.0f), 0.1f));
            // Each twin goes before the next is made, so the originals are the same for both
            // passes.
            spotcopy->Release();

            Light* pointcopy = twin(point);
            ASSERT_NE(pointcopy, nullptr);
            EXPECT_EQ(pointcopy->GetRange().x, 0.5f);
            EXPECT_FLOAT_EQ(pointcopy->GetShadowOffset(0).x, 0.2f);
            EXPECT_FLOAT_EQ(pointcopy->GetShadowOffset(0).y, 0.9f);
            ExpectVec3(pointcopy->localaabb.max, 5.0f, 5.0f, 5.0f);
            pointcopy->Release();

            DirectionalLight* suncopy = dynamic_cast<DirectionalLight*>(twin(sun));
            ASSERT_NE(suncopy, nullptr);
            EXPECT_FLOAT_EQ(suncopy->GetShadowOffset(2).x, 0.9f);
            EXPECT_FLOAT_EQ(suncopy->GetShadowOffset(2).y, 0.9f);
            EXPECT_EQ(suncopy->shadowstagerange[1], 40.0f);
            // The map size was not set above, so this is the default of a directional light.
            EXPECT_EQ(suncopy->GetShadowMapSize(), 2048);
            suncopy->Release();
        }
        for (Entity* entity : std::vector<Entity*>{sun, point, spot}) entity->Release();
    }
}

TEST_F(LightTest, NewLightsTakeTheirKindsDefaults)
{
    DirectionalLight* sun = Make<DirectionalLight>();
    EXPECT_EQ(sun->GetClass(), Object::DirectionalLightClass);
    EXPECT_EQ(sun->GetClassName(), "DirectionalLight");
    EXPECT_EQ(sun->GetRange().x, -150.0f);
    EXPECT_EQ(sun->GetRange().y, 150.0f);
    EXPECT_EQ(sun->GetShadowMapSize(), 2048);
    // One entry per shadow stage: the x offset, and below it the range of that stage.
    const float offsets[4] = {0.1f, 0.2f, 0.5f, 0.75f};
    const float stages[4] = {6, 15, 30, 80};
    for (int stage = 0; stage < 4; ++stage)
    {
        EXPECT_FLOAT_EQ(sun->GetShadowOffset(stage).x, offsets[stage]);
        EXPECT_EQ(sun->GetShadowOffset(stage).y, 1.0f);
        EXPECT_EQ(sun->shadowstagerange[stage], stages[stage]);
    }
    EXPECT_EQ(sun->GetShadowMode(), 3);
    EXPECT_FALSE(sun->GetOcclusionCullingMode());
    EXPECT_TRUE(sun->shadowcamera);

    PointLight* point = Make<PointLight>();
    EXPECT_EQ(point->GetClass(), Object::PointLightClass);
    EXPECT_FLOAT_EQ(point->GetRange().x, 0.02f);
    EXPECT_EQ(point->GetRange().y, 5.0f);
    EXPECT_EQ(point->GetShadowMapSize(), 512);
    EXPECT_FLOAT_EQ(point->GetShadowOffset(0).y, 0.98f);
    // The box of a point light is its far range of 5 to each side.
    ExpectVec3(point->localaabb.min, -5, -5, -5);
    ExpectVec3(point->localaabb.max, 5, 5, 5);

    SpotLight* spot = Make<SpotLight>();
    EXPECT_EQ(spot->GetClass(), Object::SpotLightClass);
    EXPECT_EQ(spot->GetConeAngles().x, 45.0f);
    EXPECT_EQ(spot->GetConeAngles().y, 35.0f);
    EXPECT_EQ(spot->GetRange().y, 10.0f);
    EXPECT_FLOAT_EQ(spot->GetShadowOffset(0).x, 0.01f);
    // The bounds are brought up to date by hand before they are read. At 45 degrees the cone is as
    // wide as it is deep: tan 45 x 10 = 10.
    spot->UpdateAABB(Entity::LocalAABB);
    ExpectVec3(spot->localaabb.min, -10, -10, 0);
    ExpectVec3(spot->localaabb.max, 10, 10, 10);

    // Each kind in its own world lists and the lights' list.
    EXPECT_EQ(world->lights.size(), 3u);
    EXPECT_EQ(world->directionallights.size(), 1u);
    EXPECT_EQ(world->pointlights.size(), 1u);
    EXPECT_EQ(world->spotlights.size(), 1u);
}

// A light that goes leaves its kind's list and the lights' list, whichever
// of its kind went before it.
TEST_F(LightTest, GoingLightsLeaveTheWorldLists)
{
    // Two point lights with other kinds between them: the first goes while the second is still
    // listed, and the second goes after the list has changed.
    Light* lights[] = {new PointLight(), new SpotLight(), new DirectionalLight(), new PointLight()};
    EXPECT_EQ(world->pointlights.size(), 2u);
    lights[0]->Release();
    EXPECT_EQ(world->pointlights.size(), 1u);
    // Checking which light is left, and not just how many, shows that the right entry was removed.
    EXPECT_EQ(world->pointlights.front(), lights[3]);
    for (int i = 1; i < 4; ++i) lights[i]->Release();
    EXPECT_TRUE(world->lights.empty());
    EXPECT_TRUE(world->pointlights.empty());
    EXPECT_TRUE(world->spotlights.empty());
    EXPECT_TRUE(world->directionallights.empty());
}

TEST_F(LightTest, ShadowInvalidationRules)
{
    DirectionalLight* light = Make<DirectionalLight>();
    ClearFlags(light);
    // A request for the static maps alone marks neither flag on this light.
    light->InvalidateShadows(Light::Static);
    EXPECT_FALSE(light->needsupdate[Light::Static]);
    EXPECT_FALSE(light->needsupdate[Light::Dynamic]);

    // Dynamic invalidation marks only the dynamic maps.
    light->SetShadowSoftness(2.0f);
    EXPECT_FALSE(light->needsupdate[Light::Static]);
    EXPECT_TRUE(light->needsupdate[Light::Dynamic]);

    // The same range again invalidates nothing.
    ClearFlags(light);
    // These are the defaults of a directional light, so nothing changes.
    light->SetRange(-150.0f, 150.0f);
    EXPECT_FALSE(light->needsupdate[Light::Dynamic]);
    // One argument moves the far end only; the near end stays at -150.
    light->SetRange(200.0f);
    EXPECT_EQ(light->GetRange().x, -150.0f);
    EXPECT_TRUE(light->needsupdate[Light::Dynamic]);

    // A new shadow mode marks both; the same one again nothing, though the
    // children still receive it.
    Pivot* child = Pivot::Create(light);
    ClearFlags(light);
    light->SetShadowMode(Light::Static, true);
    EXPECT_TRUE(light->needsupdate[Light::Static]);
    EXPECT_TRUE(light->needsupdate[Light::Dynamic]);
    EXPECT_EQ(child->GetShadowMode(), Light::Static);
    ClearFlags(light);
    // The child is given another mode so that the next call has something to overwrite. The light
    // already has that mode, which keeps its own flags clear.
    child->SetShadowMode(0, false);
    light->SetShadowMode(Light::Static, true);
    EXPECT_FALSE(light->needsupdate[Light::Static]);
    EXPECT_EQ(child->GetShadowMode(), Light::Static);

    // Drawing through a light does not invalidate its own maps.
    ClearFlags(light);
    // The switch is static and holds for every light, so it is on for this one call only.
    Light::drawingthroughlight = true;
    light->InvalidateShadows(Light::Dynamic);
    Light::drawingthroughlight = false;
    EXPECT_FALSE(light->needsupdate[Light::Dynamic]);
}

// Script-assigned shadow bits never index outside the light's tables.
TEST_F(LightTest, ReassignedModeBitsAreRangeChecked)
{
    // Declared before the bits are changed, so they are put back however the test ends.
    ModeBits restore;
    PointLight* light = Make<PointLight>();
    ClearFlags(light);
    // Both values lie outside the flag table, whose indexes are 0 to 2. Used unchecked, 8 would
    // write past its end and -1 before its start.
    Light::Dynamic = 8;
    Light::Static = -1;
    light->InvalidateShadows(8);
    light->SetShadowMode(8 | 1, false);
    // The mode itself is stored as given, 8 | 1 = 9; the range check applies to the flags and not
    // to the mode.
    EXPECT_EQ(light->GetShadowMode(), 9);
    EXPECT_FALSE(light->needsupdate[0] || light->needsupdate[1] || light->needsupdate[2]);
    // An index outside the table gives null, so whoever asks for a flag has to check the pointer
    // before writing through it.
    EXPECT_EQ(light->NeedsUpdateFlag(3), nullptr);
    EXPECT_EQ(light->NeedsUpdateFlag(-1), nullptr);

    // A bit still inside the table is the one used from then on.
    Light::Dynamic = 1;
    light->InvalidateShadows(1);
    EXPECT_TRUE(light->needsupdate[1]);
}

TEST_F(LightTest, ShadowStagesOutsideZeroToThreeAreRefused)
{
    PrintCapture printed;
    DirectionalLight* light = Make<DirectionalLight>();
    light->SetShadowOffset(0.5f, 2.0f, 1);
    EXPECT_EQ(light->GetShadowOffset(1).x, 0.5f);
    // The y value of 2 comes back as it was set, so the offset is not clamped to the default of 1.
    EXPECT_EQ(light->GetShadowOffset(1).y, 2.0f);
    for (int stage : {-1, 4, 1000000})
    {
        SCOPED_TRACE(stage);
        light->SetShadowOffset(9.0f, 9.0f, stage);
        // Reading a refused stage gives zero instead of the 9 that was offered.
        EXPECT_EQ(light->GetShadowOffset(stage).x, 0.0f);
    }
    EXPECT_TRUE(printed.Contains("Error: Invalid shadow stage 4."));
    // The last valid stage keeps its default, so the write to stage 4 did not end up in its
    // neighbour.
    EXPECT_FLOAT_EQ(light->GetShadowOffset(3).x, 0.75f);
}

TEST_F(LightTest, MovingSetsTheMovedFlagExceptForTheSun)
{
    DirectionalLight* sun = Make<DirectionalLight>();
    PointLight* point = Make<PointLight>();
    SpotLight* spot = Make<SpotLight>();
    // Clears whatever creation left, so that only the moves below count.
    sun->moved = point->moved = spot->moved = false;
    sun->SetPosition(1, 2, 3);
    point->SetPosition(1, 2, 3);
    spot->SetPosition(1, 2, 3);
    EXPECT_FALSE(sun->moved);
    EXPECT_TRUE(point->moved);
    EXPECT_TRUE(spot->moved);
}

TEST_F(LightTest, PointLightVolume)
{
    PointLight* light = Make<PointLight>();
    light->SetPosition(10, 0, 0);
    light->SetRange(3.0f);
    EXPECT_FLOAT_EQ(light->GetRange().x, 0.02f);
    // The light stands at x 10 with a range of 3, so the world box runs from 7 to 13 in x.
    ExpectVec3(light->aabb.min, 7, -3, -3);
    ExpectVec3(light->aabb.max, 13, 3, 3);
    EXPECT_TRUE(light->IntersectsPoint(Vec3(12.9f, 0, 0), 0.0f));
    // Exactly at far + margin is outside.
    EXPECT_FALSE(light->IntersectsPoint(Vec3(14, 0, 0), 1.0f));
    // The distance is 3.9 against 3 + 1 = 4. The point before it, at exactly 4, is outside, so the
    // comparison is strict.
    EXPECT_TRUE(light->IntersectsPoint(Vec3(13.9f, 0, 0), 1.0f));
}

TEST_F(LightTest, SpotLightConeAndVolume)
{
    SpotLight* light = Make<SpotLight>();
    ClearFlags(light);
    // These are the default angles, and setting them again marks no shadow map.
    light->SetConeAngles(45.0f, 35.0f);
    EXPECT_FALSE(light->needsupdate[Light::Dynamic]);
    light->SetConeAngles(30.0f, 20.0f);
    EXPECT_TRUE(light->needsupdate[Light::Dynamic]);
    const float s = Math::Tan(30.0f) * 10.0f;
    EXPECT_NEAR(s, 5.774f, 1e-3f);
    ExpectVec3(light->localaabb.max, s, s, 10);
    // The four corners lie at the far end of the pyramid; this one is on the negative x and
    // positive y side.
    ExpectVec3(light->corners[2], -s, s, 10);
    light->SetConeAngles(45.0f, 35.0f);

    // Without a margin: depth and the round cone decide.
    struct Case
    {
        Vec3 point;
        float margin;
        bool inside;
    };
    // At depth 5 the 45 degree cone has a radius of 5, so x 6 is out and x 4 is in. The point (7,
    // 7, 9) is 9.9 from the axis, beyond the radius of 9, but within 9 along x and along y, so
    // only the pyramid holds it. Half a unit behind the light needs a margin of more than 0.5.
    const std::vector<Case> cases = {
        {Vec3(0, 0, 5), 0.0f, true},     {Vec3(6, 0, 5), 0.0f, false}, {Vec3(4, 0, 5), 0.0f, true},
        {Vec3(0, 0, 10.5f), 0.0f, false}, {Vec3(0, 0, 0.01f), 0.0f, false},
        // With a margin the pyramid's planes decide: its corners reach
        // beyond the round cone.
        {Vec3(7, 7, 9), 0.01f, true},    {Vec3(7, 7, 9), 0.0f, false}, {Vec3(0, 0, -0.5f), 0.4f, false},
        {Vec3(0, 0, -0.5f), 0.6f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z << " margin " << c.margin);
        EXPECT_EQ(light->IntersectsPoint(c.point, c.margin), c.inside);
    }

    // The planes follow the light when it moves.
    light->SetPosition(100, 0, 0);
    // The margin is above 0, so these two checks go through the planes: the new place is inside
    // and the old one no longer is.
    EXPECT_TRUE(light->IntersectsPoint(Vec3(100, 0, 5), 0.01f));
    EXPECT_FALSE(light->IntersectsPoint(Vec3(0, 0, 5), 0.01f));
}

TEST_F(LightTest, ProbeDefaultsAndVisibility)
{
    Probe* probe = Probe::Create();
    // Make is for types built by their constructor; the probe comes from Create and is added to
    // the list by hand.
    made.push_back(probe);
    EXPECT_EQ(probe->GetClass(), Object::ProbeClass);
    EXPECT_EQ(probe->GetShadowMode(), 1);
    EXPECT_FLOAT_EQ(probe->aabbpadding, 0.16f);
    ExpectVec3(probe->localaabb.min, -0.5f, -0.5f, -0.5f);
    ExpectVec3(probe->localaabb.max, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(world->probes.size(), 1u);
}

TEST_F(LightTest, CreatorsMakeNothingWithoutADriver)
{
    // Another test in the same process may have started a driver, and the creators would then
    // succeed.
    if (GraphicsDriver::Peek() != nullptr) GTEST_SKIP() << "a graphics driver runs in this process";
    // A server's scripts get none of them, and go on.
    EXPECT_EQ(DirectionalLight::Create(), nullptr);
    EXPECT_EQ(SpotLight::Create(), nullptr);
    EXPECT_EQ(PointLight::Create(), nullptr);
    EXPECT_EQ(Decal::Create(nullptr), nullptr);
}

// The device-made lights: creation paths, parents and the volume meshes.
TEST(DeviceLightTest, CreationAndVolumeMeshes)
{
    REQUIRE_GL();
    World* world = World::Create();
    Pivot* parent = Pivot::Create();
    // Away from the origin, so the checks below can tell a light placed at its parent from one
    // placed at the world's origin.
    parent->SetPosition(5, 0, 0);

    PointLight* point = PointLight::Create(parent);
    ASSERT_NE(point, nullptr);
    // A point light ends up at the world's origin even under a parent. The spot light, the sun and
    // the probe below start at the parent's place.
    ExpectVec3(point->GetPosition(true), 0, 0, 0);
    ASSERT_NE(point->GetHelperSurface(), nullptr);
    EXPECT_EQ(point->GetHelperSurface()->CountVertices(), 1984);
    EXPECT_EQ(point->GetHelperSurface()->CountTriangles(), 960);

    SpotLight* spot = SpotLight::Create(parent);
    ASSERT_NE(spot, nullptr);
    ExpectVec3(spot->GetPosition(true), 5, 0, 0);
    ASSERT_NE(spot->GetHelperSurface(), nullptr);
    EXPECT_EQ(spot->GetHelperSurface()->CountVertices(), 17);
    EXPECT_EQ(spot->GetHelperSurface()->CountTriangles(), 30);
    spot->SetConeAngles(30.0f, 20.0f);
    // Changing the cone reshapes the existing mesh at once: tan 30 x 10 = 5.774.
    EXPECT_NEAR(spot->GetHelperSurface()->GetVertexPosition(1).x, Math::Tan(30.0f) * 10.0f, 1e-4f);

    DirectionalLight* sun = DirectionalLight::Create(parent);
    ASSERT_NE(sun, nullptr);
    ExpectVec3(sun->GetPosition(true), 5, 0, 0);

    // Copies are lights of the same kind with the light's range rules.
    Entity* copy = spot->Copy(false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClass(), Object::SpotLightClass);
    EXPECT_EQ(static_cast<SpotLight*>(copy)->GetRange().y, 10.0f);
    copy->Release();
    struct Kind
    {
        Light* light;
        int classid;
    };
    for (const Kind& kind : std::vector<Kind>{{point, Object::PointLightClass},
                                               {spot, Object::SpotLightClass},
                                               {sun, Object::DirectionalLightClass}})
    {
        SCOPED_TRACE(kind.light->GetClassName());
        // Both twins are made before the loop body first runs, so copy and instance exist side by
        // side until each is released.
        for (Entity* twin : {kind.light->Copy(false, false), kind.light->Instance(false, false)})
        {
            ASSERT_NE(twin, nullptr);
            EXPECT_EQ(twin->GetClass(), kind.classid);
            EXPECT_EQ(twin->GetClassName(), kind.light->GetClassName());
            twin->Release();
        }
    }

    // Runs inside this test because its copies need volume meshes, which need the driver, and a
    // current world.
    ExpectCopiesKeepTheLightsOwnSettings();

    Probe* probe = Probe::Create(parent);
    ExpectVec3(probe->GetPosition(true), 5, 0, 0);
    ASSERT_NE(probe->GetCubeMap(), nullptr);
    EXPECT_EQ(probe->GetCubeMap()->GetWidth(), 128);
    Entity* probecopy = probe->Copy(false, false);
    ASSERT_NE(probecopy, nullptr);
    // A copied probe is a plain camera without a material, and not a second probe.
    EXPECT_EQ(probecopy->GetClass(), Object::CameraClass);
    EXPECT_EQ(probecopy->GetMaterial(), nullptr);
    probecopy->Release();

    // The children are released before the parent they hang from.
    for (Entity* entity : std::vector<Entity*>{probe, sun, spot, point, parent}) entity->Release();
    world->Release();
    World::SetCurrent(nullptr);
}

// Which views list a probe or a local light for their lighting pass.
TEST(DeviceLightTest, VisibleListsOfTheLightingPass)
{
    REQUIRE_GL();
    World* world = World::Create();
    Camera* view = Camera::Create();
    Probe* probe = Probe::Create();
    PointLight* point = PointLight::Create();
    SpotLight* spot = SpotLight::Create();
    ASSERT_NE(view, nullptr);

    // Drawing a probe or a local light into a view enters it in that view's list for the lighting
    // pass; the counts below are those entries.
    probe->Draw(view, false, false);
    point->Draw(view, false, false);
    spot->Draw(view, false, false);
    EXPECT_EQ(view->visibleprobes.size(), 1u);
    EXPECT_EQ(view->visiblepointlights.size(), 1u);
    EXPECT_EQ(view->visiblespotlights.size(), 1u);

    // Not through a light camera, nor without deferred lighting, nor (for
    // probes) in a world whose light quality is 0 or during a capture.
    probe->Draw(point, false, false);
    spot->Draw(point, false, false);
    view->SetLightingMode(0);
    probe->Draw(view, false, false);
    point->Draw(view, false, false);
    // Each switch is turned back before the next is tried, so every refusal has a single cause.
    view->SetLightingMode(1);
    world->SetLightQuality(0);
    probe->Draw(view, false, false);
    world->SetLightQuality(1);
    // This switch is static and not tied to the view or the world; left off, it would keep probes
    // out of later tests.
    Probe::probelighting = false;
    probe->Draw(view, false, false);
    Probe::probelighting = true;
    // The lists are not cleared between draws: the single entries are from the first three calls,
    // and one draw wrongly let through would make a 2.
    EXPECT_EQ(view->visibleprobes.size(), 1u);
    EXPECT_EQ(view->visiblepointlights.size(), 1u);
    EXPECT_EQ(view->visiblespotlights.size(), 1u);

    for (Entity* entity : std::vector<Entity*>{spot, point, probe, view}) entity->Release();
    world->Release();
    World::SetCurrent(nullptr);
}

namespace
{
    // A query that has answered that nothing of its entity was seen.
    class HiddenQuery : public OcclusionQuery
    {
    public:
        // The query is tied to the context that is current when the test makes it.
        explicit HiddenQuery(Context* owner) { context = owner; }
        void Reset() override {}
        void Begin() override {}
        void End() override {}
        // Nothing visible, and with the state Available the answer counts as final, so no one
        // waits for the GPU.
        int GetResult() override { return 0; }
        int GetState() override { return Available; }
    };
}

// A light with children is never culled by the view's occlusion step, so its
// own drawing asks: hidden, it stays out of the lighting pass.
TEST(DeviceLightTest, HiddenLightsWithChildrenStayOutOfTheLightingPass)
{
    REQUIRE_GL();
    World* world = World::Create();
    Camera* view = Camera::Create();
    PointLight* point = PointLight::Create();
    SpotLight* spot = SpotLight::Create();
    ASSERT_NE(view, nullptr);
    // Children are put in front of this list later, so releasing it from the start takes each
    // child before its light.
    std::vector<Entity*> made{spot, point, view};
    for (Light* light : std::vector<Light*>{point, spot})
    {
        made.insert(made.begin(), Pivot::Create(light));
        // With its child, out of reach of the view's own position.
        light->SetPosition(0.0f, 0.0f, 50.0f);
        OcclusionQuery* query = new HiddenQuery(gl->currentcontext);
        // Registers the query with both the light and the view, so that drawing this light into
        // this view finds the answer.
        query->Register(light, &light->GetExtras().occlusionqueries, view, &view->occlusionqueries);
        // Confirms that the view lets the light through; the empty lists below are then the work
        // of the light's own Draw.
        EXPECT_FALSE(view->CullsEntity(light));
        light->Draw(view, false, false);
    }
    EXPECT_TRUE(view->visiblepointlights.empty());
    EXPECT_TRUE(view->visiblespotlights.empty());

    // Without occlusion culling the view takes them.
    view->SetOcclusionCullingMode(false);
    point->Draw(view, false, false);
    spot->Draw(view, false, false);
    EXPECT_EQ(view->visiblepointlights.size(), 1u);
    EXPECT_EQ(view->visiblespotlights.size(), 1u);

    for (Entity* entity : made) entity->Release();
    world->Release();
    World::SetCurrent(nullptr);
}

// A capture renders in the probe's world and leaves the current one as it
// was, with no camera left behind.
TEST(DeviceLightTest, ProbeCaptureRestoresTheCurrentWorld)
{
    REQUIRE_GL();
    World* home = World::Create();
    Probe* probe = Probe::Create();
    // Made after the probe, so the probe belongs to home while other is current when the capture
    // starts.
    World* other = World::Create();
    ASSERT_EQ(World::GetCurrent(), other);
    // Compared with the count after the capture, so it does not matter how many cameras the world
    // lists by itself.
    const size_t cameras = home->cameras.size();
    probe->Render();
    EXPECT_EQ(World::GetCurrent(), other);
    EXPECT_EQ(home->cameras.size(), cameras);
    // Probes are kept out of the lighting pass during a capture, and the switch has to be on again
    // afterwards.
    EXPECT_TRUE(Probe::probelighting);
    // The probe goes before home, the world it was made in.
    probe->Release();
    other->Release();
    home->Release();
    World::SetCurrent(nullptr);
}
