#pragma once

#include <string>

#include "core/object.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Quat;
    class dMat4;
    class Stream;

    // Single-precision transform. Points are row vectors: rows 0-2 are the local
    // axes (their lengths carry the scale) and row 3 is the translation, so
    // p' = p.x*m[0] + p.y*m[1] + p.z*m[2] + m[3]. In A * B the right operand is
    // applied to a point first. Angles are degrees.
    class Mat4 final : public Object
    {
    public:
        Vec4 m[4];

        // Identity. Inline: every matrix result starts here.
        Mat4() : m{Vec4(1.0f, 0.0f, 0.0f, 0.0f), Vec4(0.0f, 1.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 1.0f, 0.0f),
                   Vec4(0.0f, 0.0f, 0.0f, 1.0f)}
        {
        }
        Mat4(float m00, float m01, float m02, float m03,
             float m10, float m11, float m12, float m13,
             float m20, float m21, float m22, float m23,
             float m30, float m31, float m32, float m33);
        // Sixteen floats row by row; a null pointer gives the zero matrix.
        explicit Mat4(const float* elements);
        // Rows are copied by value only; each row keeps its own Object part.
        Mat4(const Mat4& other);
        Mat4& operator=(const Mat4& other);
        Mat4(const Vec4& row0, const Vec4& row1, const Vec4& row2, const Vec4& row3);
        // Three axes and a translation; the w column becomes 0, 0, 0, 1.
        Mat4(const Vec3& row0, const Vec3& row1, const Vec3& row2, const Vec3& row3);
        explicit Mat4(const dMat4& other);
        // Up to sixteen comma-separated numbers row by row over a zero matrix.
        explicit Mat4(const std::string& text);

        std::string GetClassName() override;
        std::string Debug() override;
        std::string ToString() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        bool operator==(const Mat4& other) const;
        bool operator!=(const Mat4& other) const;
        // Rows 1-3 for 1-3; every other index gives row 0.
        Vec4& operator[](int index);
        const Vec4& operator[](int index) const;
        Mat4 operator*(const Mat4& other) const;
        Mat4& operator*=(const Mat4& other);
        // Transforms the point (no division by w).
        Vec3 operator*(const Vec3& point) const;

        Mat4 Multiply(const Mat4& other) const;
        // The affine product the entity hierarchy uses: b is applied first, then
        // a. Only the x, y and z columns of out are written (its w column stays
        // as it was); out may be a or b.
        static void MultiplyAffine(const Mat4& a, const Mat4& b, Mat4& out);
        // SetTransform(position, rotation, scale) followed by
        // MultiplyAffine(parent, *this, *this), with the same result to the
        // bit; parent must not be this matrix.
        Mat4& SetChildTransform(const Mat4& parent, const Vec3& position, const Quat& rotation, const Vec3& scale);
        // MultiplyAffine(a, b, t) followed by MultiplyAffine(t, c, u), with the
        // same result to the bit, written to out as u's sixteen floats row by
        // row with the w column (0, 0, 0, 1): a skin palette entry.
        static void MultiplyAffineRows(const Mat4& a, const Mat4& b, const Mat4& c, float* out);
        Mat4 Transpose() const;
        // Inverse of an affine transform; a projection is not inverted correctly.
        Mat4 Inverse() const;
        // Of the upper-left 3x3 block only.
        float Determinant() const;
        Vec3 GetTranslation() const;
        Vec3 GetRotation() const;
        Vec3 GetScale() const;
        Quat GetQuaternion() const;
        void GetQuaternion(Quat& result) const;
        Mat4 Normalize() const;

        void AlignToVector(const Vec3& direction, int axis);
        Mat4& Identity();
        Mat4& SetTransform(const Vec3& position, const Quat& rotation, const Vec3& scale);
        Mat4& MakeTranslation(float x, float y, float z);
        Mat4& MakeTranslation(const Vec3& translation);
        Mat4& MakeRotation(const Quat& rotation);
        // Roll first, then pitch, then yaw; keeps the translation, drops any scale.
        void SetRotation(float pitch, float yaw, float roll);
        void SetRotation(const Vec3& euler);
        Mat4& SetRotation(const Quat& rotation);
        Mat4& MakeScale(const Vec3& scale);
        Mat4& MakeRotationX(float angle);
        Mat4& MakeRotationY(float angle);
        Mat4& MakeRotationZ(float angle);
        Mat4& MakeOrtho(float left, float right, float top, float bottom, float near, float far);
        Mat4& MakeFrustum(float left, float right, float bottom, float top, float near, float far);
    };
}
