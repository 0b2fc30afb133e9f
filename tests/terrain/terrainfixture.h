#pragma once

// A current world with the OpenGL driver (the terrain's meshes and textures
// need one), Bullet physics (its heights live in a physics height field) and
// the terrain layer behind the world's terrain service. The starter is the
// working folder, so the terrain finds its shaders.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "graphics/glfixture.h"
#include "scene/terrainservice.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"
#include "terrain/terrainpatch.h"

namespace Orvane
{
    class TerrainClock : public Time::Clock
    {
    public:
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds > 0 ? milliseconds : 0; }
    };

    class TerrainTest : public GLWorldTest
    {
    protected:
        TerrainClock clock;
        std::vector<Object*> made;
        std::string folder;

        void SetUp() override
        {
            BulletPhysicsDriver::Register();
            TerrainLink::Install();
            Time::SetClock(&clock);
            Time::Resume();
            Time::Reset();
            Time::Update();
            GLWorldTest::SetUp();
        }

        void TearDown() override
        {
            for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
            made.clear();
            if (!folder.empty()) std::filesystem::remove_all(folder);
            TerrainService::SetCurrent(nullptr);
            GLWorldTest::TearDown();
            Time::Reset();
            Time::SetClock(nullptr);
        }

        template <class T>
        T* Keep(T* object)
        {
            if (object != nullptr) made.push_back(object);
            return object;
        }

        // A terrain in the world's slot, released by the world.
        Terrain* MakeTerrain(int resolution, bool editable = false)
        {
            Terrain* terrain = Terrain::Create(resolution, editable);
            EXPECT_NE(terrain, nullptr);
            return terrain;
        }

        // Whole physics steps of 1/60 s on a clock of whole milliseconds.
        void Steps(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                clock.now += i % 3 == 2 ? 16 : 17;
                Time::Update();
                world->Update();
            }
        }

        uint16_t Sample(Terrain* terrain, int x, int z)
        {
            return terrain->heights[size_t(z) * size_t(terrain->resolution) + size_t(x)];
        }

        // A file of the test's own with the bytes; its absolute path.
        std::string WriteFile(const std::string& name, const std::string& bytes)
        {
            if (folder.empty())
            {
                std::string pattern = (std::filesystem::temp_directory_path() / "orvane_terrain_XXXXXX").string();
                if (mkdtemp(&pattern[0]) != nullptr) folder = pattern;
            }
            const std::string path = folder + "/" + name;
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (file != nullptr)
            {
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                std::fclose(file);
            }
            return path;
        }
    };
}
