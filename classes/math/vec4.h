#pragma once

#include <string>

#include "core/object.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Stream;
    class dVec4;

    // Four-component float vector: colours (r, g, b, a) and screen rectangles
    // (x, y, width, height).
    class Vec4 final : public Object
    {
    public:
        union { float x; float r; };
        union { float y; float g; };
        union { float z; float b; float width; };
        union { float w; float a; float height; };

        Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
        explicit Vec4(float x);
        Vec4(float x, float y);
        Vec4(float x, float y, float z);
        Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
        Vec4(const Vec3& v, float w);
        explicit Vec4(const std::string& text);
        explicit Vec4(const dVec4& v);
        Vec4(const Vec4& other) = default;
        Vec4& operator=(const Vec4& other) = default;

        // 0, 1 and 2 give x, y and z; any other index gives w.
        float& operator[](int index);
        float operator[](int index) const;

        bool operator==(const Vec4& v) const;
        bool operator!=(const Vec4& v) const;
        Vec4 operator*(float n) const;
        Vec4 operator+(const Vec4& v) const;
        Vec4& operator*=(float n);
        Vec4& operator/=(float n);
        Vec4& operator+=(const Vec4& v);

        virtual Vec2 xy() const;
        virtual Vec3 xyz() const;
        // Deliberately not the Object operation: through an Object pointer a
        // Vec4 still prints its address.
        virtual std::string ToString() const;
        virtual float Length() const;
        virtual float Dot(const Vec4& v) const;
        // No zero test: the zero vector gives NaN components.
        virtual Vec4 Normalize() const;
        virtual float DistanceToPoint(const Vec4& p) const;

        std::string GetClassName() override;
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
    };

    // Lexicographic over x, y, z, w; a NaN component decides nothing and passes to the next.
    bool operator<(const Vec4& a, const Vec4& b);
    bool operator>(const Vec4& a, const Vec4& b);
}
