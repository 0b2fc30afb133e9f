#pragma once

// The OpenGL driver on its background context, for tests that need GL. Without
// a display (run the tests under xvfb-run) those tests are skipped.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "drivers/opengl/openglgraphicsdriver.h"
#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "graphics/graphicsdriver.h"
#include "scene/world.h"
#include "support/starterdir.h"

namespace Orvane
{
    // The driver comes with the services the program installs beside it, so
    // that worlds load, render and redraw shadows as they do in the game.
    inline OpenGLGraphicsDriver* TestGLDriver()
    {
        static OpenGLGraphicsDriver* driver = []() -> OpenGLGraphicsDriver* {
            const char* display = std::getenv("DISPLAY");
            if (display == nullptr || *display == 0) return nullptr;
            OpenGLGraphicsDriver::Register();
            DriverGraphicsService::Install();
            LightShadowService::Install();
            return dynamic_cast<OpenGLGraphicsDriver*>(GraphicsDriver::GetCurrent());
        }();
        if (driver != nullptr) driver->MakeBackgroundContextCurrent();
        return driver;
    }

    // A test that draws with the starter's shaders: the driver loads them (and
    // the cameras the BFN texture) by relative path, so the starter is the
    // working folder until the test ends. A derived SetUp calls this one first
    // and returns when IsSkipped() or HasFatalFailure(); a derived TearDown
    // releases its own things, then calls this one.
    class GLStarterTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            ASSERT_NE(getcwd(olddir, sizeof(olddir)), nullptr);
            ASSERT_EQ(chdir(StarterDir().c_str()), 0);
        }

        void TearDown() override
        {
            if (olddir[0] != 0) { EXPECT_EQ(chdir(olddir), 0); }
        }

        OpenGLGraphicsDriver* gl = nullptr;

    private:
        char olddir[PATH_MAX] = {};
    };

    // The same with a fresh current world, released after the derived TearDown.
    class GLWorldTest : public GLStarterTest
    {
    protected:
        void SetUp() override
        {
            GLStarterTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            world = World::Create();
            ASSERT_NE(world, nullptr);
        }

        void TearDown() override
        {
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
            GLStarterTest::TearDown();
        }

        World* world = nullptr;
    };
}

#define REQUIRE_GL()                                                        \
    OpenGLGraphicsDriver* gl = TestGLDriver();                              \
    if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";    \
    (void)gl
