#pragma once

#include <cmath>

// Element arrays never overlap (the callers pass their own locals), hence
// __restrict: without it every store would force the inputs to be reloaded.
// The 4x4 algebra shared by the float and double matrices, on plain element
// arrays so both precisions compute in exactly the same order.
namespace Orvane
{
    namespace MatrixAlgebra
    {
        // (A*B)[r][c] = sum B[r][k] * A[k][c]: with row vectors B acts first.
        template <typename T> void Multiply(const T (*__restrict a)[4], const T (*__restrict b)[4], T (*__restrict out)[4])
        {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    out[r][c] = b[r][0] * a[0][c] + b[r][1] * a[1][c] + b[r][2] * a[2][c] + b[r][3] * a[3][c];
        }

        template <typename T> void Transpose(const T (*__restrict a)[4], T (*__restrict out)[4])
        {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = a[c][r];
        }

        // Of the upper 3x3 block: the affine part that Inverse inverts.
        template <typename T> T Determinant(const T a[4][4])
        {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        }

        // Affine inverse: the upper 3x3 block by cofactors, then the translation
        // carried back through it. A singular matrix gives non-finite elements;
        // callers check if they care.
        template <typename T> void Inverse(const T (*__restrict a)[4], T (*__restrict out)[4])
        {
            const T d = T(1) / Determinant(a);
            out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * d;
            out[0][1] = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]) * d;
            out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * d;
            out[1][0] = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) * d;
            out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * d;
            out[1][2] = -(a[0][0] * a[1][2] - a[0][2] * a[1][0]) * d;
            out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * d;
            out[2][1] = -(a[0][0] * a[2][1] - a[0][1] * a[2][0]) * d;
            out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * d;
            const T tx = a[3][0], ty = a[3][1], tz = a[3][2];
            for (int c = 0; c < 3; ++c) out[3][c] = -(tx * out[0][c] + ty * out[1][c] + tz * out[2][c]);
            out[0][3] = out[1][3] = out[2][3] = T(0);
            out[3][3] = T(1);
        }

        // The rotation of the upper 3x3 block as x, y, z, w. The axes are made
        // unit first so that scale does not leak into the rotation.
        template <typename T> void RotationQuaternion(const T a[4][4], T q[4])
        {
            T n[3][3];
            for (int r = 0; r < 3; ++r)
            {
                const T length = std::sqrt(a[r][0] * a[r][0] + a[r][1] * a[r][1] + a[r][2] * a[r][2]);
                for (int c = 0; c < 3; ++c) n[r][c] = a[r][c] / length;
            }
            const T candidates[4] = {n[0][0] + n[1][1] + n[2][2], n[0][0] - n[1][1] - n[2][2],
                                     n[1][1] - n[0][0] - n[2][2], n[2][2] - n[0][0] - n[1][1]};
            int choice = 0;
            for (int i = 1; i < 4; ++i)
                if (candidates[i] > candidates[choice]) choice = i;
            const T big = std::sqrt(candidates[choice] + T(1)) * T(0.5);
            const T b = T(0.25) / big;
            T& x = q[0];
            T& y = q[1];
            T& z = q[2];
            T& w = q[3];
            switch (choice)
            {
            case 0:
                w = big;
                x = (n[2][1] - n[1][2]) * b;
                y = (n[0][2] - n[2][0]) * b;
                z = (n[1][0] - n[0][1]) * b;
                break;
            case 1:
                x = big;
                w = (n[2][1] - n[1][2]) * b;
                y = (n[0][1] + n[1][0]) * b;
                z = (n[2][0] + n[0][2]) * b;
                break;
            case 2:
                y = big;
                w = (n[0][2] - n[2][0]) * b;
                x = (n[0][1] + n[1][0]) * b;
                z = (n[1][2] + n[2][1]) * b;
                break;
            default:
                // The whole quaternion comes out negated here; it is the same
                // rotation, and stored data made from it expects these signs.
                z = -big;
                w = (n[0][1] - n[1][0]) * b;
                x = -(n[2][0] + n[0][2]) * b;
                y = -(n[1][2] + n[2][1]) * b;
                break;
            }
        }

        template <typename T> void Ortho(T left, T right, T top, T bottom, T near, T far, T (*out)[4])
        {
            const T rows[4][4] = {{T(2) / (right - left), T(0), T(0), T(0)},
                                  {T(0), T(2) / (top - bottom), T(0), T(0)},
                                  {T(0), T(0), T(2) / (far - near), T(0)},
                                  {-(right + left) / (right - left), -(top + bottom) / (top - bottom),
                                   -(far + near) / (far - near), T(1)}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
        }

        template <typename T> void Frustum(T left, T right, T bottom, T top, T near, T far, T (*out)[4])
        {
            const T rows[4][4] = {{T(2) * near / (right - left), T(0), T(0), T(0)},
                                  {T(0), T(2) * near / (top - bottom), T(0), T(0)},
                                  {(right + left) / (right - left), (top + bottom) / (top - bottom),
                                   -(far + near) / (far - near), T(-1)},
                                  {T(0), T(0), T(-2) * far * near / (far - near), T(0)}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
        }
    }
}
