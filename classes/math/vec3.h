#pragma once

#include <string>

#include "core/object.h"
#include "math/vec2.h"

namespace Orvane
{
    class Stream;
    class dVec3;
    class Quat;

    // Three-component float vector: positions, directions, Euler angles in
    // degrees (pitch, yaw, roll), scales and colours.
    class Vec3 : public Object
    {
    public:
        union { float x; float r; };
        union { float y; float g; };
        union { float z; float b; };

        Vec3();
        explicit Vec3(float x);
        Vec3(float x, float y);
        Vec3(float x, float y, float z);
        explicit Vec3(const std::string& text);
        explicit Vec3(const dVec3& v);
        // Euler angles (pitch, yaw, roll) in degrees of the rotation.
        explicit Vec3(const Quat& q);
        Vec3(const Vec3& other) = default;
        Vec3& operator=(const Vec3& other) = default;

        // 1 and 2 give y and z; any other index gives x.
        float& operator[](int index);
        float operator[](int index) const;

        bool operator==(const Vec3& v) const;
        bool operator!=(const Vec3& v) const;
        Vec3 operator+(const Vec3& v) const;
        Vec3 operator-(const Vec3& v) const;
        Vec3 operator*(const Vec3& v) const;
        Vec3 operator/(const Vec3& v) const;
        Vec3 operator*(float n) const;
        Vec3 operator/(float n) const;
        Vec3 operator+(float n) const;
        Vec3 operator-(float n) const;
        dVec3 operator+(const dVec3& v) const;
        Vec3 operator-() const;
        Vec3& operator*=(const Vec3& v);
        Vec3& operator+=(const Vec3& v);
        Vec3& operator-=(const Vec3& v);
        Vec3& operator/=(const Vec3& v);
        Vec3& operator*=(float n);
        Vec3& operator/=(float n);

        virtual Vec3 Reflect(const Vec3& n) const;
        virtual Vec2 xy() const;
        virtual Vec2 zy() const;
        virtual Vec2 xz() const;
        virtual float Length() const;
        virtual Vec3 Normalize() const;
        virtual Vec3 Inverse() const;
        virtual float DistanceToPoint(const Vec3& p) const;
        virtual Vec3 Cross(const Vec3& v) const;
        virtual Vec3 Add(const Vec3& v) const;
        virtual Vec3 Subtract(const Vec3& v) const;
        virtual Vec3 Multiply(float n) const;
        virtual Vec3 Multiply(const Vec3& v) const;
        virtual Vec3 Divide(float n) const;
        virtual Vec3 Divide(const Vec3& v) const;
        virtual float Dot(const Vec3& v) const;
        // The script side gets a reference it does not own.
        virtual void Push();

        std::string GetClassName() override;
        std::string Debug() override;
        std::string ToString() override;
        std::string ToString() const;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
    };

    // Lexicographic over x, y, z; a NaN component decides nothing and passes to the next.
    bool operator<(const Vec3& a, const Vec3& b);
    bool operator>(const Vec3& a, const Vec3& b);
}
