#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/gcsection.h"
#include "entities/camera.h"
#include "graphics/buffer.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "support/vec3expect.h"
#include "terrain/terraincache.h"
#include "terrain/terrainfixture.h"
#include "terrain/vegetationlayer.h"

using namespace Orvane;

namespace
{
    // The two textures of one clipmap level, read back whole.
    struct LevelPixels
    {
        int size = 0;
        int bytes = 0;
        std::vector<unsigned char> colours, normals;

        bool Read(Buffer* level)
        {
            if (level == nullptr) return false;
            Texture* colour = level->GetColorTexture(0);
            Texture* normal = level->GetColorTexture(1);
            if (colour == nullptr || normal == nullptr || colour->GetFormat() != normal->GetFormat()) return false;
            size = colour->GetWidth();
            bytes = colour->GetFormat() == Texture::RGB ? 3 : 4;
            colours.assign(size_t(size) * size_t(size) * size_t(bytes), 0);
            normals.assign(colours.size(), 0);
            colour->GetPixels(colours.data(), 0, 0, 0);
            normal->GetPixels(normals.data(), 0, 0, 0);
            return true;
        }

        const unsigned char* Colour(int x, int y) const { return &colours[At(x, y)]; }
        const unsigned char* Normal(int x, int y) const { return &normals[At(x, y)]; }

    private:
        size_t At(int x, int y) const { return (size_t(y) * size_t(size) + size_t(x)) * size_t(bytes); }
    };

    std::string Repeat(const std::string& unit, size_t count)
    {
        std::string out;
        out.reserve(unit.size() * count);
        for (size_t i = 0; i < count; ++i) out += unit;
        return out;
    }

    std::string FloatBytes(float f)
    {
        std::string out(4, '\0');
        std::memcpy(&out[0], &f, 4);
        return out;
    }
}

TEST_F(TerrainTest, CreateMakesThePatchGridInTheWorldsSlot)
{
    Terrain* terrain = MakeTerrain(128);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(world->terrain, terrain);
    EXPECT_EQ(terrain->GetClassName(), "Terrain");
    EXPECT_EQ(world->CountEntities(Object::TerrainClass), 1);
    ASSERT_EQ(terrain->patches.size(), 4u);
    const float expected[4][2] = {{-64, -64}, {-64, 0}, {0, -64}, {0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(terrain->patches[size_t(i)]->offset.x, expected[i][0]) << i;
        EXPECT_EQ(terrain->patches[size_t(i)]->offset.z, expected[i][1]) << i;
        EXPECT_EQ(terrain->patches[size_t(i)]->GetClass(), Object::TerrainPatchClass);
    }
    EXPECT_EQ(terrain->Copy(), nullptr);
    EXPECT_EQ(terrain->Instance(), nullptr);
    // Every sample of a new terrain is 0, and the patches lie flat.
    for (int i = 0; i < 128 * 128; ++i) ASSERT_EQ(terrain->heights[i], 0);
    EXPECT_EQ(terrain->patches[0]->aabb.min.y, 0.0f);
    EXPECT_EQ(terrain->patches[0]->aabb.max.y, 0.0f);
}

TEST_F(TerrainTest, CreateOfSixtyFourIsOnePatchAtTheCorner)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->patches.size(), 1u);
    ExpectVec3(terrain->patches[0]->offset, -32, 0, -32);
}

TEST_F(TerrainTest, CreateRefusesBadResolutionsASecondTerrainAndNoWorld)
{
    for (int resolution : {100, 32, 16384, 0, -64}) EXPECT_EQ(Terrain::Create(resolution), nullptr) << resolution;
    EXPECT_EQ(world->terrain, nullptr);
    ASSERT_NE(MakeTerrain(64), nullptr);
    EXPECT_EQ(Terrain::Create(64), nullptr);
    world->Clear();
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_NE(Terrain::Create(64), nullptr);
    World::SetCurrent(nullptr);
    EXPECT_EQ(Terrain::Create(64), nullptr);
    World::SetCurrent(world);
}

TEST_F(TerrainTest, ClearingTheWorldInsideADeferredSectionReleasesEachPatchOnce)
{
    ASSERT_NE(MakeTerrain(128), nullptr);
    {
        GCSection section;
        world->Clear();
    }
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_TRUE(world->entities.empty());
    EXPECT_NE(Terrain::Create(64), nullptr);
}

TEST_F(TerrainTest, OnlyAnEditableTerrainLoadsTheEditorShaders)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    for (int m = 0; m < Terrain::MaterialCount; ++m)
        EXPECT_EQ(terrain->materials[m]->GetShader(0) != nullptr, m == 0 || m == 4) << m;
    world->Clear();
    Terrain* editable = MakeTerrain(64, true);
    ASSERT_NE(editable, nullptr);
    for (int m = 0; m < Terrain::MaterialCount; ++m) EXPECT_NE(editable->materials[m]->GetShader(0), nullptr) << m;
}

TEST_F(TerrainTest, SetHeightRoundsClampsAndIgnoresTheOutside)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 300, 1);
    struct Case
    {
        float height;
        uint16_t stored;
    } cases[] = {{0.5f, 32768}, {1.5f, 65535}, {-2.0f, 0}, {1.0f, 65535}, {0.25f, 16384}};
    for (const Case& c : cases)
    {
        terrain->SetHeight(3, 4, c.height);
        EXPECT_EQ(Sample(terrain, 3, 4), c.stored) << c.height;
        EXPECT_FLOAT_EQ(terrain->GetHeight(3, 4), float(double(c.stored) / 65535.0));
    }
    terrain->SetElevation(5, 6, 150.0f, false);
    EXPECT_EQ(Sample(terrain, 5, 6), 32768);
    terrain->SetHeight(-1, 0, 1.0f);
    terrain->SetHeight(64, 0, 1.0f);
    EXPECT_EQ(terrain->GetHeight(-1, 0), 0.0f);
    EXPECT_EQ(terrain->GetHeight(64, 0), 0.0f);
    EXPECT_EQ(terrain->GetHeightmap(1), nullptr);
    EXPECT_EQ(terrain->GetHeightmap(0), terrain->heightmap);
}

TEST_F(TerrainTest, PatchesAtAPointShareTheirEdges)
{
    Terrain* terrain = MakeTerrain(256);
    ASSERT_NE(terrain, nullptr);
    TerrainPatch* found[4];
    struct Case
    {
        int x, z, count;
    } cases[] = {{64, 64, 4}, {64, 10, 2}, {10, 10, 1}, {0, 64, 2}, {255, 255, 1}, {256, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(terrain->GetPatchesAtPoint(c.x, c.z, found), c.count) << c.x << "," << c.z;
    ASSERT_EQ(terrain->GetPatchesAtPoint(0, 64, found), 2);
    EXPECT_EQ(found[0]->gridX, 0);
    EXPECT_EQ(found[0]->gridZ, 1);
    EXPECT_EQ(found[1]->gridZ, 0);
}

TEST_F(TerrainTest, HeightEditsReachThePatchBounds)
{
    Terrain* terrain = MakeTerrain(128);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 100, 1);
    // Without update only flags; the bounds follow the next refresh.
    terrain->SetHeight(10, 10, 1.0f);
    EXPECT_TRUE(terrain->heightsDirty);
    EXPECT_TRUE(terrain->patchBoundsDirty);
    EXPECT_TRUE(terrain->patches[0]->aabbDirty);
    terrain->UpdatePatchBounds(10, 10, 10, 10);
    EXPECT_FALSE(terrain->patchBoundsDirty);
    EXPECT_FLOAT_EQ(terrain->patches[0]->aabb.max.y, 100.0f);
    EXPECT_EQ(terrain->patches[1]->aabb.max.y, 0.0f);
    // With update at once. A patch's bounds read its own 64 x 64 samples, so
    // of the four patches that share sample (64, 64) only (1, 1) rises.
    terrain->SetHeight(64, 64, 0.5f, true);
    const float expected[4] = {100.0f, 0.0f, 0.0f, 50.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(terrain->patches[size_t(i)]->aabb.max.y, expected[i], 0.01f) << i;
}

TEST_F(TerrainTest, LoadHeightmapReadsEveryFormAndRefusesBadFiles)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    const size_t r = 64 * 64;
    struct Case
    {
        std::string name, bytes;
        int mode;
        uint16_t expected;
    } cases[] = {
        {"bytes", std::string(r, '\xff'), 0, 1000},
        {"bytesexplicit", std::string(r, '\x80'), 1, uint16_t(std::trunc(float(128.0 / 255.0) * 1000.0f))},
        {"shorts", Repeat(std::string("\x34\x12", 2), r), 0, 0x1234},
        {"triples", Repeat(std::string("\xff\x00\x00", 3), r), 0, 65535},
        {"floats", Repeat(FloatBytes(0.5f), r), 0, 32767},
        {"twelve", Repeat(FloatBytes(0.25f) + std::string(8, '\x7f'), r), 0, 16383},
    };
    for (const Case& c : cases)
    {
        const std::string path = WriteFile(c.name, c.bytes);
        ASSERT_TRUE(terrain->LoadHeightmap(path, 1.0f, c.mode)) << c.name;
        EXPECT_EQ(Sample(terrain, 0, 0), c.expected) << c.name;
        EXPECT_EQ(Sample(terrain, 63, 63), c.expected) << c.name;
        EXPECT_TRUE(terrain->heightsDirty);
    }
    // The patch bounds are current at once.
    EXPECT_NEAR(terrain->patches[0]->aabb.max.y, 16383.0f / 65535.0f, 1e-6f);

    const uint16_t before = Sample(terrain, 7, 7);
    struct Failure
    {
        std::string name, bytes;
        int mode;
    } failures[] = {
        {"long", std::string(r * 2 + 1, '\x01'), 0},
        {"long2", std::string(r * 2 + 1, '\x01'), 2},
        {"empty", std::string(), 0},
        {"wrongmode", std::string(r * 2, '\x01'), 1},
        {"fivebytes", std::string(r * 5, '\x01'), 5},
    };
    for (const Failure& f : failures)
    {
        EXPECT_FALSE(terrain->LoadHeightmap(WriteFile(f.name, f.bytes), 1.0f, f.mode)) << f.name;
        EXPECT_EQ(Sample(terrain, 7, 7), before) << f.name;
    }
    EXPECT_FALSE(terrain->LoadHeightmap(folder + "/missing.raw"));
}

TEST_F(TerrainTest, ElevationIsBilinearAndNormalsFlatOnFlatGround)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 300, 1);
    terrain->SetHeight(32, 32, 0.2f);
    terrain->SetHeight(33, 32, 0.6f);
    const float h0 = float(Sample(terrain, 32, 32)) / 65535.0f;
    const float h1 = float(Sample(terrain, 33, 32)) / 65535.0f;
    EXPECT_FLOAT_EQ(terrain->GetElevation(0.0f, 0.0f), h0 * 300.0f);
    EXPECT_NEAR(terrain->GetElevation(0.5f, 0.0f), (h0 + h1) / 2.0f * 300.0f, 1e-3f);
    EXPECT_NEAR(terrain->GetElevation(0.25f, 0.5f), ((h0 * 0.75f + h1 * 0.25f) * 0.5f) * 300.0f, 1e-3f);
    terrain->SetScale(2, 300, 2);
    EXPECT_FLOAT_EQ(terrain->GetElevation(2.0f, 0.0f), h1 * 300.0f);

    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, 0.3f);
    ExpectVec3(terrain->GetSampleNormal(20, 20), 0, 1, 0, 1e-6f);
    EXPECT_NEAR(terrain->GetSlope(3.0f, -5.0f), 0.0f, 1e-3f);
    // At the edge the missing neighbours read as 0: the normal tilts outward.
    EXPECT_LT(terrain->GetSampleNormal(0, 20).x, 0.0f);

    // Heights of no extent: the ground is flat, edge included.
    terrain->SetScale(1, 0, 1);
    for (int x : {0, 20})
        ExpectVec3(terrain->GetSampleNormal(x, 20), 0, 1, 0, 0.0f);
    ExpectVec3(terrain->GetNormal(3.0f, -5.0f), 0, 1, 0, 0.0f);
    EXPECT_NEAR(terrain->GetSlope(3.0f, -5.0f), 0.0f, 1e-3f);
}

TEST_F(TerrainTest, AfterARenderTheHeightTextureHoldsTheSamples)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, float((x * 7 + z * 13) % 64) / 63.0f);
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    camera->SetTextureMode(0);
    terrain->Render(camera);
    EXPECT_FALSE(terrain->heightsDirty);
    std::vector<uint16_t> back(64 * 64, 0);
    terrain->heightmap->GetPixels(back.data(), 0, 0, 0);
    for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(back[size_t(i)], terrain->heights[i]) << i;
}

TEST_F(TerrainTest, MovingTheCameraAcrossALevelStepRendersThatLevelOnly)
{
    world->SetTerrainQuality(0);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(63, 10, 0, true);
    ASSERT_TRUE(TerrainService::GetCurrent()->UpdateTerrainCache(camera));
    TerrainCache* cache = dynamic_cast<TerrainCache*>(camera->terraincache);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->CountLevels(), 7);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cache->levelRenderCount[size_t(k)], 1) << k;
    EXPECT_EQ(cache->levelOrigins[1].x, 0);
    TerrainService::GetCurrent()->UpdateTerrainCache(camera);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cache->levelRenderCount[size_t(k)], 1) << k;
    camera->SetPosition(64, 10, 0, true);
    TerrainService::GetCurrent()->UpdateTerrainCache(camera);
    EXPECT_EQ(cache->levelOrigins[1].x, 1);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cache->levelRenderCount[size_t(k)], k == 1 ? 2 : 1) << k;
    // A layer change dirties every level of every camera.
    terrain->SetLayerScale(0, 3, 3);
    TerrainService::GetCurrent()->UpdateTerrainCache(camera);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cache->levelRenderCount[size_t(k)], k == 1 ? 3 : 2) << k;
    // So does a height edit made at once.
    terrain->SetHeight(3, 3, 0.5f, true);
    TerrainService::GetCurrent()->UpdateTerrainCache(camera);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cache->levelRenderCount[size_t(k)], k == 1 ? 4 : 3) << k;
    // A second camera shares level 0 without rendering it.
    Camera* second = Camera::Create();
    TerrainService::GetCurrent()->UpdateTerrainCache(second);
    TerrainCache* other = dynamic_cast<TerrainCache*>(second->terraincache);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->levelBuffers[0], cache->levelBuffers[0]);
    EXPECT_EQ(other->levelRenderCount[0], 0);
    EXPECT_EQ(other->levelRenderCount[1], 1);
    // The same quality again keeps every cache and the shared level 0.
    Object* shared = world->terraincache;
    ASSERT_NE(shared, nullptr);
    world->SetTerrainQuality(0);
    EXPECT_EQ(camera->terraincache, cache);
    EXPECT_EQ(second->terraincache, other);
    EXPECT_EQ(world->terraincache, shared);
    // A camera whose texture mode goes off lets go of its cache.
    second->SetTextureMode(0);
    TerrainService::GetCurrent()->UpdateTerrainCache(second);
    EXPECT_EQ(second->terraincache, nullptr);
    second->SetTextureMode(1);
    // A quality change drops every cache.
    world->SetTerrainQuality(1);
    EXPECT_EQ(camera->terraincache, nullptr);
    EXPECT_EQ(second->terraincache, nullptr);
}

// A camera at no number, or farther off than an int counts level steps,
// still gives the levels an origin: no number the terrain's centre, the rest
// the nearest end of the int range; an ordinary position after them counts
// again.
TEST_F(TerrainTest, ACameraAtNoNumberOrBeyondCountingStillPlacesTheLevels)
{
    world->SetTerrainQuality(0);
    ASSERT_NE(MakeTerrain(64), nullptr);
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    struct Case
    {
        Vec3 position;
        int x, z;
    } cases[] = {
        {Vec3(nan, 10.0f, nan), 0, 0},
        {Vec3(1e30f, 10.0f, -1e30f), most, least},
        {Vec3(64.0f, 10.0f, 0.0f), 1, 0},
    };
    for (const Case& c : cases)
    {
        camera->SetPosition(c.position.x, c.position.y, c.position.z, true);
        ASSERT_TRUE(TerrainService::GetCurrent()->UpdateTerrainCache(camera));
        TerrainCache* cache = dynamic_cast<TerrainCache*>(camera->terraincache);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->levelOrigins[1].x, c.x) << c.position.x;
        EXPECT_EQ(cache->levelOrigins[1].y, c.z) << c.position.z;
    }
}

// The terrain's normals and its clipmap levels are filtered without the
// anisotropic filter, which llvmpipe runs per sample even at a level the
// shader chose: far over a large terrain that cost minutes a frame. Other
// smooth textures keep the global setting.
TEST_F(TerrainTest, TheNormalsAndTheClipmapLevelsAreFilteredWithoutAnisotropy)
{
    world->SetTerrainQuality(0);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TerrainService::GetCurrent()->UpdateTerrainCache(camera));
    TerrainCache* cache = dynamic_cast<TerrainCache*>(camera->terraincache);
    ASSERT_NE(cache, nullptr);
    std::vector<Texture*> plain{terrain->normalmap};
    for (Buffer* level : cache->levelBuffers)
    {
        ASSERT_NE(level, nullptr);
        plain.push_back(level->GetColorTexture(0));
        plain.push_back(level->GetColorTexture(1));
    }
    Texture* ordinary = Texture::Create(64, 64, Texture::RGBA, 0, 1, 0);
    ASSERT_NE(ordinary, nullptr);
    ordinary->BuildMipmaps();
    const float setting = std::min(std::max(Texture::GetAnisotropy(), 1.0f), Texture::GetMaxAnisotropy());
    struct Case
    {
        Texture* texture;
        float wanted;
    };
    std::vector<Case> cases{{ordinary, setting}};
    for (Texture* texture : plain) cases.push_back({texture, 1.0f});
    for (size_t i = 0; i < cases.size(); ++i)
    {
        Texture* texture = cases[i].texture;
        ASSERT_NE(texture, nullptr) << i;
        EXPECT_EQ(texture->anisotropic, i == 0) << i;
        EXPECT_TRUE(texture->mipmapped) << i;
        EXPECT_EQ(texture->GetFilter(), Texture::Smooth) << i;
        if (Texture::GetMaxAnisotropy() <= 1.0f) continue;
        texture->Bind(0);
        GLfloat anisotropy = 0.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        EXPECT_EQ(anisotropy, cases[i].wanted) << i;
    }
    ordinary->Release();
}

// A game's own clipmap shader sees each level as a quad over the level's
// pixels, with the layer's texture coordinates in set 0 and the level's 0-1
// square in set 1. This one writes set 1 to red and green and set 0 over
// 16 to blue (colour) and red (normal).
TEST_F(TerrainTest, AClipmapShaderDrawsEachLevelAsAQuadWithTheLayersCoordinates)
{
    world->SetTerrainQuality(0);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Texture* ground = Keep(Texture::Create(4, 4, Texture::RGBA, 0, 1, 0));
    ASSERT_NE(ground, nullptr);
    terrain->SetLayerTexture(0, ground);
    terrain->SetLayerScale(0, 4, 4);
    const std::string path = WriteFile("clipmap.shader", R"(@OpenGL4.Vertex
#version 400
uniform mat4 projectionmatrix;
in vec3 vertex_position;
in vec2 vertex_texcoords0;
in vec2 vertex_texcoords1;
out vec2 t0;
out vec2 t1;
void main()
{
	t0 = vertex_texcoords0;
	t1 = vertex_texcoords1;
	gl_Position = projectionmatrix * vec4(vertex_position, 1.0);
}
@OpenGL4.Fragment
#version 400
in vec2 t0;
in vec2 t1;
out vec4 fragData0;
out vec4 fragData1;
void main()
{
	fragData0 = vec4(t1, t0.x / 16.0, 1.0);
	fragData1 = vec4(t0.y / 16.0, 0.0, 0.0, 1.0);
}
)");
    Shader* own = Shader::Load(path, Asset::Unmanaged);
    ASSERT_NE(own, nullptr);
    terrain->clipmapShader->Release();
    terrain->clipmapShader = own;

    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(0, 10, 0, true);
    ASSERT_TRUE(TerrainService::GetCurrent()->UpdateTerrainCache(camera));
    TerrainCache* cache = dynamic_cast<TerrainCache*>(camera->terraincache);
    ASSERT_NE(cache, nullptr);
    // Level 0 spans the terrain: its texture runs 0 ... 64 / 4 across it.
    // Level 6 is 16 units about the centre: 6 ... 10.
    struct Case
    {
        int level;
        float u0, u1;
    };
    for (const Case& c : {Case{0, 0.0f, 16.0f}, Case{6, 6.0f, 10.0f}})
    {
        SCOPED_TRACE("level " + std::to_string(c.level));
        LevelPixels level;
        ASSERT_TRUE(level.Read(cache->levelBuffers[size_t(c.level)]));
        const int n = level.size;
        for (int y : {n / 8, n / 2, n - n / 8})
            for (int x : {n / 8, n / 2, n - n / 8})
            {
                const float tx = (float(x) + 0.5f) / float(n), ty = (float(y) + 0.5f) / float(n);
                const float u = (c.u0 + (c.u1 - c.u0) * tx) / 16.0f, v = (c.u0 + (c.u1 - c.u0) * ty) / 16.0f;
                const unsigned char* p = level.Colour(x, y);
                const unsigned char* q = level.Normal(x, y);
                SCOPED_TRACE("texel " + std::to_string(x) + ", " + std::to_string(y));
                EXPECT_NEAR(p[0], tx * 255.0f, 2.0f);
                EXPECT_NEAR(p[1], ty * 255.0f, 2.0f);
                EXPECT_NEAR(p[2], u * 255.0f, 2.0f);
                EXPECT_NEAR(q[0], v * 255.0f, 2.0f);
            }
    }
}

// On a scaled terrain the layer's pattern stays put on the ground: each
// level's texture rectangle is its window in world units over the
// layer's scale, counted from the terrain's corner (x by scale.x, z by
// scale.z), and the heights the shader compares come in the terrain's own
// 0-1 range. This shader writes the coordinates over 64 to red and green,
// and the layer's numbers to the other channels.
TEST_F(TerrainTest, OnAScaledTerrainEachLevelShowsItsOwnPieceOfTheGround)
{
    world->SetTerrainQuality(0);
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(2, 2, 3);
    Texture* ground = Keep(Texture::Create(4, 4, Texture::RGBA, 0, 1, 0));
    ASSERT_NE(ground, nullptr);
    terrain->SetLayerTexture(0, ground);
    terrain->SetLayerScale(0, 4, 4);
    terrain->SetLayerHeightConstraints(0, -5, 120, 1.5f);
    terrain->SetLayerDisplacement(0, 0.75f);
    terrain->SetLayerTextureLookupMode(0, 3);
    terrain->SetLayerTextureMappingMode(0, 2);
    const std::string path = WriteFile("clipmap.shader", R"(@OpenGL4.Vertex
#version 400
uniform mat4 projectionmatrix;
in vec3 vertex_position;
in vec2 vertex_texcoords0;
out vec2 t0;
void main()
{
	t0 = vertex_texcoords0;
	gl_Position = projectionmatrix * vec4(vertex_position, 1.0);
}
@OpenGL4.Fragment
#version 400
uniform vec3 layerheightconstraints;
uniform float alphamapscale;
uniform float layerdisplacement;
uniform int texturelookupmode;
uniform int texturemappingmode;
in vec2 t0;
out vec4 fragData0;
out vec4 fragData1;
void main()
{
	fragData0 = vec4(t0 / 64.0, layerheightconstraints.y / 255.0, 1.0);
	fragData1 = vec4(alphamapscale / 4.0, layerdisplacement, float(texturelookupmode * 16 + texturemappingmode) / 255.0, 1.0);
}
)");
    Shader* own = Shader::Load(path, Asset::Unmanaged);
    ASSERT_NE(own, nullptr);
    terrain->clipmapShader->Release();
    terrain->clipmapShader = own;

    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(20, 10, -12, true);
    ASSERT_TRUE(TerrainService::GetCurrent()->UpdateTerrainCache(camera));
    TerrainCache* cache = dynamic_cast<TerrainCache*>(camera->terraincache);
    ASSERT_NE(cache, nullptr);
    // Levels are squares measured along x: level 0 is the 128 units about
    // the origin, tiles 0 to 32 along x and, the terrain's z running from
    // -96, tiles 8 to 40 along z. Level 6 is the 16 units about (20, -12),
    // 76 to 92 units from the corner on both axes: tiles 19 to 23.
    struct Case
    {
        int level;
        float u0, u1, v0, v1, alphamapscale;
    };
    for (const Case& c : {Case{0, 0.0f, 32.0f, 8.0f, 40.0f, 2.0f}, Case{6, 19.0f, 23.0f, 19.0f, 23.0f, 0.25f}})
    {
        SCOPED_TRACE("level " + std::to_string(c.level));
        LevelPixels level;
        ASSERT_TRUE(level.Read(cache->levelBuffers[size_t(c.level)]));
        const int n = level.size;
        for (int y : {n / 8, n / 2, n - n / 8})
            for (int x : {n / 8, n / 2, n - n / 8})
            {
                const float tx = (float(x) + 0.5f) / float(n), ty = (float(y) + 0.5f) / float(n);
                const float u = c.u0 + (c.u1 - c.u0) * tx, v = c.v0 + (c.v1 - c.v0) * ty;
                const unsigned char* p = level.Colour(x, y);
                const unsigned char* q = level.Normal(x, y);
                SCOPED_TRACE("texel " + std::to_string(x) + ", " + std::to_string(y));
                EXPECT_NEAR(p[0], u / 64.0f * 255.0f, 2.0f);
                EXPECT_NEAR(p[1], v / 64.0f * 255.0f, 2.0f);
                // 120 units of height over a vertical scale of 2.
                EXPECT_NEAR(p[2], 60.0f, 1.0f);
                EXPECT_NEAR(q[0], c.alphamapscale / 4.0f * 255.0f, 2.0f);
                EXPECT_NEAR(q[1], 0.75f * 255.0f, 2.0f);
                EXPECT_NEAR(q[2], 3.0f * 16.0f + 2.0f, 1.0f);
            }
    }
}

TEST_F(TerrainTest, ASphereRestsOnTheTerrain)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 20, 1);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, 0.25f + 0.002f * float(x));
    Pivot* ball = Keep(Pivot::Create());
    Shape* shape = Shape::Sphere();
    ball->SetShape(shape);
    shape->Release();
    ball->SetCollisionType(Collision::Prop);
    ball->SetPosition(2.0f, 12.0f, 3.0f);
    ball->SetMass(1);
    ball->SetFriction(10, 10);
    Steps(180);
    const Vec3 p = ball->GetPosition(true);
    EXPECT_NEAR(p.y, terrain->GetElevation(p.x, p.z) + 0.5f, 0.06f);
}

// Bodies rest on the elevation the terrain reports, and a pick meets it
// there, when the vertical scale lays it flat (0) or turns it upside down
// (negative): the physics height field's range ran from 0 up to the scale,
// flat or inverted, and bodies fell through it.
TEST_F(TerrainTest, BodiesRestOnAFlatOrInvertedTerrainAtItsElevation)
{
    struct Case
    {
        const char* name;
        float scale;
        float slope;   // of the samples along x, per sample
    };
    const Case cases[] = {{"scale 0", 0.0f, 0.0f},
                          {"scale -10, level", -10.0f, 0.0f},
                          {"scale -10, sloping", -10.0f, 0.002f},
                          {"scale -0.001", -0.001f, 0.0f},
                          {"scale 10, level", 10.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Terrain* terrain = MakeTerrain(64);
        ASSERT_NE(terrain, nullptr);
        terrain->SetScale(1, c.scale, 1);
        for (int x = 0; x < 64; ++x)
            for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, 0.5f + c.slope * float(x));
        const Vec3 at(2.3f, 0, 3.1f);
        const float ground = terrain->GetElevation(at.x, at.z);
        PickInfo pick;
        ASSERT_TRUE(world->Pick(Vec3(at.x, 50, at.z), Vec3(at.x, -50, at.z), &pick, 0, true));
        EXPECT_EQ(pick.entity, terrain);
        EXPECT_NEAR(pick.position.y, ground, 0.01f);
        EXPECT_NEAR(pick.normal.y, 1.0f, 0.01f);
        std::vector<Pivot*> bodies;
        for (Shape* shape : {Shape::Sphere(), Shape::Box()})
        {
            Pivot* body = Pivot::Create();
            body->SetShape(shape);
            shape->Release();
            body->SetCollisionType(Collision::Prop);
            body->SetPosition(at.x + 3.0f * float(bodies.size()), ground + 2.0f, at.z);
            body->SetMass(1);
            body->SetFriction(10, 10);
            bodies.push_back(body);
        }
        Steps(60);
        for (Pivot* body : bodies)
        {
            const Vec3 p = body->GetPosition(true);
            EXPECT_NEAR(p.y, terrain->GetElevation(p.x, p.z) + 0.5f, 0.03f);
            body->Release();
        }
        world->Clear();
    }
}

// A box falling less than its own size a step lands whatever the height it
// falls from: on the terrain, and on a thin static box above it (one that
// fell through that would rest half a unit lower, on the ground). One box at
// a time, each until it sleeps.
TEST_F(TerrainTest, BoxesDroppedFromAnyHeightRestOnTheTerrainAndOnAThinBox)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Pivot* slab = Keep(Pivot::Create());
    Shape* thin = Shape::Box(0, 0, 0, 0, 0, 0, 40, 0.1f, 40);
    slab->SetShape(thin);
    thin->Release();
    slab->SetCollisionType(Collision::Scene);
    for (const bool onslab : {false, true})
    {
        // Out of the way while boxes drop onto the terrain.
        slab->SetPosition(0, onslab ? 4.95f : 100.0f, onslab ? 0.0f : 200.0f);
        const float ground = onslab ? 5.0f : 0.0f;
        for (int height = 10; height <= 60; ++height)
        {
            SCOPED_TRACE("from " + std::to_string(height) + " onto " + (onslab ? "the thin box" : "the terrain"));
            Pivot* box = Pivot::Create();
            Shape* shape = Shape::Box();
            box->SetShape(shape);
            shape->Release();
            box->SetPosition(0.25f, ground + float(height), -0.25f);
            box->SetMass(1);
            box->SetCollisionType(Collision::Prop);
            for (int step = 0; step < 900 && (step < 60 || box->Active()); ++step) Steps(1);
            const Vec3 p = box->GetPosition(true);
            EXPECT_NEAR(p.y, ground + 0.5f, 0.03f);
            EXPECT_LT(box->GetVelocity(true).Length(), 0.05f);
            // On one of its faces: one of its axes stands upright.
            const Mat4 m = box->GetMatrix(true);
            EXPECT_NEAR(std::max({std::fabs(m[0][1]), std::fabs(m[1][1]), std::fabs(m[2][1])}), 1.0f, 1e-3f);
            box->Release();
        }
    }
}

TEST_F(TerrainTest, WorldPickHitsTheTerrainWhereItStands)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(2, 50, 2);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, float(x) / 128.0f);
    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(10.5f, 100, -7.25f), Vec3(10.5f, -100, -7.25f), &pick, 0, true));
    EXPECT_EQ(pick.entity, terrain);
    EXPECT_NEAR(pick.position.x, 10.5f, 1e-3f);
    EXPECT_NEAR(pick.position.z, -7.25f, 1e-3f);
    // Heights rise along x only, so the triangles agree with the bilinear mean.
    EXPECT_NEAR(pick.position.y, terrain->GetElevation(10.5f, -7.25f), 0.01f);
    EXPECT_FALSE(world->Pick(Vec3(10, 100, 0), Vec3(10, 60, 0), &pick, 0, true));

    // A cell twice as deep as it is wide: picks and bodies meet the ground
    // where the heights and the drawing put it, along both axes.
    terrain->SetScale(1, 100, 2);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, float(z) / 256.0f);
    for (const float z : {10.0f, 40.0f, -50.0f})
    {
        ASSERT_TRUE(terrain->Pick(Vec3(5, 200, z), Vec3(5, -200, z), &pick, 0, true, false, 0)) << z;
        EXPECT_NEAR(pick.position.y, terrain->GetElevation(5, z), 0.01f) << z;
    }
    Pivot* ball = Keep(Pivot::Create());
    Shape* shape = Shape::Sphere();
    ball->SetShape(shape);
    shape->Release();
    ball->SetCollisionType(Collision::Prop);
    ball->SetPosition(5.0f, terrain->GetElevation(5, 40) + 2.0f, 40.0f);
    ball->SetMass(1);
    ball->SetFriction(10, 10);
    Steps(90);
    const Vec3 p = ball->GetPosition(true);
    EXPECT_NEAR(p.y, terrain->GetElevation(p.x, p.z) + 0.5f, 0.06f);
}

TEST_F(TerrainTest, TheCollisionDiagonalIsTheDrawnOne)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 10, 1);
    // Sample (33, 32) alone is raised: the cell from (32, 32) to (33, 33) is
    // split from (32, 32) to (33, 33), so the half toward (33, 32) slopes and
    // the half toward (32, 33) is flat.
    terrain->SetHeight(33, 32, 1.0f);
    PickInfo pick;
    ASSERT_TRUE(terrain->Pick(Vec3(0.75f, 20, 0.25f), Vec3(0.75f, -20, 0.25f), &pick, 0, true));
    EXPECT_NEAR(pick.position.y, 10.0f * 0.5f, 0.01f);
    ASSERT_TRUE(terrain->Pick(Vec3(0.25f, 20, 0.75f), Vec3(0.25f, -20, 0.75f), &pick, 0, true));
    EXPECT_NEAR(pick.position.y, 0.0f, 0.01f);
}

TEST_F(TerrainTest, RaysFromFarOffHitWhereTheSameLineDoesNearby)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 8, 1);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, 0.25f);
    // Lines through a point of the ground, 2 units high; the segment runs
    // from far × `from` behind that point to far × `to` beyond it.
    struct Line
    {
        Vec3 through, direction;
        float from, to;
    };
    const Line lines[] = {
        {Vec3(1.5f, 2, 2.5f), Vec3(0, -1, 0), 1, 1},      // straight down
        {Vec3(1.5f, 2, 2.5f), Vec3(0, 1, 0), 1, 1},       // straight up, from below
        {Vec3(2, 2, 2), Vec3(-1, -1, -1), 1, 1},          // through the origin
        {Vec3(-2, 2, -2), Vec3(1, -1, 1), 1, 0.25f},      // ends at unequal distances
        {Vec3(2, 2, 2.5f), Vec3(-1, -1, 0), 1, 1},        // diagonal in one plane
    };
    const float fars[] = {1e17f, 1e18f, 1e20f, 1e25f, 1e30f, std::numeric_limits<float>::max()};
    for (const Line& line : lines)
    {
        // A coordinate the line keeps stays; the others run to far × the
        // direction on either side, so every far end is a float of its own.
        const auto end = [&line](float distance) {
            Vec3 p;
            for (int k = 0; k < 3; ++k)
                p[k] = line.direction[k] == 0.0f ? line.through[k] : distance * line.direction[k];
            return p;
        };
        for (const float far : fars)
        {
            SCOPED_TRACE("direction " + std::to_string(line.direction.x) + " " + std::to_string(line.direction.y) +
                         " " + std::to_string(line.direction.z) + " from " + std::to_string(far));
            const Vec3 p0 = end(-far * line.from), p1 = end(far * line.to);
            PickInfo own, picked;
            ASSERT_TRUE(terrain->Pick(p0, p1, &own, 0, true, false, 0));
            ExpectVec3(own.position, line.through.x, line.through.y, line.through.z, 1e-3f);
            ASSERT_TRUE(world->Pick(p0, p1, &picked, 0, true));
            EXPECT_EQ(picked.entity, terrain);
            ExpectVec3(picked.position, line.through.x, line.through.y, line.through.z, 1e-3f);
            if (line.direction.x != 0.0f) continue;
            // The same line off the field misses.
            const Vec3 aside(100, 0, 0);
            EXPECT_FALSE(terrain->Pick(p0 + aside, p1 + aside, &own, 0, true, false, 0));
            EXPECT_FALSE(world->Pick(p0 + aside, p1 + aside, &picked, 0, true));
        }
    }
    // A point that is no number, or infinitely far, misses.
    const float nan = std::nanf(""), inf = INFINITY;
    const Vec3 misses[][2] = {{Vec3(nan, 10, 0), Vec3(0, -10, 0)},
                              {Vec3(0, inf, 0), Vec3(0, -inf, 0)},
                              {Vec3(0, 10, 0), Vec3(0, -inf, 0)},
                              {Vec3(-inf, inf, -inf), Vec3(inf, -inf, inf)}};
    for (const auto& m : misses)
    {
        PickInfo pick;
        EXPECT_FALSE(terrain->Pick(m[0], m[1], &pick, 0, true, false, 0));
        EXPECT_FALSE(world->Pick(m[0], m[1], &pick, 0, true));
    }
}

TEST_F(TerrainTest, LayersKeepTheirTexturesAndAlphaMaps)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Texture* texture = Keep(Texture::Create(4, 4));
    EXPECT_EQ(terrain->alphaMaps[0], nullptr);
    terrain->SetLayerTexture(1, texture, 1);   // a normal texture alone makes the map
    ASSERT_NE(terrain->alphaMaps[0], nullptr);
    terrain->SetLayerTexture(1, nullptr, 1);
    EXPECT_EQ(terrain->alphaMaps[0], nullptr);
    terrain->SetLayerTexture(1, texture, 0);
    EXPECT_EQ(terrain->GetLayerTexture(1, 0), texture);
    EXPECT_EQ(terrain->GetLayerTexture(0, 3), nullptr);
    terrain->SetLayerAlpha(1, 5, 6, 0.5f);
    terrain->SetLayerAlpha(2, 0.25f);
    terrain->SetLayerAlpha(5, 1, 1, 1.0f);   // only layers 0–3 take weights
    std::vector<unsigned char> texels(64 * 64 * 4);
    terrain->alphaMaps[0]->GetPixels(texels.data(), 0, 0, 0);
    const size_t at = (6 * 64 + 5) * 4;
    EXPECT_EQ(texels[at + 0], 0);
    EXPECT_EQ(texels[at + 1], 127);
    EXPECT_NEAR(texels[at + 2], 64, 1);
    EXPECT_EQ(texels[at + 3], 0);
    EXPECT_NEAR(texels[2], 64, 1);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(terrain->GetLayerScale(16).x, 0.0f);
    EXPECT_EQ(terrain->GetLayerScale(3).y, 2.0f);
    ExpectVec3(terrain->GetLayerHeightConstraints(0), 0, 10000, 5);
    Shader* plain = terrain->BuildLayerShaderSource(false, false, false, false, false, false, false, false, false,
                                                     false, false, false);
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(terrain->BuildLayerShaderSource(false, false, false, false, false, false, false, false, false, false,
                                              false, false),
              plain);
    Stamp* stamp = terrain->AddStamp(1, 2, 0.5f, 3, 4, 0, 0, 0, 0, 0);
    ASSERT_NE(stamp, nullptr);
    EXPECT_FLOAT_EQ(stamp->radius, 2.5f);
    EXPECT_EQ(terrain->AddStamp(1, 2, 0.5f, 3, 4, 64, 0, 0, 0, 0), nullptr);
}

TEST_F(TerrainTest, QueriesAtNoPositionOrAFarOneReadTheGroundOffTheGrid)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    terrain->SetScale(1, 100, 1);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) terrain->SetHeight(x, z, 0.5f);
    VegetationLayer* layer = VegetationLayer::Create();
    ASSERT_NE(layer, nullptr);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) layer->SetVisibility(x, z, true);
    const float nan = std::nanf(""), inf = INFINITY;
    const float positions[][2] = {{nan, 0}, {0, nan}, {nan, nan}, {1e30f, 0}, {-1e30f, 3}, {0, -1e30f},
                                  {inf, -inf}, {3e9f, 3e9f}, {-40, 0}};
    for (const auto& p : positions)
    {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        EXPECT_EQ(terrain->GetElevation(p[0], p[1]), 0.0f);
        ExpectVec3(terrain->GetNormal(p[0], p[1]), 0, 1, 0, 1e-6f);
        EXPECT_NEAR(terrain->GetSlope(p[0], p[1]), 0.0f, 1e-3f);
        EXPECT_FALSE(layer->GetVisibility(p[0], p[1]));
        const iVec2 point = layer->GetInstancePoint(p[0], p[1]);
        EXPECT_TRUE(point.x < 0 || point.x >= 64 || point.y < 0 || point.y >= 64);
    }
    // A height that is no number stores the lowest sample.
    terrain->SetHeight(5, 5, nan, true);
    EXPECT_EQ(Sample(terrain, 5, 5), 0);
}

TEST_F(TerrainTest, LayerWeightsAndTheLayerShownAreReadFromTheAlphaMaps)
{
    Terrain* terrain = MakeTerrain(64);
    ASSERT_NE(terrain, nullptr);
    Texture* texture = Keep(Texture::Create(4, 4));
    EXPECT_FALSE(terrain->GetLayerAlpha(0, 5, 6));
    EXPECT_EQ(terrain->GetLayerAtPoint(5, 6), -1);   // no layer shows anything
    terrain->SetLayerTexture(0, texture);
    terrain->SetLayerTexture(1, texture);
    terrain->SetLayerTexture(2, texture);
    EXPECT_EQ(terrain->GetLayerAtPoint(5, 6), 0);    // the first layer lies under all
    EXPECT_FALSE(terrain->GetLayerAlpha(1, 5, 6));

    // Each read follows the writes before it.
    terrain->SetLayerAlpha(1, 5, 6, 0.75f);
    terrain->SetLayerAlpha(3, 7, 7, 1.0f);           // weight on a layer without a texture
    struct Read
    {
        int x, y;
        bool alpha[4];
        int shown;
    };
    const std::vector<std::pair<const char*, std::vector<Read>>> steps = {
        {"painted texels", {{5, 6, {false, true, false, false}, 1}, {6, 5, {false, false, false, false}, 0},
                            {7, 7, {false, false, false, true}, 0}}},
        {"a quarter of layer 2 everywhere", {{5, 6, {false, true, true, false}, 1}, {0, 0, {false, false, true, false}, 0},
                                             {63, 63, {false, false, true, false}, 0}}},
        {"all of layer 2 everywhere", {{5, 6, {false, true, true, false}, 2}, {0, 0, {false, false, true, false}, 2}}},
    };
    for (size_t s = 0; s < steps.size(); ++s)
    {
        SCOPED_TRACE(steps[s].first);
        if (s == 1) terrain->SetLayerAlpha(2, 0.25f);
        if (s == 2) terrain->SetLayerAlpha(2, 1.0f);
        for (const Read& r : steps[s].second)
        {
            for (int layer = 0; layer < 4; ++layer)
                EXPECT_EQ(terrain->GetLayerAlpha(layer, r.x, r.y), r.alpha[layer]) << r.x << "," << r.y << " layer " << layer;
            EXPECT_EQ(terrain->GetLayerAtPoint(r.x, r.y), r.shown) << r.x << "," << r.y;
        }
    }
    // Off the map, or a layer that does not exist: nothing.
    for (const auto& p : {std::pair<int, int>{-1, 0}, {0, -1}, {64, 0}, {0, 64}})
    {
        EXPECT_FALSE(terrain->GetLayerAlpha(2, p.first, p.second));
        EXPECT_EQ(terrain->GetLayerAtPoint(p.first, p.second), -1);
    }
    EXPECT_FALSE(terrain->GetLayerAlpha(16, 5, 6));
    EXPECT_FALSE(terrain->GetLayerAlpha(-1, 5, 6));

    // A second group's map, written as the scene loader writes it.
    terrain->SetLayerTexture(5, texture);
    ASSERT_NE(terrain->alphaMaps[1], nullptr);
    std::vector<unsigned char> texels(64 * 64 * 4, 0);
    texels[(9 * 64 + 8) * 4 + 1] = 200;
    terrain->alphaMaps[1]->SetPixels(texels.data(), 0, 0, 0);
    EXPECT_TRUE(terrain->GetLayerAlpha(5, 8, 9));
    EXPECT_FALSE(terrain->GetLayerAlpha(4, 8, 9));
    EXPECT_EQ(terrain->GetLayerAtPoint(8, 9), 5);
    // Removing the group's last texture discards its weights.
    terrain->SetLayerTexture(5, nullptr);
    EXPECT_FALSE(terrain->GetLayerAlpha(5, 8, 9));
    EXPECT_EQ(terrain->GetLayerAtPoint(8, 9), 2);
}
