#pragma once

#include <string>

namespace Orvane
{
    class Vec3;

    // Angle, rounding and interpolation helpers and the random generator.
    // Angles are degrees everywhere. The float forms deliberately round
    // through float where noted: callers (and stored data) depend on the
    // exact values they produce.
    class Math
    {
    public:
        static float Radians(float x);
        static float Degrees(float x);

        static float Sin(float x);
        static float Cos(float x);
        static float Tan(float x);
        static double Sin(const double& x);
        static double Cos(const double& x);
        static double Tan(const double& x);
        static float ASin(float x);
        static float ACos(float x);
        static float ATan(float x);
        static float ATan2(float y, float x);

        static float DeltaAngle(float a, float b);
        static float CurveAngle(float target, float current, float divisions);
        static float IncAngle(float target, float current, float increment);

        static float Abs(float x);
        static float Sgn(float x);
        static float Max(float a, float b);
        static float Min(float a, float b);
        static float Clamp(float x, float low, float high);
        static Vec3 Max(const Vec3& a, const Vec3& b);
        static Vec3 Min(const Vec3& a, const Vec3& b);

        // Inline: particles call it three times each per step.
        static float Lerp(float a, float b, float t)
        {
            const double first = (1.0 - double(t)) * double(a);
            const float second = t * b;
            return float(first + double(second));
        }
        static float Curve(float target, float current, float divisions);
        static float Inc(float target, float current, float increment);
        static double Mod(double a, double b);
        static float Round(float x);
        static float Log2(float x);
        static int Pow2(int x);
        // Toward zero, as a cast would, for every number: NaN gives 0 and what
        // no int holds gives the nearest end of the int range. Numbers from
        // scripts and files reach grid and sample lookups through this.
        static int SaturatedInt(double x);
        static std::string Hex(long long value);

        static float Random(float max);
        static float Random(float min, float max);
        static void SeedRandom(int seed);
    };
}
