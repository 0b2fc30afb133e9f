#pragma once

// The fixture of the mesh tests: the memory driver of testsurface.h installed
// for each test, a fresh surface from it, and a shared-corner cube.

#include <gtest/gtest.h>

#include "graphics/testsurface.h"
#include "math/vec3.h"

namespace Orvane
{
    // A memory driver installed for each test and a fresh surface from it.
    class SurfaceFixture : public testing::Test
    {
    protected:
        SurfaceTestDriver* testdriver = nullptr;
        Surface* surface = nullptr;

        void SetUp() override
        {
            testdriver = SurfaceTestDriver::Install();
            surface = Surface::Create();
            ASSERT_NE(surface, nullptr);
        }

        void TearDown() override
        {
            if (surface != nullptr) surface->Release();
            testdriver->Uninstall();
            delete testdriver;
        }

        // Eight shared corners (index = 4x + 2y + z, coordinates +-0.5) and two
        // triangles (a, b, c), (a, c, d) per face, wound counter-clockwise seen
        // from outside.
        static const int (&CubeFaces())[6][4]
        {
            static const int faces[6][4] = {{4, 6, 7, 5}, {0, 1, 3, 2}, {2, 3, 7, 6},
                                            {0, 4, 5, 1}, {1, 5, 7, 3}, {0, 2, 6, 4}};
            return faces;
        }
        static Vec3 CubeFaceNormal(int face)
        {
            static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            return Vec3(n[face][0], n[face][1], n[face][2]);
        }
        static void BuildCube(Surface* s)
        {
            for (int i = 0; i < 8; ++i)
                s->AddVertex((i & 4) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 1) ? 0.5f : -0.5f, 0, 0, 0, 0, 0,
                             0, 0, 1, 1, 1, 1);
            for (const auto& f : CubeFaces())
            {
                s->AddTriangle(f[0], f[1], f[2]);
                s->AddTriangle(f[0], f[2], f[3]);
            }
        }
    };
}
