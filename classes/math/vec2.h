#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    class Stream;

    // Two-component float vector: texture coordinates, screen positions, ranges.
    class Vec2 : public Object
    {
    public:
        union { float x; float r; };
        union { float y; float g; };

        Vec2();
        explicit Vec2(float x);
        Vec2(float x, float y);
        explicit Vec2(const std::string& text);
        Vec2(const Vec2& other) = default;
        Vec2& operator=(const Vec2& other) = default;

        float& operator[](int index);
        float operator[](int index) const;

        Vec2 operator*(float n) const;
        Vec2& operator*=(const Vec2& v);
        Vec2& operator+=(const Vec2& v);
        Vec2& operator/=(float n);

        float Length() const;
        Vec2 Normalize() const;
        float DistanceToPoint(const Vec2& p) const;
        // Deliberately not the Object operation: through an Object pointer a
        // Vec2 still prints its address.
        std::string ToString() const;

        std::string GetClassName() override;
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
    };

    // Lexicographic over x, y; a NaN component decides nothing and passes to the next.
    bool operator<(const Vec2& a, const Vec2& b);
    bool operator>(const Vec2& a, const Vec2& b);
}
