/*
 * Builds, combines and takes apart double-precision 4x4 transforms held as four rows. Products,
 * inverses, projections and the extraction of a quaternion are left to MatrixAlgebra: the rows are
 * loaded into plain arrays, worked on there and stored back. Rotations are written straight into
 * the rows, either from a quaternion or by multiplying single-axis matrices. The Make functions,
 * Identity and SetTransform overwrite the whole matrix, whereas SetRotation and AlignToVector
 * replace rows 0 to 2 and leave the translation in row 3 alone.
 */
#include "math/dmat4.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/stream.h"
#include "core/string.h"
#include "math/math.h"
#include "math/matrixalgebra.h"
#include "math/quat.h"

namespace Orvane
{
    namespace
    {
        // As a parameter this becomes a pointer to rows of four, so Load fills the caller's array.
        typedef double Elements[4][4];

        void SetRow(dVec4& row, double x, double y, double z, double w)
        {
            row.x = x;
            row.y = y;
            row.z = z;
            row.w = w;
        }

        // Copies the components only: a row's own Object part belongs to that row.
        void CopyRow(dVec4& row, const dVec4& source) { SetRow(row, source.x, source.y, source.z, source.w); }

        void Load(const dMat4& matrix, Elements out)
        {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = matrix.m[r][c];
        }

        void Store(const Elements in, dMat4& matrix)
        {
            for (int r = 0; r < 4; ++r) SetRow(matrix.m[r], in[r][0], in[r][1], in[r][2], in[r][3]);
        }

        dMat4 FromElements(const Elements e)
        {
            dMat4 result;
            Store(e, result);
            return result;
        }

        double Length3(const dVec4& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }

        // The rotation rows of a float quaternion. Each pairwise product is a
        // float, as it has always been; only the sums and the factor 2 are double.
        void QuatRows(const Quat& q, dVec4 rows[3])
        {
            const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
            const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
            const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
            // The formulas expect a unit quaternion; q is not normalized here. With z and w about
            // 0.7071 and x and y 0, zz and wz are about 0.5, and the rows become (0, -1, 0), (1,
            // 0, 0) and (0, 0, 1).
            SetRow(rows[0], 1.0 - 2.0 * (yy + zz), 2.0 * (xy - wz), 2.0 * (xz + wy), 0.0);
            SetRow(rows[1], 2.0 * (xy + wz), 1.0 - 2.0 * (xx + zz), 2.0 * (yz - wx), 0.0);
            SetRow(rows[2], 2.0 * (xz - wy), 2.0 * (yz + wx), 1.0 - 2.0 * (xx + yy), 0.0);
        }
    }

    dMat4::dMat4() { Identity(); }

    dMat4::dMat4(double m00, double m01, double m02, double m03,
                 double m10, double m11, double m12, double m13,
                 double m20, double m21, double m22, double m23,
                 double m30, double m31, double m32, double m33)
    {
        SetRow(m[0], m00, m01, m02, m03);
        SetRow(m[1], m10, m11, m12, m13);
        SetRow(m[2], m20, m21, m22, m23);
        SetRow(m[3], m30, m31, m32, m33);
    }

    dMat4::dMat4(const dVec4& row0, const dVec4& row1, const dVec4& row2, const dVec4& row3)
    {
        CopyRow(m[0], row0);
        CopyRow(m[1], row1);
        CopyRow(m[2], row2);
        CopyRow(m[3], row3);
    }

    dMat4::dMat4(const dVec3& row0, const dVec3& row1, const dVec3& row2, const dVec3& row3)
    {
        SetRow(m[0], row0.x, row0.y, row0.z, 0.0);
        SetRow(m[1], row1.x, row1.y, row1.z, 0.0);
        SetRow(m[2], row2.x, row2.y, row2.z, 0.0);
        SetRow(m[3], row3.x, row3.y, row3.z, 1.0);
    }

    dMat4::dMat4(const std::string& text)
    {
        Elements elements = {};
        std::vector<std::string> pieces = String::Split(text, ",");
        size_t count = pieces.size() < 16 ? pieces.size() : 16;
        // Piece 6 lands in row 1, column 2. Missing pieces stay 0, even on the diagonal, and rows
        // need a comma between them too, because atof stops at the first character that is not
        // part of the number.
        for (size_t i = 0; i < count; ++i) elements[i / 4][i % 4] = std::atof(pieces[i].c_str());
        Store(elements, *this);
    }

    std::string dMat4::GetClassName() { return "dMat4"; }

    std::string dMat4::Debug()
    {
        return "{[0]=" + m[0].Debug() + ",[1]=" + m[1].Debug() + ",[2]=" + m[2].Debug() + ",[3]=" + m[3].Debug() + "}";
    }

    std::string dMat4::ToString()
    {
        // Row texts are "%f" fields joined by ", ", sized to the values.
        return m[0].ToString() + ";\n" + m[1].ToString() + ";\n" + m[2].ToString() + ";\n" + m[3].ToString() + ";";
    }

    void dMat4::Serialize(Stream* stream)
    {
        for (int r = 0; r < 4; ++r) m[r].Serialize(stream);
    }

    void dMat4::Deserialize(Stream* stream)
    {
        for (int r = 0; r < 4; ++r) m[r].Deserialize(stream);
    }

    bool dMat4::operator==(const dMat4& other) const
    {
        for (int r = 0; r < 4; ++r)
            if (!(m[r] == other.m[r])) return false;
        return true;
    }

    bool dMat4::operator!=(const dMat4& other) const { return !(*this == other); }

    dVec4& dMat4::operator[](int index) { return (index >= 1 && index <= 3) ? m[index] : m[0]; }

    const dVec4& dMat4::operator[](int index) const { return (index >= 1 && index <= 3) ? m[index] : m[0]; }

    dMat4 dMat4::operator*(const dMat4& other) const { return Multiply(other); }

    dVec3 dMat4::operator*(const dVec3& p) const
    {
        // The point is a row vector with an implied w of 1, so row 3 is added in full: a pure
        // translation of (5, 0, 0) takes (1, 2, 3) to (6, 2, 3). The w column is not read.
        return dVec3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x,
                     p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y,
                     p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z);
    }

    dMat4 dMat4::Multiply(const dMat4& other) const
    {
        // Operands are copied and the result has its own array, so multiplying a matrix by itself
        // or assigning the product back to an operand works.
        Elements a, b, result;
        Load(*this, a);
        Load(other, b);
        MatrixAlgebra::Multiply(a, b, result);
        return FromElements(result);
    }

    dMat4 dMat4::Transpose() const
    {
        Elements a, result;
        Load(*this, a);
        MatrixAlgebra::Transpose(a, result);
        return FromElements(result);
    }

    double dMat4::Determinant() const
    {
        Elements a;
        Load(*this, a);
        return MatrixAlgebra::Determinant(a);
    }

    dMat4 dMat4::Inverse() const
    {
        Elements a, result;
        Load(*this, a);
        MatrixAlgebra::Inverse(a, result);
        return FromElements(result);
    }

    // Deliberately through the float Vec3: the translation comes back at float
    // precision, as callers of this matrix have always received it.
    dVec3 dMat4::GetTranslation() const { return dVec3(m[3].xyz()); }

    // The angles pass through a float quaternion, so they carry no more than float precision.
    dVec3 dMat4::GetRotation() const { return dVec3(GetQuaternion()); }

    // A length has no sign: an axis scaled by -2 reports 2.
    dVec3 dMat4::GetScale() const { return dVec3(Length3(m[0]), Length3(m[1]), Length3(m[2])); }

    Quat dMat4::GetQuaternion() const
    {
        Quat result;
        GetQuaternion(result);
        return result;
    }

    void dMat4::GetQuaternion(Quat& result) const
    {
        Elements a;
        Load(*this, a);
        double q[4];
        MatrixAlgebra::RotationQuaternion(a, q);
        result.x = float(q[0]);
        result.y = float(q[1]);
        result.z = float(q[2]);
        result.w = float(q[3]);
    }

    dMat4 dMat4::Normalize() const
    {
        dMat4 result(*this);
        // Only the axis rows are normalized; row 3 stays as copied, so the translation survives.
        for (int r = 0; r < 3; ++r) CopyRow(result.m[r], m[r].Normalize());
        return result;
    }

    void dMat4::AlignToVector(const dVec3& v, int axis)
    {
        if (axis < 0 || axis > 2) return;
        // The angles come from the float ATan2; only the rotation is built in double.
        float pitch = Math::ATan2(float(-v.y), float(std::sqrt(v.x * v.x + v.z * v.z)));
        // Together the two angles point row 2 of r along v. For v = (1, 0, 0) pitch is zero and
        // yaw is a negative quarter turn with sine -1 and cosine 0, so MakeRotationY leaves (1, 0,
        // 0) in row 2.
        float yaw = Math::ATan2(float(-v.x), float(v.z));
        dMat4 r;
        r.SetRotation(pitch, yaw, 0.0);
        const dVec4* rows = r.m;
        if (axis == 0)
        {
            // The chosen axis takes the row that points along v. Exchanging two rows alone would
            // mirror the frame, so the remaining row is negated to keep its handedness.
            CopyRow(m[0], rows[2]);
            CopyRow(m[2], rows[0]);
            CopyRow(m[1], rows[1] * -1.0);
        }
        else if (axis == 1)
        {
            // Same scheme for y: rows 1 and 2 change places and row 0 is negated.
            CopyRow(m[1], rows[2]);
            CopyRow(m[2], rows[1]);
            CopyRow(m[0], rows[0] * -1.0);
        }
        else
        {
            for (int i = 0; i < 3; ++i) CopyRow(m[i], rows[i]);
        }
    }

    dMat4& dMat4::Identity()
    {
        SetRow(m[0], 1.0, 0.0, 0.0, 0.0);
        SetRow(m[1], 0.0, 1.0, 0.0, 0.0);
        SetRow(m[2], 0.0, 0.0, 1.0, 0.0);
        SetRow(m[3], 0.0, 0.0, 0.0, 1.0);
        return *this;
    }

    dMat4& dMat4::SetTransform(const dVec3& position, const Quat& rotation, const dVec3& scale)
    {
        dVec4 rows[3];
        QuatRows(rotation, rows);
        // Scaling whole rows stretches along the object's own axes, before the rotation acts. With
        // a unit quaternion, a scale.x of 2 gives row 0 length 2, which is what GetScale measures.
        CopyRow(m[0], rows[0] * scale.x);
        CopyRow(m[1], rows[1] * scale.y);
        CopyRow(m[2], rows[2] * scale.z);
        SetRow(m[3], position.x, position.y, position.z, 1.0);
        return *this;
    }

    dMat4& dMat4::MakeTranslation(double x, double y, double z)
    {
        Identity();
        SetRow(m[3], x, y, z, 1.0);
        return *this;
    }

    dMat4& dMat4::MakeTranslation(const dVec3& t) { return MakeTranslation(t.x, t.y, t.z); }

    dMat4& dMat4::MakeRotation(const Quat& rotation)
    {
        // Fills rows 0 to 2 only; the next line clears the translation, which SetRotation with a
        // quaternion keeps.
        QuatRows(rotation, m);
        SetRow(m[3], 0.0, 0.0, 0.0, 1.0);
        return *this;
    }

    void dMat4::SetRotation(double pitch, double yaw, double roll)
    {
        dMat4 r;
        // r starts as the identity, so a zero angle can skip its factor. The factors must stay in
        // the order yaw, pitch, roll, since matrix products do not commute.
        if (yaw != 0.0) r.MakeRotationY(yaw);
        if (pitch != 0.0) r = r * dMat4().MakeRotationX(pitch);
        if (roll != 0.0) r = r * dMat4().MakeRotationZ(roll);
        // Row 3 is left out so that the translation is kept.
        for (int i = 0; i < 3; ++i) CopyRow(m[i], r.m[i]);
    }

    void dMat4::SetRotation(const dVec3& euler) { SetRotation(euler.x, euler.y, euler.z); }

    dMat4& dMat4::SetRotation(const Quat& rotation)
    {
        QuatRows(rotation, m);
        return *this;
    }

    dMat4& dMat4::MakeScale(const dVec3& s)
    {
        Identity();
        m[0].x = s.x;
        m[1].y = s.y;
        m[2].z = s.z;
        return *this;
    }

    dMat4& dMat4::MakeRotationX(double angle)
    {
        Identity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        // A positive angle turns y towards z: at a quarter turn s is 1 and c is 0, so (0, 1, 0)
        // becomes (0, 0, 1).
        SetRow(m[1], 0.0, c, s, 0.0);
        SetRow(m[2], 0.0, -s, c, 0.0);
        return *this;
    }

    dMat4& dMat4::MakeRotationY(double angle)
    {
        Identity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        // Here x turns towards z, so the positive sine sits in row 0.
        SetRow(m[0], c, 0.0, s, 0.0);
        SetRow(m[2], -s, 0.0, c, 0.0);
        return *this;
    }

    dMat4& dMat4::MakeRotationZ(double angle)
    {
        Identity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        // A positive angle turns x towards y.
        SetRow(m[0], c, s, 0.0, 0.0);
        SetRow(m[1], -s, c, 0.0, 0.0);
        return *this;
    }

    dMat4& dMat4::MakeOrtho(double left, double right, double top, double bottom, double near, double far)
    {
        Elements e;
        MatrixAlgebra::Ortho(left, right, top, bottom, near, far, e);
        Store(e, *this);
        return *this;
    }

    dMat4& dMat4::MakeFrustum(double left, double right, double bottom, double top, double near, double far)
    {
        Elements e;
        // Bottom comes before top here, while MakeOrtho takes top first. All six parameters are
        // doubles, so the compiler accepts a call with the two exchanged.
        MatrixAlgebra::Frustum(left, right, bottom, top, near, far, e);
        Store(e, *this);
        return *this;
    }
}
