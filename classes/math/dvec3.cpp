/*
 * Computes with triples of doubles and converts them from float vectors, text and quaternions. The
 * arithmetic operators between two dVec3 forward to the virtual Add, Subtract, Multiply and
 * Divide, so overriding one of these also changes its operator. Scalar factors go through float,
 * while Cross and DistanceToPoint stay in double. Serialize and Deserialize have to keep the same
 * component order.
 */
#include "math/dvec3.h"

#include <cmath>

#include "core/stream.h"
#include "math/math.h"
#include "math/quat.h"
#include "math/vectortext.h"
#include "math/unitlength.h"


namespace Orvane
{
    dVec3::dVec3() : x(0.0), y(0.0), z(0.0) {}

    dVec3::dVec3(double x) : x(x), y(x), z(x) {}

    // The last value given fills the rest: (1, 2) becomes (1, 2, 2), not (1, 2, 0).
    dVec3::dVec3(double x, double y) : x(x), y(y), z(y) {}

    dVec3::dVec3(double x, double y, double z) : x(x), y(y), z(z) {}

    dVec3::dVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}

    dVec3::dVec3(const std::string& text) : x(0.0), y(0.0), z(0.0)
    {
        double components[3] = {0.0, 0.0, 0.0};
        ParseVectorText(text, components, 3);
        x = components[0];
        y = components[1];
        z = components[2];
    }

    dVec3::dVec3(const Quat& q) : x(0.0), y(0.0), z(0.0)
    {
        // The quaternion is float; the products are formed in double and each
        // angle goes through the float Math functions, as the float Vec3 does.
        const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
        // Rounding can push this sine slightly past 1, where an arcsine has no value, hence the
        // clamp. A quarter turn about X (qx = qw = 0.7071) gives s = 1 and so a pitch of -90.
        float s = Math::Clamp(float(2.0 * qz * qy + 2.0 * qx * qw), -1.0f, 1.0f);
        x = -Math::ASin(s);
        // 0.9999 is the sine of about 89.2 degrees, so this branch covers the last 0.8 degrees
        // before either pole.
        if (std::fabs(s) > 0.9999f)
        {
            // At the poles yaw and roll turn about the same axis and the general
            // formulas below divide noise by noise; put the whole turn into the
            // yaw, read from the rotated X axis, as the float conversion does.
            double axisx = 1.0 - 2.0 * (qy * qy + qz * qz);
            double axisz = 2.0 * (qx * qz + qw * qy);
            y = -Math::ATan2(float(axisz), float(axisx));
            z = 0.0;
            return;
        }
        // Away from the poles each pair is a sine and a cosine, both scaled by the cosine of the
        // pitch, which cancels in ATan2. A quarter turn about Y (qy = qw = 0.7071) gives ATan2(1,
        // 0), so a yaw of -90.
        y = -Math::ATan2(float(2.0 * qy * qw - 2.0 * qz * qx), float(1.0 - 2.0 * qy * qy - 2.0 * qx * qx));
        z = -Math::ATan2(float(2.0 * qz * qw - 2.0 * qy * qx), float(1.0 - 2.0 * qz * qz - 2.0 * qx * qx));
    }

    double& dVec3::operator[](int index)
    {
        if (index == 1) return y;
        if (index == 2) return z;
        return x;
    }

    double dVec3::operator[](int index) const
    {
        if (index == 1) return y;
        if (index == 2) return z;
        return x;
    }

    // Exact comparison without a tolerance: 0.0 equals -0.0, and a NaN component makes a vector
    // unequal even to itself.
    bool dVec3::operator==(const dVec3& v) const { return x == v.x && y == v.y && z == v.z; }

    bool dVec3::operator!=(const dVec3& v) const { return !(*this == v); }

    dVec3 dVec3::operator+(const dVec3& v) const { return Add(v); }

    dVec3 dVec3::operator-(const dVec3& v) const { return Subtract(v); }

    dVec3 dVec3::operator*(const dVec3& v) const { return Multiply(v); }

    dVec3 dVec3::operator/(const dVec3& v) const { return Divide(v); }

    dVec3 dVec3::operator+(const Vec3& v) const { return dVec3(x + double(v.x), y + double(v.y), z + double(v.z)); }

    dVec3 dVec3::operator-(const Vec3& v) const { return dVec3(x - double(v.x), y - double(v.y), z - double(v.z)); }

    dVec3 dVec3::operator*(double n) const { return Multiply(float(n)); }

    dVec3 dVec3::operator/(double n) const { return Divide(float(n)); }

    float dVec3::Length() const { return float(std::sqrt(x * x + y * y + z * z)); }

    dVec3 dVec3::Normalize() const
    {
        // The length is narrowed to float, whose range ends well inside double's.
        double v[3] = {x, y, z};
        // The helper works on v in place; when it returns true, v is the result and the steps
        // below are skipped.
        if (UnitLength::ScaleWhereUnsafe<float>(v, 3)) return dVec3(v[0], v[1], v[2]);
        float length = Length();
        // Without this test a zero length would lead to 0/0, which is NaN.
        if (length == 0.0f) return dVec3();
        return dVec3(x / double(length), y / double(length), z / double(length));
    }

    // This negates and does not take reciprocals: (1, -2, 4) gives (-1, 2, -4).
    dVec3 dVec3::Inverse() const { return Multiply(-1.0f); }

    double dVec3::DistanceToPoint(const Vec3& p) const { return DistanceToPoint(dVec3(p)); }

    double dVec3::DistanceToPoint(const dVec3& p) const
    {
        double dx = p.x - x, dy = p.y - y, dz = p.z - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1).
    dVec3 dVec3::Cross(const dVec3& v) const
    {
        return dVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }

    dVec3 dVec3::Add(const dVec3& v) const { return dVec3(x + v.x, y + v.y, z + v.z); }

    dVec3 dVec3::Subtract(const dVec3& v) const { return dVec3(x - v.x, y - v.y, z - v.z); }

    dVec3 dVec3::Multiply(float n) const { return dVec3(x * double(n), y * double(n), z * double(n)); }

    dVec3 dVec3::Multiply(const dVec3& v) const { return dVec3(x * v.x, y * v.y, z * v.z); }

    dVec3 dVec3::Divide(float n) const { return dVec3(x / double(n), y / double(n), z / double(n)); }

    dVec3 dVec3::Divide(const dVec3& v) const { return dVec3(x / v.x, y / v.y, z / v.z); }

    float dVec3::Dot(const dVec3& v) const { return float(x * v.x + y * v.y + z * v.z); }

    void dVec3::Push() { PushToLua(false); }

    Vec2 dVec3::xy() const { return Vec2(float(x), float(y)); }

    Vec2 dVec3::zy() const { return Vec2(float(z), float(y)); }

    Vec2 dVec3::xz() const { return Vec2(float(x), float(z)); }

    std::string dVec3::GetClassName() { return "dVec3"; }

    std::string dVec3::Debug() { return FormatVectorLiteral({x, y, z}); }

    std::string dVec3::ToString() { return FormatVectorText({x, y, z}); }

    void dVec3::Serialize(Stream* stream)
    {
        // Above 2^24 whole units get lost: 16777217 is stored as 16777216.
        stream->WriteFloat(float(x));
        stream->WriteFloat(float(y));
        stream->WriteFloat(float(z));
    }

    void dVec3::Deserialize(Stream* stream)
    {
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
    }

    bool operator<(const dVec3& a, const dVec3& b)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (a[i] < b[i]) return true;
            // A greater component has to end the search, or a later one could overrule it: (2, 0,
            // 0) against (1, 5, 0) stops at x with false.
            if (a[i] > b[i]) return false;
        }
        return false;
    }

    bool operator>(const dVec3& a, const dVec3& b) { return b < a; }
}
