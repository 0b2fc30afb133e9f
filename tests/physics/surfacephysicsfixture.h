#pragma once

#include "graphics/testsurface.h"
#include "physicsfixture.h"

namespace Orvane
{
    // A physics world whose models get their surfaces from the memory
    // driver: shapes built from models need no display.
    class SurfacePhysicsTest : public PhysicsTest
    {
    protected:
        SurfaceTestDriver* graphics = nullptr;

        void SetUp() override
        {
            graphics = SurfaceTestDriver::Install();
            PhysicsTest::SetUp();
        }

        void TearDown() override
        {
            PhysicsTest::TearDown();
            graphics->Uninstall();
            graphics->Release();
        }
    };
}
