#pragma once

#include <string>

#include "core/object.h"
#include "math/vec3.h"

namespace Orvane
{
    class Mat4;

    // Plain 3x3 matrix with the row-vector conventions of Mat4 (in A * B the
    // right operand is applied first).
    class Mat3 : public Object
    {
    public:
        Vec3 m[3];

        Mat3();
        // Rows are copied by value only; each row keeps its own Object part.
        Mat3(const Mat3& other);
        Mat3& operator=(const Mat3& other);
        // The upper-left 3x3 block.
        explicit Mat3(const Mat4& matrix);
        Mat3(const Vec3& row0, const Vec3& row1, const Vec3& row2);

        std::string GetClassName() override;

        // Rows 1 and 2 for 1 and 2; every other index gives row 0.
        Vec3& operator[](int index);
        const Vec3& operator[](int index) const;
        Mat3 operator*(const Mat3& other) const;

        Mat3 Inverse() const;
        Mat3 Transpose() const;
        float Determinant() const;
        // Deliberately not the Object text form, which stays the address.
        std::string ToString() const;
    };
}
