/*
 * Computes with quadruples of doubles and keeps the arithmetic in double; xy and xyz narrow their
 * results to float. Length, Dot, Normalize and DistanceToPoint treat w as a coordinate like the
 * others, so a position with w = 1 has that 1 counted in its length. Serialize writes four
 * doubles, which Deserialize must read in the same order.
 */
#include "math/dvec4.h"

#include <cmath>

#include "core/stream.h"
#include "math/vectortext.h"
#include "math/unitlength.h"

namespace Orvane
{
    dVec4::dVec4() : x(0.0), y(0.0), z(0.0), w(0.0) {}

    dVec4::dVec4(double x) : x(x), y(x), z(x), w(x) {}

    // The last value given is repeated, w included: (1, 2) becomes (1, 2, 2, 2).
    dVec4::dVec4(double x, double y) : x(x), y(y), z(y), w(y) {}

    dVec4::dVec4(double x, double y, double z) : x(x), y(y), z(z), w(z) {}

    dVec4::dVec4(double x, double y, double z, double w) : x(x), y(y), z(z), w(w) {}

    dVec4::dVec4(const Vec3& v, double w) : x(v.x), y(v.y), z(v.z), w(w) {}

    dVec4::dVec4(const std::string& text) : x(0.0), y(0.0), z(0.0), w(0.0)
    {
        double components[4] = {0.0, 0.0, 0.0, 0.0};
        // Entries the parser leaves unwritten keep the 0 set above.
        ParseVectorText(text, components, 4);
        x = components[0];
        y = components[1];
        z = components[2];
        w = components[3];
    }

    double& dVec4::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        return w;
    }

    double dVec4::operator[](int index) const
    {
        if (index == 0) return x;
        if (index == 1) return y;
        if (index == 2) return z;
        return w;
    }

    bool dVec4::operator==(const dVec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }

    bool dVec4::operator!=(const dVec4& v) const { return !(*this == v); }

    // The factor stays double here, unlike in dVec3, where it is narrowed to float.
    dVec4 dVec4::operator*(double n) const { return dVec4(x * n, y * n, z * n, w * n); }

    dVec4 dVec4::operator+(const dVec4& v) const { return dVec4(x + v.x, y + v.y, z + v.z, w + v.w); }

    Vec2 dVec4::xy() const { return Vec2(float(x), float(y)); }

    Vec3 dVec4::xyz() const { return Vec3(float(x), float(y), float(z)); }

    std::string dVec4::ToString() const { return FormatVectorText({x, y, z, w}); }

    double dVec4::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

    double dVec4::Dot(const dVec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }

    dVec4 dVec4::Normalize() const
    {
        double v[4] = {x, y, z, w};
        // True means that v is the result as the helper left it; otherwise the plain division
        // follows, such as (0, 0, 3, 4) / 5 = (0, 0, 0.6, 0.8).
        if (UnitLength::ScaleWhereUnsafe(v, 4)) return dVec4(v[0], v[1], v[2], v[3]);
        double length = Length();
        return dVec4(x / length, y / length, z / length, w / length);
    }

    double dVec4::DistanceToPoint(const dVec4& p) const
    {
        double dx = p.x - x, dy = p.y - y, dz = p.z - z, dw = p.w - w;
        return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    }

    std::string dVec4::GetClassName() { return "dVec4"; }

    std::string dVec4::Debug() { return FormatVectorLiteral({x, y, z, w}); }

    void dVec4::Serialize(Stream* stream)
    {
        stream->WriteDouble(x);
        stream->WriteDouble(y);
        stream->WriteDouble(z);
        stream->WriteDouble(w);
    }

    void dVec4::Deserialize(Stream* stream)
    {
        // The stream hands out values in sequence, so these reads need the order used by
        // Serialize; exchanging two would exchange the components.
        x = stream->ReadDouble();
        y = stream->ReadDouble();
        z = stream->ReadDouble();
        w = stream->ReadDouble();
    }
}
