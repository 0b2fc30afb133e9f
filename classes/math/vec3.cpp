/*
 * Does the arithmetic, geometry, text, stream and ordering work for three floats, and turns a
 * quaternion into Euler angles. The operators between two Vec3, and * and / by a number, hand over
 * to the virtual Add, Subtract, Multiply and Divide, whereas the compound operators work on the
 * components directly. Reflect is built from the same virtual methods plus Dot. Normalize takes
 * the UnitLength way round when the sum of squares leaves the normal float range.
 */
#include "math/vec3.h"

#include <cmath>

#include "core/stream.h"
#include "math/dvec3.h"
#include "math/math.h"
#include "math/quat.h"
#include "math/vectortext.h"
#include "math/unitlength.h"

namespace Orvane
{
    Vec3::Vec3() : x(0.0f), y(0.0f), z(0.0f) {}

    Vec3::Vec3(float x) : x(x), y(x), z(x) {}

    // The last value given is repeated, as in ParseVectorText: Vec3(1, 2) is (1, 2, 2).
    Vec3::Vec3(float x, float y) : x(x), y(y), z(y) {}

    Vec3::Vec3(float x, float y, float z) : x(x), y(y), z(z) {}

    Vec3::Vec3(const std::string& text) : x(0.0f), y(0.0f), z(0.0f)
    {
        double c[3] = {0.0, 0.0, 0.0};
        ParseVectorText(text, c, 3);
        x = float(c[0]);
        y = float(c[1]);
        z = float(c[2]);
    }

    Vec3::Vec3(const dVec3& v) : x(float(v.x)), y(float(v.y)), z(float(v.z)) {}

    // Widens the floats before adding, so the sum keeps the double precision of v.
    dVec3 Vec3::operator+(const dVec3& v) const
    {
        return dVec3(double(x) + v.x, double(y) + v.y, double(z) + v.z);
    }

    Vec3::Vec3(const Quat& q) : x(0.0f), y(0.0f), z(0.0f)
    {
        // s is the sine of the pitch with its sign reversed. Rounding in the products can push it
        // just past 1 or -1, where an arcsine has no value, hence the clamp.
        float s = Math::Clamp(2.0f * q.z * q.y + 2.0f * q.x * q.w, -1.0f, 1.0f);
        x = -Math::ASin(s);
        // 0.9999 is reached within about 0.8 degrees of straight up or down. There both arguments
        // of each arctangent below shrink towards zero, and their ratio would be mostly rounding
        // error.
        if (std::fabs(s) > 0.9999f)
        {
            // Near the poles yaw and roll turn about the same axis; the yaw
            // takes the whole turn from the first row of the rotation matrix.
            float row0x = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
            float row0z = 2.0f * (q.x * q.z + q.w * q.y);
            y = -Math::ATan2(row0z, row0x);
            z = 0.0f;
            return;
        }
        // Both arguments carry the cosine of the pitch as a common factor. It is positive away
        // from the poles, so it cancels and leaves the yaw alone; the roll below works the same
        // way. For q = (0, 0.7071, 0, 0.7071) the arguments are 1 and 0, which gives a yaw of -90.
        y = -Math::ATan2(2.0f * q.y * q.w - 2.0f * q.z * q.x, 1.0f - 2.0f * q.y * q.y - 2.0f * q.x * q.x);
        z = -Math::ATan2(2.0f * q.z * q.w - 2.0f * q.y * q.x, 1.0f - 2.0f * q.z * q.z - 2.0f * q.x * q.x);
    }

    float& Vec3::operator[](int index)
    {
        if (index == 1) return y;
        if (index == 2) return z;
        return x;
    }

    float Vec3::operator[](int index) const
    {
        if (index == 1) return y;
        if (index == 2) return z;
        return x;
    }

    // Compares exactly, without a tolerance. A vector with a NaN component is not equal even to
    // itself, and 0 equals -0.
    bool Vec3::operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }

    bool Vec3::operator!=(const Vec3& v) const { return !(*this == v); }

    // Goes through the virtual Add, so a subclass that overrides Add changes + as well, but not
    // +=.
    Vec3 Vec3::operator+(const Vec3& v) const { return Add(v); }

    Vec3 Vec3::operator-(const Vec3& v) const { return Subtract(v); }

    Vec3 Vec3::operator*(const Vec3& v) const { return Multiply(v); }

    Vec3 Vec3::operator/(const Vec3& v) const { return Divide(v); }

    Vec3 Vec3::operator*(float n) const { return Multiply(n); }

    Vec3 Vec3::operator/(float n) const { return Divide(n); }

    Vec3 Vec3::operator+(float n) const { return Vec3(x + n, y + n, z + n); }

    Vec3 Vec3::operator-(float n) const { return Vec3(x - n, y - n, z - n); }

    Vec3 Vec3::operator-() const { return Vec3(-x, -y, -z); }

    Vec3& Vec3::operator*=(const Vec3& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }

    Vec3& Vec3::operator+=(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }

    Vec3& Vec3::operator-=(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }

    Vec3& Vec3::operator/=(const Vec3& v)
    {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        return *this;
    }

    Vec3& Vec3::operator*=(float n)
    {
        x *= n;
        y *= n;
        z *= n;
        return *this;
    }

    Vec3& Vec3::operator/=(float n)
    {
        x /= n;
        y /= n;
        z /= n;
        return *this;
    }

    // The normal is used as given: callers pass unit normals when they want a
    // true mirror image.
    Vec3 Vec3::Reflect(const Vec3& n) const
    {
        // For (1, -1, 0) and the normal (0, 1, 0), d is -1, the subtracted vector is (0, -2, 0)
        // and the result is (1, 1, 0).
        float d = Dot(n);
        return Subtract(n.Multiply(2.0f).Multiply(d));
    }

    Vec2 Vec3::xy() const { return Vec2(x, y); }

    // z comes first: (1, 2, 3) gives (3, 2).
    Vec2 Vec3::zy() const { return Vec2(z, y); }

    Vec2 Vec3::xz() const { return Vec2(x, z); }

    float Vec3::Length() const { return std::sqrt(x * x + y * y + z * z); }

    Vec3 Vec3::Normalize() const
    {
        float v[3] = {x, y, z};
        // The squares of (3e30, 0, 4e30) overflow float, so Length would be infinite. Scaling
        // gives (0.75, 0, 1), and dividing by 1.25 gives (0.6, 0, 0.8).
        if (UnitLength::ScaleWhereUnsafe(v, 3)) return Vec3(v[0], v[1], v[2]);
        float length = Length();
        if (length == 0.0f) return Vec3(x, y, z);
        // A vector with an infinite component also ends here, because Scale refuses it: (infinity,
        // 1, 0) becomes (NaN, 0, 0).
        return Vec3(x / length, y / length, z / length);
    }

    Vec3 Vec3::Inverse() const { return Multiply(-1.0f); }

    float Vec3::DistanceToPoint(const Vec3& p) const
    {
        float dx = p.x - x;
        float dy = p.y - y;
        float dz = p.z - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // The order of the operands sets the sign: x axis cross y axis is (0, 0, 1), the reverse is
    // (0, 0, -1). Parallel vectors give zero.
    Vec3 Vec3::Cross(const Vec3& v) const
    {
        return Vec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }

    Vec3 Vec3::Add(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }

    Vec3 Vec3::Subtract(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }

    Vec3 Vec3::Multiply(float n) const { return Vec3(x * n, y * n, z * n); }

    Vec3 Vec3::Multiply(const Vec3& v) const { return Vec3(x * v.x, y * v.y, z * v.z); }

    Vec3 Vec3::Divide(float n) const { return Vec3(x / n, y / n, z / n); }

    Vec3 Vec3::Divide(const Vec3& v) const { return Vec3(x / v.x, y / v.y, z / v.z); }

    float Vec3::Dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }

    // As the script does not own the vector, the C++ side must keep it alive while the script uses
    // it.
    void Vec3::Push() { PushToLua(false); }

    std::string Vec3::GetClassName() { return "Vec3"; }

    std::string Vec3::Debug() { return FormatVectorLiteral({x, y, z}); }

    std::string Vec3::ToString() { return FormatVectorText({x, y, z}); }

    // Serves const vectors, which cannot call the overriding version above. Both must keep giving
    // the same text.
    std::string Vec3::ToString() const { return FormatVectorText({x, y, z}); }

    // Deserialize relies on this order of components. A null stream makes either call do nothing.
    void Vec3::Serialize(Stream* stream)
    {
        if (stream == nullptr) return;
        stream->WriteFloat(x);
        stream->WriteFloat(y);
        stream->WriteFloat(z);
    }

    void Vec3::Deserialize(Stream* stream)
    {
        if (stream == nullptr) return;
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
    }

    bool operator<(const Vec3& a, const Vec3& b)
    {
        if (a.x < b.x) return true;
        if (a.x > b.x) return false;
        if (a.y < b.y) return true;
        if (a.y > b.y) return false;
        return a.z < b.z;
    }

    bool operator>(const Vec3& a, const Vec3& b) { return b < a; }
}
