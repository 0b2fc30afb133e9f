/*
 * Builds, combines, measures, prints, stores and orders pairs of floats. Text passes through the
 * vectortext helpers in both directions. Normalize tries the UnitLength helper first and falls
 * back on Length for ordinary sizes. The compound operators change the vector in place, while *
 * and Normalize return a new one.
 */
#include "math/vec2.h"

#include <cmath>

#include "core/debug.h"
#include "core/stream.h"
#include "math/vectortext.h"
#include "math/unitlength.h"

namespace Orvane
{
    Vec2::Vec2() : x(0.0f), y(0.0f) {}

    Vec2::Vec2(float x) : x(x), y(x) {}

    Vec2::Vec2(float x, float y) : x(x), y(y) {}

    // One number fills both components: "5" gives (5, 5), because ParseVectorText repeats the last
    // piece it found.
    Vec2::Vec2(const std::string& text) : x(0.0f), y(0.0f)
    {
        double c[2] = {0.0, 0.0};
        ParseVectorText(text, c, 2);
        x = float(c[0]);
        y = float(c[1]);
    }

    float& Vec2::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        Debug::Error("Index out of range.");
    }

    float Vec2::operator[](int index) const
    {
        if (index == 0) return x;
        if (index == 1) return y;
        Debug::Error("Index out of range.");
    }

    Vec2 Vec2::operator*(float n) const { return Vec2(x * n, y * n); }

    Vec2& Vec2::operator*=(const Vec2& v)
    {
        x *= v.x;
        y *= v.y;
        return *this;
    }

    Vec2& Vec2::operator+=(const Vec2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }

    Vec2& Vec2::operator/=(float n)
    {
        x /= n;
        y /= n;
        return *this;
    }

    float Vec2::Length() const { return std::sqrt(x * x + y * y); }

    Vec2 Vec2::Normalize() const
    {
        float v[2] = {x, y};
        // Works on a copy, as the method is const. The squares of (3e-30, 4e-30) vanish in float;
        // Scale makes it (0.75, 1), then divides by 1.25 to give (0.6, 0.8).
        if (UnitLength::ScaleWhereUnsafe(v, 2)) return Vec2(v[0], v[1]);
        float length = Length();
        // The zero vector comes back unchanged, since 0 / 0 would give NaN.
        if (length == 0.0f) return Vec2(x, y);
        return Vec2(x / length, y / length);
    }

    float Vec2::DistanceToPoint(const Vec2& p) const
    {
        float dx = p.x - x;
        float dy = p.y - y;
        return std::sqrt(dx * dx + dy * dy);
    }

    std::string Vec2::ToString() const { return FormatVectorText({x, y}); }

    std::string Vec2::GetClassName() { return "Vec2"; }

    std::string Vec2::Debug() { return FormatVectorLiteral({x, y}); }

    // Deserialize reads in this same order, so the two must change together.
    void Vec2::Serialize(Stream* stream)
    {
        if (stream == nullptr) return;
        stream->WriteFloat(x);
        stream->WriteFloat(y);
    }

    void Vec2::Deserialize(Stream* stream)
    {
        if (stream == nullptr) return;
        x = stream->ReadFloat();
        y = stream->ReadFloat();
    }

    // y counts only when x does not decide: (1, 9) comes before (2, 0).
    bool operator<(const Vec2& a, const Vec2& b)
    {
        if (a.x < b.x) return true;
        if (a.x > b.x) return false;
        return a.y < b.y;
    }

    bool operator>(const Vec2& a, const Vec2& b) { return b < a; }
}
