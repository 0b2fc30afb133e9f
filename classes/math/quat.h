#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    class Vec3;

    // Rotation quaternion (x, y, z vector part, w scalar). Nothing keeps it
    // normalised except Normalize. Euler angles are (pitch, yaw, roll) degrees;
    // the way back to them is the Vec3 constructor from a Quat.
    class Quat : public Object
    {
    public:
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 1.0f;

        Quat();
        Quat(float x, float y, float z, float w);
        // Its yaw turns the opposite way from Mat4::SetRotation's.
        explicit Quat(const Vec3& euler);
        // The axis is used as given, not normalised.
        Quat(float angle, const Vec3& axis);
        // Comma-separated x, y, z, w; a missing number repeats the one before it.
        explicit Quat(const std::string& text);

        std::string GetClassName() override;
        std::string ToString() override;

        // a * b turns a point by a first and then by b.
        Quat operator*(const Quat& other) const;
        Quat Multiply(const Quat& other) const;
        // The conjugate: the true inverse only of a unit quaternion.
        Quat Inverse() const;
        Quat Normalize() const;
        float Dot(const Quat& other) const;
        Quat Slerp(const Quat& other, float t) const;
        void Slerp(const Quat& other, float t, Quat& result) const;
        Vec3 GetAngularVelocity(const Quat& target, double time) const;
        Vec3 GetAxis() const;
    };
}
