#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/camera.h"
#include "entities/emitter.h"
#include "entities/model.h"
#include "entities/particleemitterservice.h"
#include "graphics/glfixture.h"
#include "physics/collision.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // Emitters keep their quads in a surface of the OpenGL driver: these run
    // on a (virtual) X display and skip without one. Random numbers come
    // from seeded generators.
    class EmitterTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        std::vector<Entity*> made;

        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            world = World::Create();
            std::srand(7);
            Math::SeedRandom(7);
        }

        void TearDown() override
        {
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
        }

        Emitter* Make(int count = 10)
        {
            Emitter* emitter = Emitter::Create(count);
            made.push_back(emitter);
            return emitter;
        }

        static std::vector<float> Times(Emitter* emitter)
        {
            std::vector<float> times;
            for (const Particle& p : emitter->particles) times.push_back(p.time);
            return times;
        }
    };
}

TEST_F(EmitterTest, NewEmitterSchedulesItsPoolOverOneDuration)
{
    Emitter* emitter = Make(10);
    EXPECT_EQ(emitter->GetClass(), Object::EmitterClass);
    EXPECT_EQ(emitter->GetClassName(), "Emitter");
    EXPECT_EQ(emitter->GetDuration(), 3000);
    EXPECT_FLOAT_EQ(emitter->GetInterval(), 300.0f);
    EXPECT_EQ(emitter->GetReleaseQuantity(), 1);
    EXPECT_TRUE(emitter->GetLoopMode());
    EXPECT_FALSE(emitter->GetPaused());
    ExpectVec3(emitter->GetVelocity(0), 0.0f, 0.3f, 0.0f);
    ExpectVec3(emitter->GetFacingDirection(), 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(emitter->CountAlphaControlPoints(), 4);
    EXPECT_EQ(emitter->surface->CountVertices(), 40);
    EXPECT_EQ(emitter->surface->CountTriangles(), 20);
    const std::vector<float> expected = {0, -300, -600, -900, -1200, -1500, -1800, -2100, -2400, -2700};
    EXPECT_EQ(Times(emitter), expected);
    // Every quad slot is taken once.
    std::vector<bool> slots(10, false);
    for (const Particle& p : emitter->particles) slots.at(size_t(p.index)) = true;
    EXPECT_EQ(std::count(slots.begin(), slots.end(), true), 10);
    EXPECT_EQ(world->CountEntities(Object::EmitterClass), 1);

    emitter->SetReleaseQuantity(5);
    EXPECT_FLOAT_EQ(emitter->GetInterval(), 1500.0f);
    const std::vector<float> grouped = {0, 0, 0, 0, 0, -1500, -1500, -1500, -1500, -1500};
    EXPECT_EQ(Times(emitter), grouped);

    emitter->SetDuration(2000);
    emitter->SetReleaseQuantity(2);
    emitter->SetParticleCount(20);
    EXPECT_FLOAT_EQ(emitter->GetInterval(), 200.0f);
    EXPECT_EQ(emitter->surface->CountVertices(), 80);

    // The loop switch restarts the emission only when it turns looping on.
    emitter->Update();
    const std::vector<float> after = Times(emitter);
    emitter->SetLoopMode(false);
    EXPECT_EQ(Times(emitter), after);
    emitter->SetLoopMode(true);
    EXPECT_NE(Times(emitter), after);
}

TEST_F(EmitterTest, CurvesAndColours)
{
    Emitter* emitter = Make();
    const std::vector<std::pair<float, float>> alpha = {
        {0.0f, 0.0f}, {1.0f / 12.0f, 0.5f}, {1.0f / 6.0f, 1.0f}, {0.5f, 1.0f}, {2.0f / 3.0f, 1.0f},
        {5.0f / 6.0f, 0.5f}, {1.0f, 0.0f}, {1.5f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& [age, value] : alpha) EXPECT_NEAR(emitter->GetAlphaAtTime(age), value, 1e-5f) << "age " << age;
    EXPECT_FLOAT_EQ(emitter->GetScaleAtTime(0.5f), 1.0f);
    emitter->ClearAlphaControlPoints();
    EXPECT_FLOAT_EQ(emitter->GetAlphaAtTime(0.3f), 1.0f);
    emitter->AddAlphaControlPoint(0.0f, 0.0f);
    emitter->AddAlphaControlPoint(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(emitter->GetAlphaAtTime(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(emitter->GetAlphaAtTime(2.0f), 1.0f);

    struct ColourCase
    {
        float r, g, b;
        Vec4 hsv;
    };
    const std::vector<ColourCase> colours = {
        {1, 0, 0, Vec4(0, 1, 255, 1)},     {0, 1, 0, Vec4(120, 1, 255, 1)}, {0, 0, 1, Vec4(240, 1, 255, 1)},
        {0, 0, 0, Vec4(0, 0, 0, 1)},       {1, 0, 1, Vec4(300, 1, 255, 1)}, {0.5f, 0.5f, 0.5f, Vec4(0, 0, 127.5f, 1)}};
    for (const ColourCase& c : colours)
    {
        emitter->SetParticleColor(c.r, c.g, c.b, 1.0f, 1);
        const Vec4 got = emitter->colorhsv[1];
        EXPECT_NEAR(got.x, c.hsv.x, 1e-3f) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(got.y, c.hsv.y, 1e-5f);
        EXPECT_NEAR(got.z, c.hsv.z, 1e-3f);
        EXPECT_EQ(emitter->GetParticleColor(1), Vec4(c.r, c.g, c.b, 1.0f));
    }
    // Grey keeps its value in every channel; a hue of 360 is red's.
    ExpectVec3(HSVToRGB(0.0f, 0.0f, 127.5f), 0.5f, 0.5f, 0.5f);
    ExpectVec3(HSVToRGB(360.0f, 1.0f, 255.0f), 0.0f, 0.0f, 0.0f);
    ExpectVec3(HSVToRGB(120.0f, 1.0f, 255.0f), 0.0f, 1.0f, 0.0f);

    emitter->SetFacingDirection(0.0f, 0.0f, 5.0f);
    ExpectVec3(emitter->GetFacingDirection(), 0.0f, 0.0f, 1.0f);
    emitter->SetMaxScale(2.0f);
    EXPECT_EQ(emitter->GetMaxScale().x, 2.0f);
    EXPECT_EQ(emitter->GetMaxScale().y, 2.0f);
}

TEST_F(EmitterTest, ParticlesRiseFadeAndTurnHueTheShortWay)
{
    Emitter* emitter = Make(1);
    emitter->SetEmissionVolume(0.0f, 0.0f, 0.0f);
    emitter->SetParticleColor(1.0f, 0.0f, 0.0f, 1.0f, 0);
    emitter->SetParticleColor(1.0f, 0.0f, 0.0f, 1.0f, 1);
    emitter->colorhsv[0].x = 350.0f;
    emitter->colorhsv[1].x = 10.0f;
    Particle& p = emitter->particles[0];
    EXPECT_EQ(p.time, 0.0f);
    emitter->Update();   // released: the time moves past 0
    EXPECT_EQ(emitter->livecount, 1);
    const float y0 = p.position.y;
    emitter->Update();
    EXPECT_NEAR(p.position.y - y0, 0.3f / 60.0f, 1e-6f);

    const std::vector<std::pair<float, float>> hues = {{0.25f, 355.0f}, {0.5f, 360.0f}, {0.75f, 5.0f}};
    for (const auto& [age, hue] : hues)
    {
        p.time = age * 3000.0f;
        p.Update();
        EXPECT_NEAR(p.color.x, hue, 1e-3f) << "age " << age;
    }
    p.time = 3000.0f / 12.0f;
    p.Update();
    EXPECT_NEAR(p.color.w, 0.5f, 1e-5f);

    // A time exactly at the duration counts as it was.
    p.time = 3000.0f - 1000.0f / 60.0f;
    emitter->Update();
    EXPECT_EQ(emitter->livecount, 1);
}

TEST_F(EmitterTest, WaitingParticlesFollowAndReleasedOnesStay)
{
    Emitter* emitter = Make(2);
    emitter->SetEmissionVolume(0.0f, 0.0f, 0.0f);
    emitter->Update();
    Particle& released = emitter->particles[0];
    Particle& waiting = emitter->particles[1];
    ASSERT_GT(released.time, 0.0f);
    ASSERT_LE(waiting.time, 0.0f);
    const Vec3 before = released.position;
    emitter->SetPosition(5.0f, 0.0f, 0.0f);
    ExpectVec3(released.position, before.x, before.y, before.z);
    ExpectVec3(waiting.position, 5.0f, 0.0f, 0.0f);
}

// Finished is every particle released and dead (or, paused, none alive):
// the quiet between two bursts is not the end. Two bursts of 10, 500 ms apart, each living 100 ms:
// the second is released at update 30 and dead by update 37.
TEST_F(EmitterTest, AutoReleasingEmittersGoWhenFinished)
{
    // Paused with no particle alive, it is done at its next update.
    Emitter* paused = Emitter::Create(3);
    paused->SetLoopMode(false, true);
    paused->Pause();
    paused->AddRef();
    paused->Update();
    EXPECT_EQ(paused->GetRefCount(), 1);
    paused->Release();

    Emitter* emitter = Emitter::Create(20);
    emitter->SetDuration(100);
    emitter->SetReleaseQuantity(10);
    emitter->SetInterval(500.0f);
    emitter->SetLoopMode(false, true);
    emitter->AddRef();
    int quiet = 0, second = 0, gone = 0;
    for (int update = 1; update <= 60 && gone == 0; ++update)
    {
        emitter->Update();
        if (quiet == 0 && update > 1 && emitter->livecount == 0) quiet = update;
        if (quiet != 0 && second == 0 && emitter->livecount > 0) second = update;
        if (emitter->GetRefCount() == 1) gone = update;
    }
    // The first burst lives its 100 ms: six or seven steps of 16.7 ms.
    EXPECT_GE(quiet, 6);
    EXPECT_LE(quiet, 7);
    // Due at update 30; the sum of 30 steps may fall either side of 500 ms.
    EXPECT_GE(second, 30);
    EXPECT_LE(second, 31);
    EXPECT_GT(gone, second);
    EXPECT_LE(gone, second + 7);
    emitter->Release();
}

TEST_F(EmitterTest, WorldUpdateStepsEmittersThroughTheService)
{
    ParticleEmitterService::Install();
    Emitter* emitter = Make(4);
    world->Update();
    EXPECT_TRUE(emitter->updated);
    EXPECT_EQ(emitter->livecount, 1);
    EmitterService::SetCurrent(nullptr);
}

// Counts of zero or below would divide by zero in the schedule; control-point
// and colour indexes outside the lists are refused rather than read.
TEST_F(EmitterTest, RefusesCountsAndIndexesOutsideTheirRange)
{
    Emitter* emitter = Make(10);
    PrintCapture capture;
    emitter->SetParticleCount(0);
    emitter->SetParticleCount(-4);
    emitter->SetReleaseQuantity(0);
    EXPECT_EQ(emitter->GetParticleCount(), 10);
    EXPECT_EQ(emitter->GetReleaseQuantity(), 1);
    EXPECT_FLOAT_EQ(emitter->GetInterval(), 300.0f);
    EXPECT_TRUE(capture.Contains("Error: Particle count must be at least 1."));
    EXPECT_TRUE(capture.Contains("Error: Release quantity must be at least 1."));
    EXPECT_EQ(emitter->GetAlphaControlPointTime(4), 0.0f);
    EXPECT_EQ(emitter->GetScaleControlPointValue(0), 0.0f);
    EXPECT_EQ(emitter->GetAlphaControlPointValue(-1), 0.0f);
    EXPECT_FLOAT_EQ(emitter->GetAlphaControlPointTime(1), 1.0f / 6.0f);
    EXPECT_TRUE(capture.Contains("Error: Control point index 4 is out of range."));
    emitter->SetParticleColor(1, 1, 1, 1, 2);
    emitter->SetVelocity(1, 1, 1, 5);
    ExpectVec3(emitter->GetVelocity(0), 0.0f, 0.3f, 0.0f);

    Emitter* zero = Make(0);
    EXPECT_EQ(zero->GetParticleCount(), 1);
}

// Every particle costs a record and a quad: a count past the limit that
// scene files keep to is refused with a line and the emitter keeps its pool;
// a new emitter asked for more gets the limit.
TEST_F(EmitterTest, ParticleCountsStopAtTheLimit)
{
    EXPECT_EQ(Emitter::MaxParticles, 1 << 18);
    const std::string line = "Error: Particle count must be at most 262144.";
    Emitter* emitter = Make(10);
    for (int count : {Emitter::MaxParticles + 1, std::numeric_limits<int>::max()})
    {
        PrintCapture capture;
        emitter->SetParticleCount(count);
        EXPECT_TRUE(capture.Contains(line)) << count;
        EXPECT_EQ(emitter->GetParticleCount(), 10);
        EXPECT_EQ(emitter->particles.size(), 10u);
        EXPECT_EQ(emitter->surface->CountVertices(), 40);
    }
    PrintCapture capture;
    Emitter* big = Make(std::numeric_limits<int>::max());
    EXPECT_TRUE(capture.Contains(line));
    EXPECT_EQ(big->GetParticleCount(), Emitter::MaxParticles);
    EXPECT_EQ(big->particles.size(), size_t(Emitter::MaxParticles));
}

TEST_F(EmitterTest, CopiesTakeTheSettingsButNotTheFacing)
{
    Emitter* emitter = Make(6);
    emitter->SetDuration(1200);
    emitter->SetParticleColor(0.0f, 1.0f, 0.0f, 0.5f, 0);
    emitter->SetFacingDirection(1.0f, 0.0f, 0.0f);
    emitter->AddScaleControlPoint(0.0f, 2.0f);
    Emitter* copy = dynamic_cast<Emitter*>(emitter->Copy(false, false));
    ASSERT_NE(copy, nullptr);
    made.push_back(copy);
    EXPECT_EQ(copy->GetDuration(), 1200);
    EXPECT_EQ(copy->GetParticleCount(), 6);
    EXPECT_EQ(copy->GetParticleColor(0), Vec4(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(copy->CountScaleControlPoints(), 1);
    ExpectVec3(copy->GetFacingDirection(), 0.0f, -1.0f, 0.0f);
    ASSERT_NE(copy->surface, nullptr);
    EXPECT_NE(copy->surface, emitter->surface);
    EXPECT_EQ(copy->surface->CountVertices(), 24);
    for (const Particle& p : copy->particles) EXPECT_EQ(p.emitter, copy);
    EXPECT_EQ(world->CountEntities(Object::EmitterClass), 2);
}

// With a collision type, particles bounce off what the response table says
// they collide with, at half speed.
TEST_F(EmitterTest, ParticlesBounceOffWhatTheyCollideWith)
{
    // Surfaces are picked through the physics layer's shapes, and its
    // response table has projectiles collide with props.
    BulletPhysicsDriver::Register();
    Model* floor = Model::Box(4.0f, 1.0f, 4.0f);
    made.push_back(floor);
    floor->SetPosition(0.0f, -0.5f, 0.0f);
    Emitter* emitter = Make(1);
    emitter->SetEmissionVolume(0.0f, 0.0f, 0.0f);
    emitter->SetPosition(0.0f, 0.05f, 0.0f);
    emitter->SetVelocity(0.0f, -6.0f, 0.0f);
    emitter->SetCollisionType(Collision::Projectile);
    Particle& p = emitter->particles[0];
    for (int frame = 0; frame < 4; ++frame) emitter->Update();
    EXPECT_GT(p.velocity.y, 0.0f);
    EXPECT_GT(p.velocity.y, 2.5f);
    EXPECT_LE(p.velocity.y, 3.0f + 1e-4f);
    EXPECT_GT(p.position.y, -0.01f);

    // Without a collision type it falls through.
    Emitter* through = Make(1);
    through->SetEmissionVolume(0.0f, 0.0f, 0.0f);
    through->SetPosition(0.0f, 0.05f, 0.0f);
    through->SetVelocity(0.0f, -6.0f, 0.0f);
    for (int frame = 0; frame < 4; ++frame) through->Update();
    EXPECT_LT(through->particles[0].position.y, -0.2f);
}
