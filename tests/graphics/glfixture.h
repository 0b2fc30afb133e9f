#pragma once

// The OpenGL driver on its background context, for tests that need GL. Without
// a display (run the tests under xvfb-run) those tests are skipped.

#include <gtest/gtest.h>

#include <cstdlib>

#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    inline OpenGLGraphicsDriver* TestGLDriver()
    {
        static OpenGLGraphicsDriver* driver = []() -> OpenGLGraphicsDriver* {
            const char* display = std::getenv("DISPLAY");
            if (display == nullptr || *display == 0) return nullptr;
            OpenGLGraphicsDriver::Register();
            return dynamic_cast<OpenGLGraphicsDriver*>(GraphicsDriver::GetCurrent());
        }();
        if (driver != nullptr) driver->MakeBackgroundContextCurrent();
        return driver;
    }
}

#define REQUIRE_GL()                                                        \
    OpenGLGraphicsDriver* gl = TestGLDriver();                              \
    if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";    \
    (void)gl
