#pragma once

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
    }
}
