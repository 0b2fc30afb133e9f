/*
 * Multiplies, inverts and transposes 3x3 float matrices held as three Vec3 rows. These operations
 * copy the rows into a plain array with Load, work on that, and write the components back through
 * SetRow or Store. Each result is a new matrix, so the operands stay unchanged and a matrix can be
 * multiplied by itself.
 */
#include "math/mat3.h"

#include "math/mat4.h"

namespace Orvane
{
    namespace
    {
        typedef float Elements[3][3];

        void Load(const Mat3& matrix, Elements out)
        {
            for (int r = 0; r < 3; ++r)
            {
                out[r][0] = matrix.m[r].x;
                out[r][1] = matrix.m[r].y;
                out[r][2] = matrix.m[r].z;
            }
        }

        // Touches the three components and nothing else of the row, which is what lets a copied
        // matrix keep each row's own Object part.
        void SetRow(Vec3& row, float x, float y, float z)
        {
            row.x = x;
            row.y = y;
            row.z = z;
        }

        void Store(const Elements in, Mat3& matrix)
        {
            for (int r = 0; r < 3; ++r) SetRow(matrix.m[r], in[r][0], in[r][1], in[r][2]);
        }
    }

    Mat3::Mat3()
    {
        SetRow(m[0], 1.0f, 0.0f, 0.0f);
        SetRow(m[1], 0.0f, 1.0f, 0.0f);
        SetRow(m[2], 0.0f, 0.0f, 1.0f);
    }

    Mat3::Mat3(const Mat3& other) : Object(other)
    {
        for (int r = 0; r < 3; ++r) SetRow(m[r], other.m[r].x, other.m[r].y, other.m[r].z);
    }

    Mat3& Mat3::operator=(const Mat3& other)
    {
        Object::operator=(other);
        for (int r = 0; r < 3; ++r) SetRow(m[r], other.m[r].x, other.m[r].y, other.m[r].z);
        return *this;
    }

    // Drops the fourth row, which holds the translation of a Mat4, and the w column; rotation and
    // scale remain.
    Mat3::Mat3(const Mat4& matrix)
    {
        for (int r = 0; r < 3; ++r) SetRow(m[r], matrix.m[r].x, matrix.m[r].y, matrix.m[r].z);
    }

    Mat3::Mat3(const Vec3& row0, const Vec3& row1, const Vec3& row2)
    {
        SetRow(m[0], row0.x, row0.y, row0.z);
        SetRow(m[1], row1.x, row1.y, row1.z);
        SetRow(m[2], row2.x, row2.y, row2.z);
    }

    std::string Mat3::GetClassName() { return "Mat3"; }

    Vec3& Mat3::operator[](int index)
    {
        // No index reaches outside the array: -1 and 3 both give row 0.
        return (index == 1 || index == 2) ? m[index] : m[0];
    }

    const Vec3& Mat3::operator[](int index) const
    {
        return (index == 1 || index == 2) ? m[index] : m[0];
    }

    Mat3 Mat3::operator*(const Mat3& other) const
    {
        // (A*B)[r][c] = sum B[r][k] * A[k][c]: with row vectors B acts first.
        Elements a, b, result;
        Load(*this, a);
        Load(other, b);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) result[r][c] = b[r][0] * a[0][c] + b[r][1] * a[1][c] + b[r][2] * a[2][c];
        Mat3 product;
        Store(result, product);
        return product;
    }

    float Mat3::Determinant() const
    {
        Elements a;
        Load(*this, a);
        // Expansion along row 0: a diagonal matrix of 2, 4 and 5 gives 2 * (4 * 5) = 40.
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    }

    Mat3 Mat3::Inverse() const
    {
        Elements a;
        Load(*this, a);
        // A singular matrix gives non-finite elements; callers check if they care.
        float d = 1.0f / Determinant();
        Mat3 result;
        // Each row of the result holds the cofactors of the matching column of a, negated where
        // row plus column is odd, times 1/determinant. For the diagonal 2, 4, 5, d is 0.025 and
        // the first element is 20 * 0.025 = 0.5.
        SetRow(result.m[0], (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * d,
               -(a[0][1] * a[2][2] - a[0][2] * a[2][1]) * d, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * d);
        SetRow(result.m[1], -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) * d,
               (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * d, -(a[0][0] * a[1][2] - a[0][2] * a[1][0]) * d);
        SetRow(result.m[2], (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * d,
               -(a[0][0] * a[2][1] - a[0][1] * a[2][0]) * d, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * d);
        return result;
    }

    // For a pure rotation this equals the inverse, without the division by the determinant.
    Mat3 Mat3::Transpose() const
    {
        Elements a, result;
        Load(*this, a);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) result[r][c] = a[c][r];
        Mat3 transposed;
        Store(result, transposed);
        return transposed;
    }

    std::string Mat3::ToString() const
    {
        return m[0].ToString() + "; " + m[1].ToString() + "; " + m[2].ToString() + ";";
    }
}
