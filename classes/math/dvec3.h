#pragma once

#include <string>

#include "core/object.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Stream;
    class Quat;

    // Double-precision position for large worlds. It mirrors Vec3, but several
    // operations pass through float on purpose (scalar factors, Length, Dot,
    // the stream form): stored files and existing results depend on that.
    class dVec3 : public Object
    {
    public:
        union { double x; double r; };
        union { double y; double g; };
        union { double z; double b; };

        dVec3();
        explicit dVec3(double x);
        dVec3(double x, double y);
        dVec3(double x, double y, double z);
        explicit dVec3(const Vec3& v);
        explicit dVec3(const std::string& text);
        // Euler angles (pitch, yaw, roll) in degrees; near a pole the roll is 0
        // and the yaw carries the whole turn.
        explicit dVec3(const Quat& q);
        dVec3(const dVec3& other) = default;
        dVec3& operator=(const dVec3& other) = default;

        // 1 and 2 give y and z; any other index gives x.
        double& operator[](int index);
        double operator[](int index) const;

        bool operator==(const dVec3& v) const;
        bool operator!=(const dVec3& v) const;
        dVec3 operator+(const dVec3& v) const;
        dVec3 operator-(const dVec3& v) const;
        dVec3 operator*(const dVec3& v) const;
        dVec3 operator/(const dVec3& v) const;
        dVec3 operator+(const Vec3& v) const;
        dVec3 operator-(const Vec3& v) const;
        // The number is narrowed to float first, so the factor has float precision.
        dVec3 operator*(double n) const;
        dVec3 operator/(double n) const;

        // Square root taken in double, returned as float.
        virtual float Length() const;
        virtual dVec3 Normalize() const;
        virtual dVec3 Inverse() const;
        virtual double DistanceToPoint(const Vec3& p) const;
        virtual double DistanceToPoint(const dVec3& p) const;
        virtual dVec3 Cross(const dVec3& v) const;
        virtual dVec3 Add(const dVec3& v) const;
        virtual dVec3 Subtract(const dVec3& v) const;
        virtual dVec3 Multiply(float n) const;
        virtual dVec3 Multiply(const dVec3& v) const;
        virtual dVec3 Divide(float n) const;
        virtual dVec3 Divide(const dVec3& v) const;
        // Summed in double, returned as float.
        virtual float Dot(const dVec3& v) const;
        // The script side gets a reference it does not own.
        virtual void Push();
        virtual Vec2 xy() const;
        virtual Vec2 zy() const;
        virtual Vec2 xz() const;

        std::string GetClassName() override;
        std::string Debug() override;
        std::string ToString() override;
        // Three 32-bit floats (12 bytes): the stored form has float precision.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
    };

    // Lexicographic over x, y, z; a NaN component decides nothing and passes to the next.
    bool operator<(const dVec3& a, const dVec3& b);
    bool operator>(const dVec3& a, const dVec3& b);
}
