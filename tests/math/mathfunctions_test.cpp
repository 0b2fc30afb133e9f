/*
 * Checks the engine's scalar maths, its Vec3 Max and Min, and its random generator against fixed
 * tables and reference results. Some tables hold finished calls, which ExpectExact compares with
 * float equality; others hold inputs, and the loop below them makes the call. Tolerances appear
 * where a result is inexact. The random tests share one generator held by the process, so a test
 * that needs known draws either seeds it first or runs as a death test ahead of the seeding ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "math/math.h"
#include "math/vec3.h"

using Orvane::Math;

namespace
{
    // One finished result with its expected value. The call behind got has already run when
    // ExpectExact starts, so a crash inside it is reported without the label.
    struct FloatCase
    {
        const char* label;
        float got;
        float expected;
    };

    // Exact comparison: these functions are golden to the last bit, and the
    // signed zero of a result is not checked (0 == -0).
    void ExpectExact(const std::vector<FloatCase>& cases)
    {
        for (const FloatCase& c : cases)
        {
            // The trace ends with each pass of the loop, so a failure names its own row and no
            // earlier one.
            SCOPED_TRACE(c.label);
            // A non-fatal check lets the remaining rows run. NaN is unequal to itself, so a NaN
            // result cannot be listed in these tables and is tested with isnan instead.
            EXPECT_EQ(c.got, c.expected);
        }
    }

    const float FloatNaN = std::numeric_limits<float>::quiet_NaN();

    // The closed-interval real the generator turns each 32-bit output into.
    float ClosedReal(uint32_t output) { return float(output * (1.0 / 4294967295.0)); }
}

TEST(MathRounding, RoundHalvesGoUpward)
{
    // Halves move towards positive infinity, so -2.5 gives -2. The 0.49999997 row guards
    // precision: adding 0.5 in float lands on a tie that rounds to 1.0, and the floor of that
    // would be 1 instead of 0.
    ExpectExact({
        {"Round(2.5)", Math::Round(2.5f), 3.0f},
        {"Round(-2.5)", Math::Round(-2.5f), -2.0f},
        {"Round(-2.6)", Math::Round(-2.6f), -3.0f},
        {"Round(1.5)", Math::Round(1.5f), 2.0f},
        {"Round(-0.5)", Math::Round(-0.5f), 0.0f},
        {"Round(0.49999997)", Math::Round(0.49999997f), 0.0f},
        {"Round(7)", Math::Round(7.0f), 7.0f},
    });
}

TEST(MathRounding, ModMakesTheRemainderNonNegative)
{
    struct Case { double a, b, expected; };
    // Tracing {-30, 360}: the quotient is -0.08333, its distance above the floor of -1 is 0.91667,
    // and 360 times that is 330. The C fmod would give -30.
    const std::vector<Case> cases = {
        {370, 360, 10}, {-30, 360, 330}, {720, 360, 0}, {5.5, 2, 1.5}, {-0.25, 1, 0.75}, {10, 360, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a) + " mod " + std::to_string(c.b));
        // The remainder is formed as frac(a / b) * b, so it is not exact.
        EXPECT_NEAR(Math::Mod(c.a, c.b), c.expected, 1e-9);
    }
    // A whole multiple below zero leaves a negative zero, not 360.
    double d = Math::Mod(-360, 360);
    // Equality accepts either zero, so the sign needs the separate signbit check.
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));
}

TEST(MathAngles, DeltaAngleTakesTheShortestTurn)
{
    // The arguments are from, then to. A half turn keeps its sign after both angles are wrapped
    // into 0..360: -90 becomes 270 and 90 - 270 is -180, although the raw difference is +180.
    ExpectExact({
        {"350 -> 10", Math::DeltaAngle(350, 10), 20},
        {"10 -> 350", Math::DeltaAngle(10, 350), -20},
        {"0 -> 180", Math::DeltaAngle(0, 180), 180},
        {"180 -> 0", Math::DeltaAngle(180, 0), -180},
        {"-90 -> 90", Math::DeltaAngle(-90, 90), -180},
        {"720 -> 45", Math::DeltaAngle(720, 45), 45},
        {"-10 -> 10", Math::DeltaAngle(-10, 10), 20},
        {"30 -> 30", Math::DeltaAngle(30, 30), 0},
    });
}

TEST(MathAngles, CurveAndIncAngleGoTheShortWayWithoutWrapping)
{
    // The arguments are target, current, then divisor or step. The side that lags is raised by 360
    // before the step: for CurveAngle(350, 10, 2), 10 becomes 370 and half of the -20 gives 360,
    // not 0. A divisor of 0 jumps to the target. IncAngle ignores the sign of its step and stops
    // at the target, so 350 plus 50 ends at 370.
    ExpectExact({
        {"CurveAngle(10, 350, 2)", Math::CurveAngle(10, 350, 2), 360},
        {"CurveAngle(350, 10, 2)", Math::CurveAngle(350, 10, 2), 360},
        {"CurveAngle(90, 0, 0)", Math::CurveAngle(90, 0, 0), 90},
        {"CurveAngle(-90, 0, 3)", Math::CurveAngle(-90, 0, 3), 330},
        {"IncAngle(10, 350, -5)", Math::IncAngle(10, 350, -5), 355},
        {"IncAngle(10, 350, 50)", Math::IncAngle(10, 350, 50), 370},
        {"IncAngle(350, 10, 5)", Math::IncAngle(350, 10, 5), 5},
        {"IncAngle(40, 40, 5)", Math::IncAngle(40, 40, 5), 40},
        {"IncAngle(0, 90, 1000)", Math::IncAngle(0, 90, 1000), 0},
    });
}

TEST(MathAngles, TrigonometryIsInDegrees)
{
    EXPECT_FLOAT_EQ(Math::Sin(90.0f), 1.0f);
    EXPECT_FLOAT_EQ(Math::Cos(180.0f), -1.0f);
    EXPECT_FLOAT_EQ(Math::Tan(45.0f), 1.0f);
    // The expected value uses the same shortened constant, because a full-precision pi / 180 would
    // differ by far more than the few last-place units this check allows.
    EXPECT_DOUBLE_EQ(Math::Sin(30.0), std::sin(30.0 * 0.0174532925));
    EXPECT_FLOAT_EQ(Math::ATan2(1, -1), 135.0f);
    EXPECT_FLOAT_EQ(Math::ATan2(-1, -1), -135.0f);
    EXPECT_FLOAT_EQ(Math::ASin(1), 90.0f);
    EXPECT_FLOAT_EQ(Math::ACos(0), 90.0f);
    EXPECT_FLOAT_EQ(Math::ATan(1), 45.0f);
    // Input outside -1..1 yields NaN; it is not clamped to the nearest valid angle.
    EXPECT_TRUE(std::isnan(Math::ASin(2)));
    EXPECT_TRUE(std::isnan(Math::ACos(-2)));
    // The conversion constants are the engine's own, not the full-precision ones.
    EXPECT_EQ(Math::Radians(180), float(180.0 * 0.0174532925));
    EXPECT_EQ(Math::Degrees(1), float(57.2957795785523));
}

TEST(MathSteps, CurveIncAndLerp)
{
    // Curve adds (target - current) / divisor, and a divisor of zero or less returns the target.
    // Inc stops at the target but, unlike IncAngle, obeys the sign of its step, so -1 moves from 0
    // away from 10. Lerp does not clamp its factor: 2 + (4 - 2) * 1.5 is 5.
    ExpectExact({
        {"Curve(10, 0, 0)", Math::Curve(10, 0, 0), 10},
        {"Curve(10, 0, 4)", Math::Curve(10, 0, 4), 2.5f},
        {"Curve(10, 0, -3)", Math::Curve(10, 0, -3), 10},
        {"Inc(10, 9, 5)", Math::Inc(10, 9, 5), 10},
        {"Inc(0, 3, 1)", Math::Inc(0, 3, 1), 2},
        {"Inc(0, 3, 5)", Math::Inc(0, 3, 5), 0},
        {"Inc(5, 5, 1)", Math::Inc(5, 5, 1), 5},
        {"Inc(10, 0, -1)", Math::Inc(10, 0, -1), -1},
        {"Lerp(0, 10, 0.25)", Math::Lerp(0, 10, 0.25f), 2.5f},
        {"Lerp(2, 4, 1.5)", Math::Lerp(2, 4, 1.5f), 5},
    });
}

TEST(MathLogarithms, Log2AndPow2)
{
    // Zero is a special case; the plain logarithm would be minus infinity.
    EXPECT_EQ(Math::Log2(0), 0.0f);
    // ln 2 truncated to 0.693147 puts exact powers of two just above k.
    EXPECT_EQ(Math::Log2(8), float(double(std::log(8.0f)) / 0.693147));
    EXPECT_GT(Math::Log2(8), 3.0f);
    // Neighbouring floats near 3 are about 2.4e-7 apart, so this tolerance admits a single float
    // value.
    EXPECT_NEAR(Math::Log2(8), 3.0000007f, 1e-7f);
    EXPECT_TRUE(std::isnan(Math::Log2(-1)));

    struct Case { int x, expected; };
    // The result is the largest power of two not above x, with 1 for zero and 0 for negatives.
    // 2147483583 is the last int that rounds down when converted to float; 2147483647 rounds up to
    // 2^31, yet both must give 2^30.
    const std::vector<Case> cases = {
        {8, 8}, {9, 8}, {0, 1}, {-4, 0}, {1, 1}, {5, 4}, {1023, 512}, {1024, 1024},
        {65535, 32768}, {2147483647, 1073741824}, {2147483583, 1073741824}, {std::numeric_limits<int>::min(), 0},
        // Just below a power of two from 2^18 on, the float logarithm rounds up to it.
        {262143, 131072}, {262144, 262144}, {524287, 262144}, {1048572, 524288}, {1048575, 524288},
        {1048576, 1048576}, {1073735713, 536870912}, {1073741823, 536870912}, {1073741824, 1073741824},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("Pow2(" + std::to_string(c.x) + ")");
        EXPECT_EQ(Math::Pow2(c.x), c.expected);
    }
}

TEST(MathConversion, SaturatedIntTruncatesAndNeverOverflows)
{
    struct Case { double x; int expected; };
    // Converting an out-of-range double or a NaN to int is undefined in C++, so those rows need a
    // check ahead of the cast. Doubles hold 2147483646.5 exactly, which lets that row test
    // truncation right below the limit.
    const std::vector<Case> cases = {
        {2.9, 2}, {-2.9, -2}, {-0.5, 0}, {2147483646.5, 2147483646}, {2147483647.0, 2147483647},
        {3e9, 2147483647}, {-2147483648.0, std::numeric_limits<int>::min()}, {-3e9, std::numeric_limits<int>::min()},
        {INFINITY, 2147483647}, {-INFINITY, std::numeric_limits<int>::min()}, {double(FloatNaN), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("SaturatedInt(" + std::to_string(c.x) + ")");
        EXPECT_EQ(Math::SaturatedInt(c.x), c.expected);
    }
}

TEST(MathCompare, SgnMaxMinClamp)
{
    // Sgn has no zero result: whatever is not below zero, NaN included, gives 1. With reversed
    // bounds Clamp lets the upper one decide, so Clamp(0.5, 1, 0) is 0. Max and Min drop a NaN on
    // the right.
    ExpectExact({
        {"Sgn(0)", Math::Sgn(0), 1},
        {"Sgn(-0)", Math::Sgn(-0.0f), 1},
        {"Sgn(FloatNaN)", Math::Sgn(FloatNaN), 1},
        {"Sgn(-0.5)", Math::Sgn(-0.5f), -1},
        {"Sgn(3)", Math::Sgn(3), 1},
        {"Abs(-2)", Math::Abs(-2), 2},
        {"Clamp(5, 0, 1)", Math::Clamp(5, 0, 1), 1},
        {"Clamp(0.5, 1, 0)", Math::Clamp(0.5f, 1, 0), 0},
        {"Clamp(-1, 0, 1)", Math::Clamp(-1, 0, 1), 0},
        {"Clamp(0.25, 0, 1)", Math::Clamp(0.25f, 0, 1), 0.25f},
        {"Max(1, FloatNaN)", Math::Max(1, FloatNaN), 1},
        {"Min(1, FloatNaN)", Math::Min(1, FloatNaN), 1},
        {"Max(2, 3)", Math::Max(2, 3), 3},
        {"Min(2, 3)", Math::Min(2, 3), 2},
    });
    // A NaN on the left is kept: the comparison with it is false.
    EXPECT_TRUE(std::isnan(Math::Max(FloatNaN, 1)));
    EXPECT_TRUE(std::isnan(Math::Min(FloatNaN, 1)));

    // The larger components come from different operands, so returning one whole vector would
    // fail.
    Orvane::Vec3 high = Math::Max(Orvane::Vec3(1, 5, -2), Orvane::Vec3(3, 4, -1));
    Orvane::Vec3 low = Math::Min(Orvane::Vec3(1, 5, -2), Orvane::Vec3(3, 4, -1));
    EXPECT_EQ(high, Orvane::Vec3(3, 5, -1));
    EXPECT_EQ(low, Orvane::Vec3(1, 4, -2));
}

TEST(MathHex, PadsToEightDigitsAndKeepsEveryDigit)
{
    struct Case { long long value; const char* expected; };
    // Eight digits is a minimum width, not a limit. Negative values print as 64-bit two's
    // complement, hence sixteen digits for -1.
    const std::vector<Case> cases = {
        {255, "0x000000ff"},
        {0, "0x00000000"},
        {305419896, "0x12345678"},
        {2147483647, "0x7fffffff"},
        {2147483648LL, "0x80000000"},
        {4294967296LL, "0x100000000"},
        {0x7f1234567890LL, "0x7f1234567890"},
        {-1, "0xffffffffffffffff"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Math::Hex(c.value), c.expected);
    }
}

// Counts the first draws of the process that differ from the reference
// generator's default (seed 5489) sequence.
static int UnseededMismatches()
{
    const uint32_t reference[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    // The count becomes the exit status. It cannot exceed 5, so it cannot wrap round to a passing
    // 0.
    int failures = 0;
    for (uint32_t output : reference)
        if (Math::Random(0, 1) != ClosedReal(output)) ++failures;
    return failures;
}

// The generator is process-wide; the death-test machinery re-runs this test in
// a fresh process, so the draws there are the first of that process.
TEST(MathRandomDeathTest, UnseededDrawsFollowTheReferenceSequence)
{
    // GoogleTest runs suites whose names end in DeathTest ahead of the others, so the seeding
    // tests below have not yet touched the generator.
    EXPECT_EXIT(std::exit(UnseededMismatches()), testing::ExitedWithCode(0), "");
}

TEST(MathRandom, SeededDrawsMatchTheStandardGeneratorAcrossRefills)
{
    // Seed -1 checks the conversion to unsigned: both generators must start from 4294967295.
    for (int seed : {1, 12345, -1})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Math::SeedRandom(seed);
        std::mt19937 reference{uint32_t(seed)};
        int mismatches = 0;
        // The standard generator refills its 624-word state in blocks, so 2000 draws cross several
        // refills. Each draw must consume exactly one output, or the two sequences drift apart.
        for (int i = 0; i < 2000; ++i)
            if (Math::Random(0, 1) != ClosedReal(reference())) ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(MathRandom, RangesAndReseeding)
{
    Math::SeedRandom(7);
    std::vector<float> first;
    for (int i = 0; i < 10; ++i) first.push_back(Math::Random(-3, 8));
    Math::SeedRandom(7);
    // Equal seeds must repeat the draws to the bit, so no tolerance is used.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Math::Random(-3, 8), first[size_t(i)]);

    EXPECT_EQ(Math::Random(5, 5), 5.0f);
    for (int i = 0; i < 200; ++i)
    {
        // Reversed bounds are accepted and cover the same range.
        float reversed = Math::Random(10, 0);
        EXPECT_GE(reversed, 0.0f);
        EXPECT_LE(reversed, 10.0f);
        float single = Math::Random(4);
        EXPECT_GE(single, 0.0f);
        // The upper bound is inclusive, since the largest 32-bit output maps to exactly 1.0.
        EXPECT_LE(single, 4.0f);
    }
}
