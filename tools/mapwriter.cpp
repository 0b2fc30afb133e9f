// Writes scene files made in code: the starter's scene at build time, the
// fixtures of the script tests and the seeds of the map reader's fuzz corpus.
//
//   orvane_mapwriter <path> sample <version> [script [world size]]
//   orvane_mapwriter <path> prefab [script]
//   orvane_mapwriter <path> reference <prefab path>
//   orvane_mapwriter <path> door <script>
//   orvane_mapwriter <path> sliver
//   orvane_mapwriter <path> level
//   orvane_mapwriter <path> lamps
//   orvane_mapwriter <path> yard
//   orvane_mapwriter <path> walkway [world size]
//   orvane_mapwriter <path> blockfloor [block height [whole]]
//   orvane_mapwriter <path> hostile <axis 0-2> <value>
//   orvane_mapwriter <path> starter <game folder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mapwriter.h"
#include "tools/texwriter.h"

namespace MW = Orvane::MapWriter;

namespace
{
    // The terrain's two layer textures, written beside the scene.
    const char* const GrassPath = "Materials/Terrain/grass.tex";
    const char* const RockPath = "Materials/Terrain/rock.tex";

    // A square texture of two colours in a coarse checker with some grain,
    // with its whole mipmap chain (each texel of a level the mean of four).
    Orvane::TexWriter::File GroundTexture(int r0, int g0, int b0, int r1, int g1, int b1)
    {
        const int size = 32;
        std::vector<unsigned char> texels(size_t(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const bool odd = (x / 8 + y / 8) % 2 == 1;
                const int grain = ((x * 7 + y * 13) % 5) * 4;
                const int base[3] = {odd ? r1 : r0, odd ? g1 : g0, odd ? b1 : b0};
                unsigned char* t = &texels[(size_t(y) * size + size_t(x)) * 4];
                for (int c = 0; c < 3; ++c) t[c] = (unsigned char)std::min(255, base[c] + grain);
                t[3] = 255;
            }
        Orvane::TexWriter::File file;
        file.format = 1;   // RGBA
        file.filter = 1;   // smooth
        file.width = file.height = size;
        for (int side = size; side >= 1; side /= 2)
        {
            Orvane::TexWriter::Level level;
            level.width = level.height = side;
            level.datasize = side * side * 4;
            level.data = texels;
            file.levels.push_back(level);
            const int half = side / 2;
            std::vector<unsigned char> next(size_t(half) * half * 4);
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        int sum = 0;
                        for (int j = 0; j < 2; ++j)
                            for (int i = 0; i < 2; ++i) sum += texels[(size_t(2 * y + j) * side + size_t(2 * x + i)) * 4 + c];
                        next[(size_t(y) * half + size_t(x)) * 4 + c] = (unsigned char)((sum + 2) / 4);
                    }
            texels = next;
        }
        return file;
    }

    bool WriteStarterTextures(const std::string& folder)
    {
        return Orvane::TexWriter::Write(folder + "/" + GrassPath, GroundTexture(70, 120, 50, 85, 135, 60)) &&
               Orvane::TexWriter::Write(folder + "/" + RockPath, GroundTexture(120, 115, 105, 140, 135, 125));
    }

    // The floor's top stands this high, above the lake around it.
    constexpr float Ground = 1.0f;
    constexpr int StaticShadow = 1;
    constexpr int DynamicShadow = 2;
    constexpr int SceneCollision = 2;

    // 64 samples, 4 units apart: flat under the floor, hills around it with
    // rock on their tops, and a lake in front of the camera.
    void StarterTerrain(MW::Terrain& terrain)
    {
        const int size = 64;
        terrain.resolution = size;
        terrain.scale = {4, 24, 4};
        terrain.heights.resize(size_t(size) * size);
        terrain.alphamaps[0].assign(size_t(size) * size * 4u, 0);
        for (int x = 0; x < size; ++x)
            for (int z = 0; z < size; ++z)
            {
                const double h = MW::StarterHeight(x, z, Ground);
                const size_t at = size_t(z) * size + size_t(x);
                terrain.heights[at] = uint16_t(std::lround(std::min(1.0, std::max(0.0, h)) * 65535.0));
                // Rock (layer 1) shows where the hills are high.
                if (h > 0.3) terrain.alphamaps[0][at * 4u + 1u] = 255;
            }
        terrain.layers[0].scale = 6;
        terrain.layers[0].textures[0] = GrassPath;
        terrain.layers[1].scale = 8;
        terrain.layers[1].textures[0] = RockPath;
    }

    MW::Entity& Block(MW::Map& map, int id, const std::string& name, float sx, float sy, float sz, float x, float y,
                      float z, float r, float g, float b)
    {
        MW::Entity& block = map.Add(MW::BrushClass, id);
        block.name = name;
        block.brush = MW::BoxBrush(sx, sy, sz);
        block.position = {x, y + Ground, z};
        block.color[0][0] = r;
        block.color[0][1] = g;
        block.color[0][2] = b;
        block.shadowmode = StaticShadow;
        block.collisiontype = SceneCollision;
        return block;
    }

    // The starter's lit scene: the world's light and water, the terrain with
    // its grass and rock, the camera with the listener riding on it, the sun,
    // the floor and the blocks on it (static brushes: they load as a few merged models that
    // dropped boxes land on), the fire and the waving arm.
    MW::Map Starter()
    {
        MW::Map map;
        map.version = MW::NewestVersion;
        map.world.ambient[0] = 0.28f;
        map.world.ambient[1] = 0.3f;
        map.world.ambient[2] = 0.36f;
        map.world.watermode = 1;
        map.world.waterheight = Ground - 0.4f;
        map.world.watercolor[0] = 0.15f;
        map.world.watercolor[1] = 0.3f;
        map.world.watercolor[2] = 0.4f;
        map.world.watercolor[3] = 1.0f;
        StarterTerrain(map.terrain);

        MW::Entity& camera = map.Add(MW::CameraClass, 1);
        camera.name = "camera";
        camera.position = {0, 3 + Ground, -6};
        camera.rotation = {17, 0, 0};
        camera.shadowmode = StaticShadow | DynamicShadow;
        camera.Add(MW::ListenerClass, 2).name = "listener";

        // It shines from the front left; its shadow map covers the view in
        // stages that follow the camera.
        MW::Entity& sun = map.Add(MW::DirectionalLightClass, 3);
        sun.name = "sun";
        sun.rotation = {42, 35, 0};
        sun.color[0][1] = 0.95f;
        sun.color[0][2] = 0.85f;
        sun.range = 150;
        sun.shadowmode = StaticShadow | DynamicShadow;

        Block(map, 4, "floor", 24, 0.5f, 24, 0, -0.25f, 2, 0.55f, 0.58f, 0.52f);
        Block(map, 5, "", 1.5f, 1.5f, 1.5f, -2.8f, 0.75f, 0.5f, 0.85f, 0.3f, 0.2f);
        Block(map, 6, "", 1, 2.5f, 1, 3.5f, 1.25f, 3, 0.3f, 0.5f, 0.85f);
        Block(map, 7, "", 3, 0.4f, 1, -1, 0.2f, 5, 0.6f, 0.4f, 0.75f);

        // Flames rise from a flat patch, turn from yellow to red and shrink
        // as they fade; light adds up where they overlap.
        MW::Entity& fire = map.Add(MW::EmitterClass, 8);
        fire.name = "fire";
        fire.position = {0.6f, Ground + 0.05f, 0.2f};
        fire.collisiontype = 0;
        MW::Emitter& e = fire.emitter;
        e.particles = 80;
        e.emissionvolume = {0.3f, 0.02f, 0.3f};
        e.duration = 1200;
        e.velocity[0] = {0, 1.4f, 0};
        e.velocity[1] = {0.3f, 0.6f, 0.3f};
        e.acceleration = {0, 0.5f, 0};
        const float flame[2][4] = {{1.0f, 0.7f, 0.15f, 0.35f}, {0.8f, 0.12f, 0.02f, 0.25f}};
        std::copy(&flame[0][0], &flame[0][0] + 8, &e.particlecolor[0][0]);
        e.scalepoints = {{0, 1.6f}, {1, 0.5f}};
        e.maxscale[0] = e.maxscale[1] = 2.5f;
        e.rotationspeed = 40;

        // The skinned arm made by the model writer; it moves, so it casts
        // dynamic shadows.
        MW::Entity& arm = map.Add(MW::ModelClass, 9);
        arm.name = "arm";
        arm.modelpath = "Models/arm.mdl";
        arm.position = {0.3f, Ground, -1.8f};
        arm.scale = {1.2f, 1.2f, 1.2f};
        arm.color[0][0] = 0.9f;
        arm.color[0][1] = 0.75f;
        arm.color[0][2] = 0.6f;
        arm.shadowmode = DynamicShadow;
        return map;
    }
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr,
                     "usage: %s <path> sample <version> [script] | prefab [script] | reference <path> | "
                     "door <script> | sliver | level | lamps | yard | walkway | blockfloor | hostile <axis> <value> | starter <game folder>\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[2];
    MW::Map map;
    if (kind == "sample" && argc > 3)
    {
        map = MW::Sample(std::atoi(argv[3]), argc > 4 ? argv[4] : "");
        if (argc > 5) map.world.size = float(std::atof(argv[5]));
    }
    else if (kind == "prefab")
        map = MW::PrefabSample(argc > 3 ? argv[3] : "");
    else if (kind == "reference" && argc > 3)
        map = MW::ReferenceSample(argv[3]);
    else if (kind == "door" && argc > 3)
        map = MW::DoorSample(argv[3]);
    else if (kind == "sliver")
        map = MW::SliverSample();
    else if (kind == "level")
        map = MW::LevelSample();
    else if (kind == "lamps")
        map = MW::LampSample();
    else if (kind == "yard")
        map = MW::YardSample();
    else if (kind == "walkway")
    {
        map = MW::WalkwaySample();
        if (argc > 3) map.world.size = float(std::atof(argv[3]));
    }
    else if (kind == "blockfloor")
        map = MW::BlockFloorSample(argc > 3 ? float(std::atof(argv[3])) : 0.5f,
                                   !(argc > 4 && std::string(argv[4]) == "whole"));
    else if (kind == "hostile" && argc > 4)
        map = MW::HostileBrushSample(std::atoi(argv[3]), std::strtof(argv[4], nullptr));
    else if (kind == "starter" && argc > 3)
    {
        map = Starter();
        if (!WriteStarterTextures(argv[3]))
        {
            std::fprintf(stderr, "cannot write the terrain textures into %s\n", argv[3]);
            return 1;
        }
    }
    else
    {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!MW::Save(map, argv[1]))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
