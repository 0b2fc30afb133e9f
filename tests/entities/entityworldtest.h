#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "core/object.h"
#include "graphics/glfixture.h"
#include "scene/world.h"

namespace Orvane
{
    // A world for entities whose surfaces come from the OpenGL driver: the
    // cases run on a (virtual) X display and skip without one. What a case
    // keeps is released, newest first, before the world.
    class EntityWorldTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        std::vector<Object*> made;

        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            world = World::Create();
        }

        void TearDown() override
        {
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            made.clear();
            if (world != nullptr) world->Release();
            world = nullptr;
            World::SetCurrent(nullptr);
        }

        template <class T>
        T* Keep(T* object)
        {
            if (object != nullptr) made.push_back(object);
            return object;
        }
    };
}
