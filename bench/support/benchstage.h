#pragma once

// One window and its context for a whole benchmark run, with the starter as
// the working folder (the driver loads its shaders by relative path). Header
// only: bench/support is no benchmark program of its own.

#include <unistd.h>

#include <cstdlib>

#include "drivers/opengl/openglgraphicsdriver.h"
#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "tests/support/starterdir.h"
#include "window/window.h"

namespace Orvane
{
    struct BenchStage
    {
        OpenGLGraphicsDriver* driver = nullptr;
        Window* window = nullptr;
        Context* context = nullptr;
    };

    // The stage with its context enabled; null without a display or when the
    // window or its context cannot be made. Kept for the run, never released.
    inline BenchStage* OpenBenchStage(const char* title, int width, int height)
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) return nullptr;
        if (chdir(StarterDir().c_str()) != 0) return nullptr;
        // The services the program installs beside its driver, so that a
        // world's frame costs what it costs in the game.
        OpenGLGraphicsDriver::Register();
        DriverGraphicsService::Install();
        LightShadowService::Install();
        auto* driver = dynamic_cast<OpenGLGraphicsDriver*>(GraphicsDriver::GetCurrent());
        if (driver == nullptr) return nullptr;
        Window* window = Window::Create(title, 0, 0, width, height, Window::Titlebar);
        if (window == nullptr) return nullptr;
        Context* context = Context::Create(window, 0);
        if (context == nullptr)
        {
            window->Release();
            return nullptr;
        }
        context->Enable();
        return new BenchStage{driver, window, context};
    }
}
