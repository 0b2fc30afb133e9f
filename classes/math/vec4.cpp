/*
 * Implements the four-float vector on the same pattern as the smaller ones: componentwise
 * arithmetic, length and unit length, text, streams and ordering. w takes part in everything as a
 * full fourth component, including Length, Dot and the scaling operators. Shorter argument lists
 * and short texts are filled up by repeating their last value. Serialize and Deserialize share one
 * component order.
 */
#include "math/vec4.h"

#include <cmath>

#include "core/stream.h"
#include "math/dvec4.h"
#include "math/vectortext.h"
#include "math/unitlength.h"

namespace Orvane
{
    Vec4::Vec4(float x) : x(x), y(x), z(x), w(x) {}

    Vec4::Vec4(float x, float y) : x(x), y(y), z(y), w(y) {}

    // The fill rule also applies to colours: Vec4(1, 0.5, 0) has an alpha of 0, the same as its
    // blue, not 1. Pass all four values when alpha matters.
    Vec4::Vec4(float x, float y, float z) : x(x), y(y), z(z), w(z) {}

    Vec4::Vec4(const Vec3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}

    // Follows the same rule as the numeric constructors: "1,2" gives (1, 2, 2, 2).
    Vec4::Vec4(const std::string& text) : x(0.0f), y(0.0f), z(0.0f), w(0.0f)
    {
        double c[4] = {0.0, 0.0, 0.0, 0.0};
        ParseVectorText(text, c, 4);
        x = float(c[0]);
        y = float(c[1]);
        z = float(c[2]);
        w = float(c[3]);
    }

    Vec4::Vec4(const dVec4& v) : x(float(v.x)), y(float(v.y)), z(float(v.z)), w(float(v.w)) {}

    float& Vec4::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        // Being the fallback, w also answers for 3 and for any index out of range; no error is
        // raised.
        return w;
    }

    float Vec4::operator[](int index) const
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        return w;
    }

    // Exact comparison; one NaN component makes the vectors differ.
    bool Vec4::operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }

    bool Vec4::operator!=(const Vec4& v) const { return !(*this == v); }

    Vec4 Vec4::operator*(float n) const { return Vec4(x * n, y * n, z * n, w * n); }

    Vec4 Vec4::operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }

    // Scales w too, so fading a colour this way also lowers its alpha.
    Vec4& Vec4::operator*=(float n)
    {
        x *= n;
        y *= n;
        z *= n;
        w *= n;
        return *this;
    }

    Vec4& Vec4::operator/=(float n)
    {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
        return *this;
    }

    Vec4& Vec4::operator+=(const Vec4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }

    Vec2 Vec4::xy() const { return Vec2(x, y); }

    Vec3 Vec4::xyz() const { return Vec3(x, y, z); }

    std::string Vec4::ToString() const { return FormatVectorText({x, y, z, w}); }

    float Vec4::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

    // Includes the product of the w components. For a three-component dot product, take xyz() of
    // both sides first.
    float Vec4::Dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }

    Vec4 Vec4::Normalize() const
    {
        float v[4] = {x, y, z, w};
        // For four components of 1e-30 the squares vanish; Scale turns them into ones, whose
        // length is 2, so each ends as 0.5. The zero vector is refused by Scale and goes on to the
        // division below.
        if (UnitLength::ScaleWhereUnsafe(v, 4)) return Vec4(v[0], v[1], v[2], v[3]);
        float length = Length();
        return Vec4(x / length, y / length, z / length, w / length);
    }

    float Vec4::DistanceToPoint(const Vec4& p) const
    {
        float dx = p.x - x;
        float dy = p.y - y;
        float dz = p.z - z;
        float dw = p.w - w;
        return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    }

    std::string Vec4::GetClassName() { return "Vec4"; }

    std::string Vec4::Debug() { return FormatVectorLiteral({x, y, z, w}); }

    void Vec4::Serialize(Stream* stream)
    {
        if (stream == nullptr) return;
        stream->WriteFloat(x);
        stream->WriteFloat(y);
        stream->WriteFloat(z);
        stream->WriteFloat(w);
    }

    // Reads back what Serialize wrote, component by component; with a null stream the vector keeps
    // its values.
    void Vec4::Deserialize(Stream* stream)
    {
        if (stream == nullptr) return;
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
        w = stream->ReadFloat();
    }

    // Each later component counts only when those before it do not decide, so w matters last: (1,
    // 2, 3, 4) comes before (1, 2, 3, 5).
    bool operator<(const Vec4& a, const Vec4& b)
    {
        if (a.x < b.x) return true;
        if (a.x > b.x) return false;
        if (a.y < b.y) return true;
        if (a.y > b.y) return false;
        if (a.z < b.z) return true;
        if (a.z > b.z) return false;
        return a.w < b.w;
    }

    bool operator>(const Vec4& a, const Vec4& b) { return b < a; }
}
