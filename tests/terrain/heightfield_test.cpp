#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "math/math.h"
#include "terrain/heightfield.h"

using namespace Orvane;

namespace
{
    float Lowest(Heightfield& field)
    {
        float low = 1e9f;
        for (int x = 0; x < field.size; ++x)
            for (int y = 0; y < field.size; ++y) low = std::min(low, field.GetHeight(x, y));
        return low;
    }

    float Highest(Heightfield& field)
    {
        float high = -1e9f;
        for (int x = 0; x < field.size; ++x)
            for (int y = 0; y < field.size; ++y) high = std::max(high, field.GetHeight(x, y));
        return high;
    }
}

TEST(Heightfield, SamplesClampTheirCoordinatesAndValues)
{
    std::vector<uint8_t> bytes(16 * 16, 0);
    Heightfield field(bytes.data(), 16);
    field.SetHeight(0, 15, 0.75f);
    EXPECT_EQ(field.GetHeight(-5, 16 + 3), field.GetHeight(0, 15));
    field.SetHeight(3, 4, 0.5f);
    EXPECT_EQ(bytes[4 * 16 + 3], 128);
    field.SetHeight(3, 4, 1.7f);
    EXPECT_EQ(bytes[4 * 16 + 3], 255);
    field.SetHeight(3, 4, -0.2f);
    EXPECT_EQ(bytes[4 * 16 + 3], 0);
    field.SetHeight(2, 3, 0.2f);
    field.SetHeight(3, 3, 0.6f);
    EXPECT_FLOAT_EQ(field.GetInterpolatedHeight(2.0f, 3.0f), field.GetHeight(2, 3));
    EXPECT_FLOAT_EQ(field.GetInterpolatedHeight(2.5f, 3.0f), (field.GetHeight(2, 3) + field.GetHeight(3, 3)) / 2.0f);

    Heightfield empty;
    EXPECT_EQ(empty.GetHeight(0, 0), 0.0f);
    empty.SetHeight(0, 0, 1.0f);
    empty.GenerateNoise();
    empty.Normalize();
}

TEST(Heightfield, NoiseWithAFixedSeedGivesTheKeptSamples)
{
    Heightfield field(4, 32);
    Math::SeedRandom(1234);
    field.SimplexNoise(2.0f, 4);
    EXPECT_FLOAT_EQ(Lowest(field), 0.0f);
    EXPECT_FLOAT_EQ(Highest(field), 1.0f);
    const float kept[][3] = {{0, 0, 0.5476714f}, {5, 7, 0.4625063f}, {31, 2, 0.4928019f}, {16, 16, 0.5461887f}};
    for (const auto& k : kept) EXPECT_NEAR(field.GetHeight(int(k[0]), int(k[1])), k[2], 1e-5f) << k[0] << "," << k[1];
    Heightfield again(4, 32);
    Math::SeedRandom(1234);
    again.SimplexNoise(2.0f, 4);
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(static_cast<float*>(field.samples)[i], static_cast<float*>(again.samples)[i]);

    std::srand(7);
    Heightfield cells(4, 32);
    cells.GenerateNoise();
    EXPECT_FLOAT_EQ(Lowest(cells), 0.0f);
    EXPECT_FLOAT_EQ(Highest(cells), 1.0f);
    const float keptcells[][3] = {{0, 0, 0.2454192f}, {9, 20, 0.5941139f}, {31, 31, 0.2524464f}};
    for (const auto& k : keptcells)
        EXPECT_NEAR(cells.GetHeight(int(k[0]), int(k[1])), k[2], 1e-5f) << k[0] << "," << k[1];
}

TEST(Heightfield, AFlatFieldNormalizesToZeroWithoutDividingByZero)
{
    std::vector<float> flat(8 * 8, 0.4f);
    Heightfield field(flat.data(), 8);
    field.Normalize();
    for (float v : flat) EXPECT_EQ(v, 0.0f);
    // Every sample the same cell: the noise's range is empty, not a NaN.
    Heightfield one(4, 1);
    std::srand(3);
    one.GenerateNoise();
    EXPECT_EQ(one.GetHeight(0, 0), 0.0f);
    Math::SeedRandom(5);
    one.SimplexNoise(2.0f, 3);
    EXPECT_EQ(one.GetHeight(0, 0), 0.0f);
}

TEST(Heightfield, FiltersShapeTheField)
{
    std::vector<float> samples(16 * 16, 0.0f);
    Heightfield field(samples.data(), 16);
    field.scale = Vec3(1, 1, 1);
    EXPECT_FLOAT_EQ(field.GetSlope(4, 4), 0.0f);
    EXPECT_NEAR(field.GetNormal(4, 4).y, 1.0f, 1e-6f);
    field.RaiseRim(1.0f);
    EXPECT_NEAR(field.GetHeight(8, 8), 0.5f, 1e-6f);
    EXPECT_NEAR(field.GetHeight(0, 5), 1.0f, 1e-6f);
    EXPECT_NEAR(field.GetHeight(5, 0), 1.0f, 1e-6f);

    field.SetHeight(1, 1, 0.125f);
    field.SetHeight(2, 2, 0.8f);
    field.LiftLowlands();
    EXPECT_NEAR(field.GetHeight(1, 1), 0.25f, 1e-6f);
    EXPECT_NEAR(field.GetHeight(2, 2), 0.8f, 1e-6f);

    field.SetHeight(3, 3, 0.75f);
    field.SoftCeiling(0.5f, 0.0f);
    EXPECT_NEAR(field.GetHeight(3, 3), 0.5f + 0.5f * std::sin(3.14159265f / 4.0f), 1e-5f);
    field.SoftCeiling(0.5f, 1.0f);
    EXPECT_LE(Highest(field), 0.5f + 1e-6f);

    std::vector<float> bump(16 * 16, 0.0f);
    Heightfield single(bump.data(), 16);
    single.SetHeight(8, 8, 1.0f);
    single.Smooth();
    EXPECT_GT(single.GetHeight(10, 10), 0.0f);
    EXPECT_GT(single.GetHeight(6, 6), 0.0f);
    // In place: the samples read later see the ones already smoothed.
    EXPECT_NE(single.GetHeight(6, 8), single.GetHeight(10, 8));
    EXPECT_EQ(single.GetHeight(0, 0), 0.0f);

    std::vector<float> steep(16 * 16, 0.0f);
    Heightfield carved(steep.data(), 16);
    carved.scale = Vec3(1, 1, 1);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) carved.SetHeight(x, y, float(x) * 2.0f);
    const std::vector<float> before = steep;
    Math::SeedRandom(9);
    carved.HydraulicErode(0.5f, 0, 0, 0, 10, 20);
    EXPECT_EQ(steep, before);
    carved.ThermalErode(30.0f, 1);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(steep[size_t(y) * 16 + 15], before[size_t(y) * 16 + 15]) << y;
}
