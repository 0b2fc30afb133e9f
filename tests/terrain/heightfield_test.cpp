/*
 * Checks a height field's sample access, noise, shaping filters, blending and erosion against
 * worked values and recorded samples. In many tests the field is laid over a vector the test owns,
 * so a filter is called through the field and its result is read straight from the vector. The
 * noise and erosion calls draw from generators shared by the whole program, so a test that depends
 * on particular draws seeds just before the call. Where the expected value is itself random, the
 * test seeds again and repeats the draws in the same order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "math/math.h"
#include "terrain/heightfield.h"

using namespace Orvane;

namespace
{
    // Scans through GetHeight, so it works whatever the sample storage is; a field of size 0 would
    // return the starting 1e9.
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
    // Stored in a byte, 0.5 × 255 = 127.5 has to come out as 128; plain truncation would leave
    // 127. Heights outside 0 to 1 stop at the ends of the byte range and do not wrap.
    field.SetHeight(3, 4, 0.5f);
    EXPECT_EQ(bytes[4 * 16 + 3], 128);
    field.SetHeight(3, 4, 1.7f);
    EXPECT_EQ(bytes[4 * 16 + 3], 255);
    field.SetHeight(3, 4, -0.2f);
    EXPECT_EQ(bytes[4 * 16 + 3], 0);
    field.SetHeight(2, 3, 0.2f);
    field.SetHeight(3, 3, 0.6f);
    // Compared with GetHeight and not with 0.2 and 0.6, so the rounding to bytes cannot upset the
    // check. At x = 2.5 both samples weigh one half.
    EXPECT_FLOAT_EQ(field.GetInterpolatedHeight(2.0f, 3.0f), field.GetHeight(2, 3));
    EXPECT_FLOAT_EQ(field.GetInterpolatedHeight(2.5f, 3.0f), (field.GetHeight(2, 3) + field.GetHeight(3, 3)) / 2.0f);

    // A default-constructed field must read as 0. The three calls after that carry no expectation:
    // they pass by returning.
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
    // The noise is stretched to fill 0 to 1 exactly, whatever range the raw sum had.
    EXPECT_FLOAT_EQ(Lowest(field), 0.0f);
    EXPECT_FLOAT_EQ(Highest(field), 1.0f);
    // Recorded results: a change to the generator, to the number or order of draws, or to the
    // noise itself moves them.
    const float kept[][3] = {{0, 0, 0.5476714f}, {5, 7, 0.4625063f}, {31, 2, 0.4928019f}, {16, 16, 0.5461887f}};
    for (const auto& k : kept) EXPECT_NEAR(field.GetHeight(int(k[0]), int(k[1])), k[2], 1e-5f) << k[0] << "," << k[1];
    Heightfield again(4, 32);
    Math::SeedRandom(1234);
    again.SimplexNoise(2.0f, 4);
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(static_cast<float*>(field.samples)[i], static_cast<float*>(again.samples)[i]);

    // GenerateNoise is seeded through the C library's srand, while SimplexNoise above follows
    // Math::SeedRandom; seeding the wrong one would leave the recorded values to chance.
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
    // Highest and lowest are both 0.4, so the range to divide by is 0; the result has to be 0
    // everywhere.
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
    // The steps from here to the soft ceilings work on the same samples, so their order matters:
    // the rim leaves 0.5 at the centre and 1 on the edges.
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
    // 0.75 lies halfway between the ceiling 0.5 and 1, so it is eased by the sine of half a right
    // angle: 0.5 + 0.5 × 0.7071 = 0.8536. With a second argument of 1, as in the next call,
    // nothing may stay above the ceiling.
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
    // The ramp is as steep as the one carved with radius 2 in the hydraulic test further down, so
    // it is the radius of 0.5 that leaves the field untouched here.
    carved.HydraulicErode(0.5f, 0, 0, 0, 10, 20);
    EXPECT_EQ(steep, before);
    // Column 15 is the top of the ramp, 2 above its neighbours, and still keeps its heights: a
    // border sample can take material but does not shed its own.
    carved.ThermalErode(30.0f, 1);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(steep[size_t(y) * 16 + 15], before[size_t(y) * 16 + 15]) << y;
}

namespace
{
    // A float field of the test's own samples, spacing and height factor 1.
    struct FloatField
    {
        // Must stay declared before field, which is built from this vector's buffer; members are
        // initialised in declaration order. Growing the vector later would leave field pointing at
        // freed memory.
        std::vector<float> samples;
        Heightfield field;
        explicit FloatField(int size, float value = 0.0f)
            : samples(size_t(size) * size_t(size), value), field(samples.data(), size)
        {
            field.scale = Vec3(1, 1, 1);
        }
        // Row by row, x fastest, and without the clamping GetHeight does: x and y must lie inside
        // the field.
        float& at(int x, int y) { return samples[size_t(y) * size_t(field.size) + size_t(x)]; }
    };
}

TEST(Heightfield, ThermalErosionSharesDiagonalDropsSteeperThanTheTalus)
{
    // One raised sample at (2, 2) of a 5 × 5 field; what each case leaves
    // raised, every other sample staying 0.
    struct Case
    {
        const char* name;
        float talus;
        int iterations;
        Vec3 scale;
        std::vector<std::array<float, 3>> raised;   // x, y, height
    };
    // The angles fit a drop taken over one sample spacing, not over the longer diagonal. A drop of
    // 1 at spacing 2 is atan(1/2) = 26.6 degrees, so it holds at a talus of 30 and sheds at 20;
    // over the diagonal it would be 19.5 and hold in both. Sharing splits the difference evenly,
    // and the heights in each case still add up to 1.
    const std::vector<Case> cases = {
        {"a drop of 1 over 30 degrees: the first diagonal shares it", 30.0f, 1, Vec3(1, 1, 1),
         {{1, 1, 0.5f}, {2, 2, 0.5f}}},
        {"nothing steeper than 90 degrees", 90.0f, 1, Vec3(1, 1, 1), {{2, 2, 1.0f}}},
        {"wider spacing makes the same drop gentler", 30.0f, 1, Vec3(2, 1, 2), {{2, 2, 1.0f}}},
        {"the shared height goes back to the field's units", 20.0f, 1, Vec3(2, 1, 2), {{1, 1, 0.5f}, {2, 2, 0.5f}}},
        // Second pass, in place: (1, 1) sheds onto the border sample (0, 0);
        // then (2, 2) finds (1, 3) lower than the lowered (1, 1).
        {"a second pass sheds onward, the border as a partner", 20.0f, 2, Vec3(1, 1, 1),
         {{0, 0, 0.25f}, {1, 1, 0.25f}, {2, 2, 0.25f}, {1, 3, 0.25f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FloatField f(5);
        f.field.scale = c.scale;
        f.at(2, 2) = 1.0f;
        f.field.ThermalErode(c.talus, c.iterations);
        // Starts at 0 everywhere, so material that lands on a sample the case does not list fails
        // too.
        std::vector<float> expected(25, 0.0f);
        for (const auto& r : c.raised) expected[size_t(r[1]) * 5 + size_t(r[0])] = r[2];
        for (int i = 0; i < 25; ++i) EXPECT_NEAR(f.samples[size_t(i)], expected[size_t(i)], 1e-6f) << i % 5 << "," << i / 5;
    }
}

TEST(Heightfield, HydraulicErosionCarvesOnlySteepGroundAndNeverBelowItsDepth)
{
    // Ramps rising along x by the given height a sample; drops run downhill.
    struct Case
    {
        const char* name;
        float rise;
        float radius;
        bool carves;
    };
    // The angles are atan(2) = 63.4 and atan(0.5) = 26.6 degrees at spacing 1. The allowed depths
    // are 1 for radius 2 and 1.75 for radius 3.5.
    const std::vector<Case> cases = {
        {"a 63-degree ramp is carved", 2.0f, 2.0f, true},
        {"a wider brush carves too", 2.0f, 3.5f, true},
        {"a 27-degree ramp is below the carving slope", 0.5f, 2.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FloatField f(24);
        for (int x = 0; x < 24; ++x)
            for (int y = 0; y < 24; ++y) f.at(x, y) = float(x) * c.rise;
        const std::vector<float> before = f.samples;
        Math::SeedRandom(11);
        f.field.HydraulicErode(c.radius, 0, 0, 0, 8, 30);
        // The depth is radius / 2 height units (spacing 1).
        const float depth = c.radius * 0.5f;
        float deepest = 0.0f;
        for (size_t i = 0; i < before.size(); ++i)
        {
            const float change = f.samples[i] - before[i];
            ASSERT_LE(change, 0.0f) << "nothing is deposited, sample " << i;
            ASSERT_GE(change, -depth - 1e-4f) << "sample " << i;
            // Changes are zero or negative, so the minimum is the deepest cut.
            deepest = std::min(deepest, change);
        }
        // The bounds above would also hold for a field left alone; this makes a steep ramp show a
        // real cut and a gentle one stay identical to the last bit.
        if (c.carves)
            EXPECT_LT(deepest, -0.01f);
        else
            EXPECT_EQ(f.samples, before);
        // The drops come from the engine generator: the same seed, the same channels.
        FloatField again(24);
        for (int x = 0; x < 24; ++x)
            for (int y = 0; y < 24; ++y) again.at(x, y) = float(x) * c.rise;
        // Without seeding again the second run would go on from where the first left the generator
        // and place its drops elsewhere.
        Math::SeedRandom(11);
        again.field.HydraulicErode(c.radius, 0, 0, 0, 8, 30);
        EXPECT_EQ(again.samples, f.samples);
    }
}

TEST(Heightfield, DiamondSquareSeedsTheCornersAndFillsByMeansOfItsNeighbours)
{
    // -7 lies far outside what the call can produce here, so a sample still holding it was
    // skipped.
    FloatField f(9, -7.0f);
    Math::SeedRandom(21);
    f.field.DiamondSquare(0.0f, 3.0f);
    // 2^k + 1 samples. The corners take the first four draws, in this
    // order; the centre is their mean offset by the fifth draw, centred on
    // zero.
    Math::SeedRandom(21);
    // Declarators in one declaration are evaluated left to right, so the draws fall in corner
    // order: (0, 0), (0, 8), (8, 8), (8, 0). Rearranging them breaks the match.
    const float c00 = Math::Random(3.0f), c08 = Math::Random(3.0f), c88 = Math::Random(3.0f), c80 = Math::Random(3.0f);
    EXPECT_EQ(f.at(0, 0), c00);
    EXPECT_EQ(f.at(0, 8), c08);
    EXPECT_EQ(f.at(8, 8), c88);
    EXPECT_EQ(f.at(8, 0), c80);
    // Random(1.0f) is the fifth draw since seeding. Less 0.5, it moves the centre by at most half
    // a unit either way, even with a roughness of 0.
    EXPECT_FLOAT_EQ(f.at(4, 4), (c00 + c08 + c88 + c80) / 4.0f + Math::Random(1.0f) - 0.5f);
    // A roughness of 0 leaves every later pass without offsets: each sample
    // is exactly the mean of its four neighbours, the square pass wrapping
    // around the edges.
    struct Mean
    {
        int x, y;
        int n[4][2];
    };
    // Wrapping has a period of 8, not 9, as the first and last samples of a row count as the same
    // place. The left neighbour of (0, 2) at distance 2 is x = -2, which becomes 6; the right one
    // of (8, 6) is x = 10, which becomes 2.
    const std::vector<Mean> means = {
        {2, 2, {{0, 0}, {4, 0}, {0, 4}, {4, 4}}},     // diamond
        {6, 6, {{4, 4}, {8, 4}, {4, 8}, {8, 8}}},     // diamond
        {2, 4, {{0, 4}, {4, 4}, {2, 2}, {2, 6}}},     // square
        {0, 2, {{6, 2}, {2, 2}, {0, 0}, {0, 4}}},     // square, left wraps
        {2, 0, {{0, 0}, {4, 0}, {2, 6}, {2, 2}}},     // square, up wraps
        {8, 6, {{6, 6}, {2, 6}, {8, 4}, {8, 8}}},     // square, right wraps
        {1, 1, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}},     // last diamond
    };
    for (const Mean& m : means)
    {
        float sum = 0.0f;
        for (const auto& n : m.n) sum += f.at(n[0], n[1]);
        EXPECT_FLOAT_EQ(f.at(m.x, m.y), sum / 4.0f) << m.x << "," << m.y;
    }
    for (float v : f.samples) EXPECT_NE(v, -7.0f) << "every sample is written";
    FloatField even(8, -7.0f);
    even.field.DiamondSquare(0.5f, 1.0f);
    for (float v : even.samples) EXPECT_NE(v, -7.0f) << "every sample of a 2^k field is written";
}

TEST(Heightfield, WarpMovesEachSampleByTwoNoiseFieldsReadFromTheFieldBeforeTheCall)
{
    // Rising on both axes at different rates, so a swapped or missing
    // displacement shows.
    const int n = 32;
    FloatField f(n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) f.at(x, y) = float(x) * 0.02f + float(y) * 0.005f;
    FloatField original(n);
    original.samples = f.samples;
    Heightfield before(original.samples.data(), n);

    Math::SeedRandom(5);
    // With an amount of 0 the result must equal the input exactly, noise or no noise.
    f.field.Warp(0.0f);
    EXPECT_EQ(f.samples, original.samples);

    Math::SeedRandom(5);
    f.field.Warp(0.75f);
    Math::SeedRandom(5);
    // Rebuilds the two noise fields Warp makes from this seed. The first gives the shift along x
    // and the second along y, so the two calls below must keep their order.
    Heightfield first(2, n), second(2, n);
    first.SimplexNoise(2.0f, 6);
    second.SimplexNoise(2.0f, 6);
    int moved = 0;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
        {
            // Noise from 0 to 1 becomes a shift of -25 to 25 samples; a noise value of 0.6 moves
            // the reading point by 5.
            const float dx = (first.GetHeight(x, y) - 0.5f) * 50.0f;
            const float dy = (second.GetHeight(x, y) - 0.5f) * 50.0f;
            // An amount of 0.75 keeps a quarter of the old height and takes the rest from the
            // shifted point. Both are read from the untouched copy, since f has already been
            // overwritten.
            const float expected = before.GetHeight(x, y) * 0.25f +
                                   before.GetInterpolatedHeight(float(x) + dx, float(y) + dy) * 0.75f;
            ASSERT_NEAR(f.at(x, y), expected, 1e-5f) << x << "," << y;
            if (std::fabs(f.at(x, y) - original.at(x, y)) > 0.01f) ++moved;
        }
    // Guards against a seed whose shifts are too small to tell a warped field from an unwarped
    // one: more than 512 of the 1024 samples must move.
    EXPECT_GT(moved, n * n / 2);
}

TEST(Heightfield, ShapingCurvesMapHeights)
{
    // One sample at a time through a filter of a 4 × 4 float field.
    struct Case
    {
        const char* name;
        std::function<void(Heightfield&)> filter;
        float scaleY;
        float h, expected;
    };
    // The returned filters capture by value, because step and amount are gone by the time a case
    // runs.
    auto terrace = [](float step, float amount) { return [=](Heightfield& f) { f.Terrace(step, amount); }; };
    auto floor = [](float level, float flatten) { return [=](Heightfield& f) { f.SoftFloor(level, flatten); }; };
    // Terrace eases the position t within a step by (1 - cos(πt)) / 2: 0.3 in steps of 0.25 has t
    // = 0.2, giving 0.0955 of a step above 0.25. At height scale 2 a step of 0.5 is again 0.25 in
    // sample units. SoftFloor lowers from its level by level × sin(π/2 × (level - h) / level) × (1
    // - flatten): for 0.25 under 0.5 that is 0.5 - 0.3536 = 0.1464.
    const std::vector<Case> cases = {
        {"terrace, low in its step", terrace(0.25f, 1.0f), 1.0f, 0.3f, 0.25f + 0.0954915f * 0.25f},
        {"terrace, high in its step", terrace(0.25f, 1.0f), 1.0f, 0.45f, 0.25f + 0.9045085f * 0.25f},
        {"terrace, the middle of a step stays", terrace(0.25f, 1.0f), 1.0f, 0.125f, 0.125f},
        {"terrace, a step's foot stays", terrace(0.25f, 1.0f), 1.0f, 0.5f, 0.5f},
        {"terrace, half the amount", terrace(0.25f, 0.5f), 1.0f, 0.3f, 0.15f + 0.5f * (0.25f + 0.0954915f * 0.25f)},
        {"terrace, steps in world units", terrace(0.5f, 1.0f), 2.0f, 0.3f, 0.25f + 0.0954915f * 0.25f},
        {"soft floor eases by a sine", floor(0.5f, 0.0f), 1.0f, 0.25f, 0.5f - 0.70710678f * 0.5f},
        {"soft floor keeps the bottom", floor(0.5f, 0.0f), 1.0f, 0.0f, 0.0f},
        {"soft floor half flattened", floor(0.5f, 0.5f), 1.0f, 0.25f, 0.5f - 0.70710678f * 0.25f},
        {"soft floor flattened to its level", floor(0.5f, 1.0f), 1.0f, 0.1f, 0.5f},
        {"soft floor leaves higher ground", floor(0.5f, 0.0f), 1.0f, 0.75f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FloatField f(4, c.h);
        f.field.scale = Vec3(1, c.scaleY, 1);
        c.filter(f.field);
        for (float v : f.samples) ASSERT_NEAR(v, c.expected, 1e-5f);
    }
}

TEST(Heightfield, BlendMixesAnotherFieldEverywhereOrOnSteepGroundOfTheFieldBefore)
{
    // A small other field: reads past its edge clamp.
    std::vector<float> small = {0.1f, 0.2f, 0.3f, 0.4f};
    Heightfield other(small.data(), 2);
    FloatField f(6, 0.8f);
    f.field.Blend(&other, 0.0f, false);
    for (float v : f.samples) EXPECT_EQ(v, 0.8f);
    // The other field is read at the same indices, not stretched to fit: (5, 5) lies beyond its 2
    // × 2 samples and clamps to the last one, 0.4.
    f.field.Blend(&other, 0.25f, false);
    EXPECT_FLOAT_EQ(f.at(0, 0), 0.8f * 0.75f + 0.1f * 0.25f);
    EXPECT_FLOAT_EQ(f.at(1, 0), 0.8f * 0.75f + 0.2f * 0.25f);
    EXPECT_FLOAT_EQ(f.at(5, 5), 0.8f * 0.75f + 0.4f * 0.25f);

    // Flat for x < 4, then rising 1 a sample (45 degrees). At x = 4 the
    // slope is 26.6 degrees, weight 0.157; blending 10 there would flatten
    // x = 5 if slopes were read from the changing field.
    FloatField slope(10);
    for (int x = 4; x < 10; ++x)
        for (int y = 0; y < 10; ++y) slope.at(x, y) = float(x - 4);
    std::vector<float> high(100, 10.0f);
    Heightfield ten(high.data(), 10);
    slope.field.Blend(&ten, 1.0f, true);
    // Slope is the difference across both neighbours over two spacings, here (1 - 0) / 2, or 26.6
    // degrees. The weight climbs from 0 at 25 degrees to 1 at 35, so x = 4 gets 0.157 and ends
    // near 1.57.
    const float w4 = (std::atan2(1.0f, 2.0f) * 57.2957795f - 25.0f) / 10.0f;
    for (int y = 0; y < 10; ++y)
    {
        EXPECT_EQ(slope.at(2, y), 0.0f) << y;
        EXPECT_NEAR(slope.at(4, y), 10.0f * w4, 2e-3f) << y;
        // From the old heights the slope here is (2 - 0) / 2, 45 degrees, so the weight is full.
        // Read after x = 4 had become 1.57, it would be about 12 degrees and nothing would blend.
        EXPECT_EQ(slope.at(5, y), 10.0f) << y;
        EXPECT_EQ(slope.at(8, y), 10.0f) << y;
    }
}
