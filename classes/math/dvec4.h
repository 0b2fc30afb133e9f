#pragma once

#include <string>

#include "core/object.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Stream;

    // Double-precision twin of Vec4, used as the rows of dMat4. Unlike dVec3
    // it stays double throughout, its stream form included.
    class dVec4 : public Object
    {
    public:
        union { double x; double r; };
        union { double y; double g; };
        union { double z; double b; };
        union { double w; double a; };

        dVec4();
        explicit dVec4(double x);
        dVec4(double x, double y);
        dVec4(double x, double y, double z);
        dVec4(double x, double y, double z, double w);
        dVec4(const Vec3& v, double w);
        explicit dVec4(const std::string& text);
        dVec4(const dVec4& other) = default;
        dVec4& operator=(const dVec4& other) = default;

        // 0, 1 and 2 give x, y and z; any other index gives w.
        double& operator[](int index);
        double operator[](int index) const;

        bool operator==(const dVec4& v) const;
        bool operator!=(const dVec4& v) const;
        dVec4 operator*(double n) const;
        dVec4 operator+(const dVec4& v) const;

        // Narrowed to float.
        virtual Vec2 xy() const;
        virtual Vec3 xyz() const;
        // Deliberately not the Object operation: through an Object pointer a
        // dVec4 still prints its address.
        virtual std::string ToString() const;
        virtual double Length() const;
        virtual double Dot(const dVec4& v) const;
        // No zero test: the zero vector gives NaN components.
        virtual dVec4 Normalize() const;
        virtual double DistanceToPoint(const dVec4& p) const;

        std::string GetClassName() override;
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
    };
}
