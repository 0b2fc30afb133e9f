#include "math/quat.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/string.h"
#include "math/math.h"
#include "math/vec3.h"
#include "math/unitlength.h"

namespace Orvane
{
    namespace
    {
        // A tiny time step can push a velocity past the float range, and turning
        // such a double into a float is undefined; IEEE rounding gives infinity.
        float Narrow(double value)
        {
            if (value > double(FLT_MAX)) return HUGE_VALF;
            if (value < -double(FLT_MAX)) return -HUGE_VALF;
            return static_cast<float>(value);
        }
    }

    Quat::Quat() = default;

    Quat::Quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    Quat::Quat(const Vec3& euler)
    {
        // Wrapping first means a negative angle can flip the overall sign of the
        // result; it is the same rotation and stored data expects these signs.
        float p = static_cast<float>(Math::Mod(euler.x, 360.0));
        float yw = static_cast<float>(Math::Mod(euler.y, 360.0));
        float r = static_cast<float>(Math::Mod(euler.z, 360.0));
        float sp = Math::Sin(-p / 2.0f), cp = Math::Cos(-p / 2.0f);
        float sy = Math::Sin(-yw / 2.0f), cy = Math::Cos(-yw / 2.0f);
        float sr = Math::Sin(-r / 2.0f), cr = Math::Cos(-r / 2.0f);
        x = cr * sp * cy - sr * cp * sy;
        y = cr * cp * sy + sr * sp * cy;
        z = sr * cp * cy + cr * sp * sy;
        w = cr * cp * cy - sr * sp * sy;
    }

    Quat::Quat(float angle, const Vec3& axis)
    {
        double half = double(angle) / 2.0;
        float s = static_cast<float>(Math::Sin(half));
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
        w = static_cast<float>(Math::Cos(half));
    }

    Quat::Quat(const std::string& text)
    {
        // No number at all leaves the identity.
        std::vector<std::string> pieces = String::Split(text, ",");
        if (pieces.empty()) return;
        float values[4];
        for (size_t i = 0; i < 4; ++i)
            values[i] = i < pieces.size() ? String::Float(pieces[i]) : values[i - 1];
        x = values[0];
        y = values[1];
        z = values[2];
        w = values[3];
    }

    std::string Quat::GetClassName() { return "Quat"; }

    std::string Quat::ToString()
    {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "%f,%f,%f,%f", x, y, z, w);
        return buffer;
    }

    Quat Quat::operator*(const Quat& other) const
    {
        return Multiply(other);
    }

    Quat Quat::Multiply(const Quat& b) const
    {
        return Quat(w * b.x + x * b.w + y * b.z - z * b.y,
                    w * b.y + y * b.w + z * b.x - x * b.z,
                    w * b.z + z * b.w + x * b.y - y * b.x,
                    w * b.w - x * b.x - y * b.y - z * b.z);
    }

    Quat Quat::Inverse() const
    {
        return Quat(-x, -y, -z, w);
    }

    Quat Quat::Normalize() const
    {
        float v[4] = {x, y, z, w};
        if (UnitLength::ScaleWhereUnsafe(v, 4)) return Quat(v[0], v[1], v[2], v[3]);
        float length = std::sqrt(x * x + y * y + z * z + w * w);
        return Quat(x / length, y / length, z / length, w / length);
    }

    float Quat::Dot(const Quat& b) const
    {
        return x * b.x + y * b.y + z * b.z + w * b.w;
    }

    Quat Quat::Slerp(const Quat& other, float t) const
    {
        Quat result;
        Slerp(other, t, result);
        return result;
    }

    void Quat::Slerp(const Quat& b, float t, Quat& result) const
    {
        // The end points come back exactly, not merely close.
        if (t == 0.0f)
        {
            result.x = x, result.y = y, result.z = z, result.w = w;
            return;
        }
        if (t == 1.0f)
        {
            result.x = b.x, result.y = b.y, result.z = b.z, result.w = b.w;
            return;
        }
        float k0 = 1.0f - t;
        float k1 = t;
        float c = Dot(b);
        // Take the short way round: q and -q are the same rotation.
        bool flip = c < 0.0f;
        if (flip) c = -c;
        if (c < 1.0f)
        {
            float angle = Math::ACos(c);
            float s = Math::Sin(angle);
            k0 = Math::Sin((1.0f - t) * angle) / s;
            k1 = Math::Sin(t * angle) / s;
        }
        if (flip) k1 = -k1;
        result.x = x * k0 + b.x * k1;
        result.y = y * k0 + b.y * k1;
        result.z = z * k0 + b.z * k1;
        result.w = w * k0 + b.w * k1;
    }

    Vec3 Quat::GetAngularVelocity(const Quat& target, double time) const
    {
        if (Dot(target) < 0.0f) return GetAngularVelocity(Quat(-target.x, -target.y, -target.z, -target.w), time);
        Quat d = Inverse() * target;
        double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        if (length * length < 1e-5 * 1e-5) return Vec3(0.0f, 0.0f, 0.0f);
        float angle = Math::ATan2(static_cast<float>(length), d.w);
        double factor = 2.0 * angle / time / length;
        return Vec3(Narrow(d.x * factor), Narrow(d.y * factor), Narrow(d.z * factor));
    }

    Vec3 Quat::GetAxis() const
    {
        // Rounding can push w of a unit quaternion just past 1; that is still no
        // rotation, not a NaN axis.
        float angle = Math::ACos(Math::Clamp(w, -1.0f, 1.0f));
        if (angle == 0.0f) return Vec3(0.0f, 0.0f, 0.0f);
        float s = Math::Sin(angle);
        return Vec3(x / s, y / s, z / s);
    }
}
