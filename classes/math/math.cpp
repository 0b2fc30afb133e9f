/*
 * Does degree-based trigonometry in double and rounds the float forms once at the end, eases or
 * steps values and angles towards a target, and draws random numbers. The angle helpers first wrap
 * through Mod, then shift one side by a full turn so that the shorter way round is taken. Random
 * draws share one file-level generator: seeding marks its words as used up, the next draw refills
 * them all, and later draws consume them one by one. Without an explicit seed, the first draw
 * seeds it with a fixed value, so runs repeat.
 */
#include "math/math.h"

#include <cmath>
#include <cstdint>

#include "math/vec3.h"

namespace Orvane
{
    namespace
    {
        // The constants are kept at the precision the engine has always used;
        // Log2's truncated ln 2 is what makes Log2 of a power of two land just
        // above the integer, which Pow2 relies on.
        const double DegreesToRadians = 0.0174532925;
        const double RadiansToDegrees = 57.2957795785523;
        const double Ln2 = 0.693147;

        // MT19937, reference form. One generator for the whole process; it is
        // not locked, so draws must come from one thread at a time.
        const int StateSize = 624;
        const int ShiftSize = 397;
        // One past StateSize, so the refill test in NextOutput also fires before any seeding,
        // while Refill can still tell this from a used-up state.
        const int Unseeded = StateSize + 1;
        const uint32_t MatrixA = 0x9908b0dfu;
        const uint32_t UpperMask = 0x80000000u;
        const uint32_t LowerMask = 0x7fffffffu;

        uint32_t state[StateSize];
        int position = Unseeded;

        void Seed(uint32_t seed)
        {
            state[0] = seed;
            for (int i = 1; i < StateSize; ++i)
                state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + uint32_t(i);
            position = StateSize;
        }

        uint32_t Twisted(int i, int next, int shifted)
        {
            uint32_t y = (state[i] & UpperMask) | (state[next] & LowerMask);
            return state[shifted] ^ (y >> 1) ^ ((y & 1u) ? MatrixA : 0u);
        }

        void Refill()
        {
            if (position == Unseeded) Seed(5489u);
            // The ascending order matters because the update is in place: from i = 227 on, the
            // shifted index wraps round to words already renewed in this pass.
            for (int i = 0; i < StateSize; ++i)
                state[i] = Twisted(i, (i + 1) % StateSize, (i + ShiftSize) % StateSize);
            position = 0;
        }

        uint32_t NextOutput()
        {
            if (position >= StateSize) Refill();
            uint32_t y = state[position++];
            // Tempering changes only the returned copy; the stored word must stay as it is for the
            // next refill.
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            return y;
        }

        // Dividing by 2^32 - 1 rather than 2^32 makes both 0 and 1 possible results.
        double NextClosedReal() { return NextOutput() * (1.0 / 4294967295.0); }
    }

    float Math::Radians(float x) { return float(double(x) * DegreesToRadians); }

    float Math::Degrees(float x) { return float(double(x) * RadiansToDegrees); }

    float Math::Sin(float x) { return float(std::sin(double(x) * DegreesToRadians)); }

    float Math::Cos(float x) { return float(std::cos(double(x) * DegreesToRadians)); }

    float Math::Tan(float x) { return float(std::tan(double(x) * DegreesToRadians)); }

    double Math::Sin(const double& x) { return std::sin(x * DegreesToRadians); }

    double Math::Cos(const double& x) { return std::cos(x * DegreesToRadians); }

    double Math::Tan(const double& x) { return std::tan(x * DegreesToRadians); }

    float Math::ASin(float x) { return float(std::asin(double(x)) * RadiansToDegrees); }

    float Math::ACos(float x) { return float(std::acos(double(x)) * RadiansToDegrees); }

    float Math::ATan(float x) { return float(std::atan(double(x)) * RadiansToDegrees); }

    float Math::ATan2(float y, float x) { return float(std::atan2(double(y), double(x)) * RadiansToDegrees); }

    // Signed shortest turn from a to b, within -180 to 180. For a = 350, b = 10 the gap of 340
    // exceeds the 20 the other way, so b becomes 370 and the result is 20.
    float Math::DeltaAngle(float a, float b)
    {
        a = float(Mod(a, 360.0));
        b = float(Mod(b, 360.0));
        if (a - b > b + 360.0f - a) b += 360.0f;
        if (b - a > a + 360.0f - b) a += 360.0f;
        return b - a;
    }

    // The result is not wrapped again: target 10, current 350 and 2 divisions move the target to
    // 370 and give 360.
    float Math::CurveAngle(float target, float current, float divisions)
    {
        current = float(Mod(current, 360.0));
        target = float(Mod(target, 360.0));
        if (target - current > current + 360.0f - target) current += 360.0f;
        if (current - target > target + 360.0f - current) target += 360.0f;
        return current - (current - target) / Max(divisions, 1.0f);
    }

    // Measures from target to current, hence the reversed signs: target 10, current 350 gives d =
    // -20, and an increment of 5 returns 355. Min stops the step at the target.
    float Math::IncAngle(float target, float current, float increment)
    {
        float d = DeltaAngle(target, current);
        if (d > 0.0f) return current - Min(d, Abs(increment));
        if (d < 0.0f) return current + Min(-d, Abs(increment));
        return current;
    }

    float Math::Abs(float x) { return std::fabs(x); }

    float Math::Sgn(float x) { return x < 0.0f ? -1.0f : 1.0f; }

    float Math::Max(float a, float b) { return a < b ? b : a; }

    float Math::Min(float a, float b) { return b < a ? b : a; }

    // The upper bound is applied last, so high wins if low exceeds it.
    float Math::Clamp(float x, float low, float high) { return Min(Max(x, low), high); }

    Vec3 Math::Max(const Vec3& a, const Vec3& b) { return Vec3(Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z)); }

    Vec3 Math::Min(const Vec3& a, const Vec3& b) { return Vec3(Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z)); }

    float Math::Curve(float target, float current, float divisions)
    {
        // Divisions below 1 count as 1, which lands on the target instead of overshooting.
        return current + (target - current) / Max(divisions, 1.0f);
    }

    float Math::Inc(float target, float current, float increment)
    {
        if (target > current)
        {
            current += increment;
            if (current > target) current = target;
            return current;
        }
        current -= increment;
        if (target > current) current = target;
        return current;
    }

    double Math::Mod(double a, double b)
    {
        double whole;
        double d = std::modf(a / b, &whole) * b;
        // Lifts a negative remainder into the positive range: -30 by 360 gives 330.
        if (d < 0.0) d = b + d;
        return d;
    }

    float Math::Round(float x)
    {
        float low = std::floor(x);
        // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
        if (double(x - low) < 0.5) return low;
        return std::ceil(x);
    }

    float Math::Log2(float x)
    {
        if (x == 0.0f) return 0.0f;
        float ln = std::log(x);
        return float(double(ln) / Ln2);
    }

    int Math::Pow2(int x)
    {
        // The largest power of two not above x. The float logarithm of a
        // number just below a power of two from 2^18 on rounds up to that
        // power, so the answer is found on the integer itself. 0 gives 1 (its
        // logarithm is 0) and a negative x 0 (it has none).
        if (x < 0) return 0;
        if (x == 0) return 1;
        // Comparing with x / 2 keeps the doubling from overflowing. For 100, p reaches 64 and
        // stops, as 64 is above 50.
        int p = 1;
        while (p <= x / 2) p *= 2;
        return p;
    }

    int Math::SaturatedInt(double x)
    {
        // NaN fails both range tests below, so it must be caught before the cast, which is
        // undefined for it.
        if (std::isnan(x)) return 0;
        if (x >= 2147483647.0) return 2147483647;
        if (x <= -2147483648.0) return -2147483647 - 1;
        return int(x);
    }

    std::string Math::Hex(long long value)
    {
        // Object addresses pass through here, so every digit of the 64-bit
        // value is kept; a negative value shows its two's complement.
        static const char* digits = "0123456789abcdef";
        // Unsigned, so that the remainder is a valid digit index for negative input too.
        unsigned long long v = static_cast<unsigned long long>(value);
        std::string text;
        do
        {
            text.insert(text.begin(), digits[v % 16]);
            v /= 16;
        } while (v != 0);
        while (text.size() < 8) text.insert(text.begin(), '0');
        return "0x" + text;
    }

    float Math::Random(float max) { return Random(0.0f, max); }

    float Math::Random(float min, float max)
    {
        // Since r can be 1, max itself can be returned.
        float r = float(NextClosedReal());
        return (max - min) * r + min;
    }

    void Math::SeedRandom(int seed) { Seed(uint32_t(seed)); }
}
