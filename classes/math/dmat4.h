#pragma once

#include <string>

#include "core/object.h"
#include "math/dvec3.h"
#include "math/dvec4.h"

namespace Orvane
{
    class Quat;
    class Stream;

    // Double-precision transform with Mat4's conventions: row vectors, rows 0-2
    // the axes, row 3 the translation, and in A * B the right operand acts
    // first. Rotations still come from and go to a float Quat, and
    // GetTranslation returns the translation at float precision.
    class dMat4 : public Object
    {
    public:
        dVec4 m[4];

        dMat4();
        dMat4(double m00, double m01, double m02, double m03,
              double m10, double m11, double m12, double m13,
              double m20, double m21, double m22, double m23,
              double m30, double m31, double m32, double m33);
        dMat4(const dVec4& row0, const dVec4& row1, const dVec4& row2, const dVec4& row3);
        // Three axes and a translation; the w column becomes 0, 0, 0, 1.
        dMat4(const dVec3& row0, const dVec3& row1, const dVec3& row2, const dVec3& row3);
        // Up to sixteen comma-separated numbers row by row over a zero matrix.
        explicit dMat4(const std::string& text);
        dMat4(const dMat4& other) = default;
        dMat4& operator=(const dMat4& other) = default;

        std::string GetClassName() override;
        std::string Debug() override;
        std::string ToString() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        bool operator==(const dMat4& other) const;
        bool operator!=(const dMat4& other) const;
        // Rows 1-3 for 1-3; every other index gives row 0.
        dVec4& operator[](int index);
        const dVec4& operator[](int index) const;
        dMat4 operator*(const dMat4& other) const;
        // Transforms the point (no division by w).
        dVec3 operator*(const dVec3& point) const;

        dMat4 Multiply(const dMat4& other) const;
        dMat4 Transpose() const;
        // Inverse of an affine transform; a projection is not inverted correctly.
        dMat4 Inverse() const;
        // Of the upper-left 3x3 block only.
        double Determinant() const;
        dVec3 GetTranslation() const;
        dVec3 GetRotation() const;
        dVec3 GetScale() const;
        Quat GetQuaternion() const;
        void GetQuaternion(Quat& result) const;
        dMat4 Normalize() const;

        void AlignToVector(const dVec3& direction, int axis);
        dMat4& Identity();
        dMat4& SetTransform(const dVec3& position, const Quat& rotation, const dVec3& scale);
        dMat4& MakeTranslation(double x, double y, double z);
        dMat4& MakeTranslation(const dVec3& translation);
        dMat4& MakeRotation(const Quat& rotation);
        // Roll first, then pitch, then yaw; keeps the translation, drops any scale.
        void SetRotation(double pitch, double yaw, double roll);
        void SetRotation(const dVec3& euler);
        dMat4& SetRotation(const Quat& rotation);
        dMat4& MakeScale(const dVec3& scale);
        dMat4& MakeRotationX(double angle);
        dMat4& MakeRotationY(double angle);
        dMat4& MakeRotationZ(double angle);
        dMat4& MakeOrtho(double left, double right, double top, double bottom, double near, double far);
        dMat4& MakeFrustum(double left, double right, double bottom, double top, double near, double far);
    };
}
