#include "math/mat4.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/stream.h"
#include "core/string.h"
#include "math/dmat4.h"
#include "math/math.h"
#include "math/matrixalgebra.h"
#include "math/quat.h"

namespace Orvane
{
    namespace
    {
        typedef float Elements[4][4];

        void Load(const Mat4& matrix, Elements out)
        {
            for (int r = 0; r < 4; ++r)
            {
                out[r][0] = matrix.m[r].x;
                out[r][1] = matrix.m[r].y;
                out[r][2] = matrix.m[r].z;
                out[r][3] = matrix.m[r].w;
            }
        }

        void Store(const Elements in, Mat4& matrix)
        {
            for (int r = 0; r < 4; ++r)
            {
                matrix.m[r].x = in[r][0];
                matrix.m[r].y = in[r][1];
                matrix.m[r].z = in[r][2];
                matrix.m[r].w = in[r][3];
            }
        }

        // The rows as one block copy each (x, y, z and w are adjacent):
        // element-wise copies through the stack stall the vector loads that
        // follow them.
        void LoadRows(const Mat4& matrix, Elements out)
        {
            for (int r = 0; r < 4; ++r) std::memcpy(out[r], &matrix.m[r].x, sizeof(out[r]));
        }

        // The product a * b (b acts first) in the same order of operations
        // as MatrixAlgebra::Multiply, written into the rows of out.
        void ProductRows(const Elements a, const Elements b, Mat4& out)
        {
            for (int r = 0; r < 4; ++r)
            {
                const float* row = b[r];
                Vec4& target = out.m[r];
                target.x = row[0] * a[0][0] + row[1] * a[1][0] + row[2] * a[2][0] + row[3] * a[3][0];
                target.y = row[0] * a[0][1] + row[1] * a[1][1] + row[2] * a[2][1] + row[3] * a[3][1];
                target.z = row[0] * a[0][2] + row[1] * a[1][2] + row[2] * a[2][2] + row[3] * a[3][2];
                target.w = row[0] * a[0][3] + row[1] * a[1][3] + row[2] * a[2][3] + row[3] * a[3][3];
            }
        }

        // The affine product of MultiplyAffine on elements: b's rows (x, y,
        // z of each) carried through a's axes and translation.
        void AffineRows(const Mat4& a, const float b[4][3], float result[4][3])
        {
            const float left[4][3] = {{a.m[0].x, a.m[0].y, a.m[0].z}, {a.m[1].x, a.m[1].y, a.m[1].z},
                                      {a.m[2].x, a.m[2].y, a.m[2].z}, {a.m[3].x, a.m[3].y, a.m[3].z}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                {
                    float v = b[r][0] * left[0][c] + b[r][1] * left[1][c] + b[r][2] * left[2][c];
                    if (r == 3) v += left[3][c];
                    result[r][c] = v;
                }
        }

        void StoreAffineRows(const float result[4][3], Mat4& out)
        {
            for (int r = 0; r < 4; ++r)
            {
                out.m[r].x = result[r][0];
                out.m[r].y = result[r][1];
                out.m[r].z = result[r][2];
            }
        }

        // Four floats in one vector register where the machine has them (the
        // compiler's own vector type; elsewhere it splits them). A lane-wise
        // operation is the scalar operation on each lane.
        typedef float Lanes __attribute__((vector_size(16)));

        Lanes LoadLanes(const Vec4& row)
        {
            Lanes lanes;
            std::memcpy(&lanes, &row.x, sizeof(lanes));
            return lanes;
        }

        void StoreLanes(Lanes lanes, Vec4& row)
        {
            std::memcpy(&row.x, &lanes, sizeof(lanes));
        }

        // The lanes' bits, for sign flips and lane masks.
        typedef std::int32_t Bits __attribute__((vector_size(16)));
        constexpr std::int32_t Sign = std::numeric_limits<std::int32_t>::min();

        // Flips the signs where flips has the sign bit: the scalar negation.
        Lanes Flip(Lanes lanes, Bits flips) { return Lanes(Bits(lanes) ^ flips); }

        // Lane i in all four lanes.
        template <int i>
        Lanes Lane(Lanes lanes)
        {
            return __builtin_shufflevector(lanes, lanes, i, i, i, i);
        }

        // Keeps x, y and z and puts w in the fourth lane.
        Lanes WithW(Lanes lanes, float w)
        {
            const Bits xyz = {-1, -1, -1, 0};
            const Lanes last = {0.0f, 0.0f, 0.0f, w};
            return Lanes((Bits(lanes) & xyz) | Bits(last));
        }

        // The columns of rows 0-2 (the upper 3x3 block), one lane per row; the
        // fourth lane repeats row 2.
        void Columns(Lanes r0, Lanes r1, Lanes r2, Lanes& k0, Lanes& k1, Lanes& k2)
        {
            const Lanes low = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const Lanes high = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            k0 = __builtin_shufflevector(low, r2, 0, 1, 4, 4);
            k1 = __builtin_shufflevector(low, r2, 2, 3, 5, 5);
            k2 = __builtin_shufflevector(high, r2, 0, 1, 6, 6);
        }

        // For the lanes of rows 0, 1 and 2: the lower and the higher of the
        // two other rows.
        Lanes FirstOther(Lanes k) { return __builtin_shufflevector(k, k, 1, 0, 0, 3); }
        Lanes SecondOther(Lanes k) { return __builtin_shufflevector(k, k, 2, 2, 1, 3); }

        Mat4 FromElements(const Elements e)
        {
            Mat4 result;
            Store(e, result);
            return result;
        }

        void SetRow(Vec4& row, float x, float y, float z, float w)
        {
            row.x = x;
            row.y = y;
            row.z = z;
            row.w = w;
        }

        // Copies the components only: a row's own Object part (its script
        // reference above all) belongs to that row.
        void CopyRow(Vec4& row, const Vec4& source)
        {
            SetRow(row, source.x, source.y, source.z, source.w);
        }

        // An out-of-range double turned into a float is undefined behaviour in
        // C++; IEEE rounding would give an infinity, so give that.
        float Narrow(double value)
        {
            if (value > double(FLT_MAX)) return HUGE_VALF;
            if (value < -double(FLT_MAX)) return -HUGE_VALF;
            return static_cast<float>(value);
        }

        float Length3(const Vec4& row)
        {
            return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        }

        // Rows 0-2 of SetRotation (pitch, yaw, 0), worked out in place: the
        // same operations in the same order, every product term kept so that
        // each element comes out the same to the bit, without the matrices
        // the rotation builders make (particles align one per quad).
        void YawPitchRows(float pitch, float yaw, Vec4 rows[3])
        {
            float a[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                             {0.0f, 0.0f, 0.0f, 1.0f}};
            if (yaw != 0.0f)
            {
                const float s = Math::Sin(yaw), c = Math::Cos(yaw);
                const float turned[2][4] = {{c, 0.0f, s, 0.0f}, {-s, 0.0f, c, 0.0f}};
                std::memcpy(a[0], turned[0], sizeof(a[0]));
                std::memcpy(a[2], turned[1], sizeof(a[2]));
            }
            if (pitch != 0.0f)
            {
                // The yaw turn times the pitch turn, as the product orders it.
                const float s = Math::Sin(pitch), c = Math::Cos(pitch);
                const float b[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, c, s, 0.0f}, {0.0f, -s, c, 0.0f},
                                       {0.0f, 0.0f, 0.0f, 1.0f}};
                float product[4][4];
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 4; ++k)
                        product[r][k] = b[r][0] * a[0][k] + b[r][1] * a[1][k] + b[r][2] * a[2][k] + b[r][3] * a[3][k];
                std::memcpy(a, product, sizeof(a));
            }
            for (int r = 0; r < 3; ++r) SetRow(rows[r], a[r][0], a[r][1], a[r][2], a[r][3]);
        }

        // The rows of the rotation a quaternion stands for (no normalisation).
        void QuatRows(const Quat& q, Vec4 rows[3])
        {
            float x = q.x, y = q.y, z = q.z, w = q.w;
            SetRow(rows[0], 1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f);
            SetRow(rows[1], 2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f);
            SetRow(rows[2], 2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f);
        }
    }

    Mat4::Mat4(float m00, float m01, float m02, float m03,
               float m10, float m11, float m12, float m13,
               float m20, float m21, float m22, float m23,
               float m30, float m31, float m32, float m33)
    {
        SetRow(m[0], m00, m01, m02, m03);
        SetRow(m[1], m10, m11, m12, m13);
        SetRow(m[2], m20, m21, m22, m23);
        SetRow(m[3], m30, m31, m32, m33);
    }

    Mat4::Mat4(const Mat4& other) : Object(other)
    {
        for (int r = 0; r < 4; ++r) CopyRow(m[r], other.m[r]);
    }

    Mat4& Mat4::operator=(const Mat4& other)
    {
        Object::operator=(other);
        for (int r = 0; r < 4; ++r) CopyRow(m[r], other.m[r]);
        return *this;
    }

    Mat4::Mat4(const float* elements)
    {
        for (int r = 0; r < 4; ++r)
        {
            if (elements == nullptr)
            {
                SetRow(m[r], 0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            const float* row = elements + r * 4;
            SetRow(m[r], row[0], row[1], row[2], row[3]);
        }
    }

    Mat4::Mat4(const Vec4& row0, const Vec4& row1, const Vec4& row2, const Vec4& row3)
    {
        SetRow(m[0], row0.x, row0.y, row0.z, row0.w);
        SetRow(m[1], row1.x, row1.y, row1.z, row1.w);
        SetRow(m[2], row2.x, row2.y, row2.z, row2.w);
        SetRow(m[3], row3.x, row3.y, row3.z, row3.w);
    }

    Mat4::Mat4(const Vec3& row0, const Vec3& row1, const Vec3& row2, const Vec3& row3)
    {
        SetRow(m[0], row0.x, row0.y, row0.z, 0.0f);
        SetRow(m[1], row1.x, row1.y, row1.z, 0.0f);
        SetRow(m[2], row2.x, row2.y, row2.z, 0.0f);
        SetRow(m[3], row3.x, row3.y, row3.z, 1.0f);
    }

    Mat4::Mat4(const dMat4& other)
    {
        for (int r = 0; r < 4; ++r)
        {
            const dVec4& row = other.m[r];
            SetRow(m[r], Narrow(row.x), Narrow(row.y), Narrow(row.z), Narrow(row.w));
        }
    }

    Mat4::Mat4(const std::string& text)
    {
        Elements elements = {};
        std::vector<std::string> pieces = String::Split(text, ",");
        size_t count = pieces.size() < 16 ? pieces.size() : 16;
        for (size_t i = 0; i < count; ++i) elements[i / 4][i % 4] = String::Float(pieces[i]);
        Store(elements, *this);
    }

    std::string Mat4::GetClassName() { return "Mat4"; }

    std::string Mat4::Debug()
    {
        return "{[0]=" + m[0].Debug() + ",[1]=" + m[1].Debug() + ",[2]=" + m[2].Debug() + ",[3]=" + m[3].Debug() + "}";
    }

    std::string Mat4::ToString()
    {
        return m[0].ToString() + ";\n" + m[1].ToString() + ";\n" + m[2].ToString() + ";\n" + m[3].ToString() + ";";
    }

    void Mat4::Serialize(Stream* stream)
    {
        for (int r = 0; r < 4; ++r) m[r].Serialize(stream);
    }

    void Mat4::Deserialize(Stream* stream)
    {
        for (int r = 0; r < 4; ++r) m[r].Deserialize(stream);
    }

    bool Mat4::operator==(const Mat4& other) const
    {
        for (int r = 0; r < 4; ++r)
            if (!(m[r] == other.m[r])) return false;
        return true;
    }

    bool Mat4::operator!=(const Mat4& other) const
    {
        return !(*this == other);
    }

    Vec4& Mat4::operator[](int index)
    {
        return (index >= 1 && index <= 3) ? m[index] : m[0];
    }

    const Vec4& Mat4::operator[](int index) const
    {
        return (index >= 1 && index <= 3) ? m[index] : m[0];
    }

    Mat4 Mat4::operator*(const Mat4& other) const
    {
        return Multiply(other);
    }

    Mat4& Mat4::operator*=(const Mat4& other)
    {
        Mat4 product = Multiply(other);
        for (int r = 0; r < 4; ++r) CopyRow(m[r], product.m[r]);
        return *this;
    }

    Vec3 Mat4::operator*(const Vec3& p) const
    {
        return Vec3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x,
                    p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y,
                    p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z);
    }

    Mat4 Mat4::Multiply(const Mat4& other) const
    {
        // Straight into the result's rows: staging through element arrays and
        // a second matrix cost more than the arithmetic.
        // This matrix's rows are used whole, the other's elements one by one:
        // read as elements, the compiler loads each row once and shuffles
        // them out of it, where a block copy went through integer registers.
        Elements a, b;
        LoadRows(*this, a);
        Load(other, b);
        Mat4 result;
        ProductRows(a, b, result);
        return result;
    }

    void Mat4::MultiplyAffine(const Mat4& a, const Mat4& b, Mat4& out)
    {
        // Every element is read before any is written (out may be a or b),
        // one by one: the hierarchy calls this right after writing b's
        // elements singly, and a block read of just-written elements stalls.
        const float right[4][3] = {{b.m[0].x, b.m[0].y, b.m[0].z}, {b.m[1].x, b.m[1].y, b.m[1].z},
                                   {b.m[2].x, b.m[2].y, b.m[2].z}, {b.m[3].x, b.m[3].y, b.m[3].z}};
        float result[4][3];
        AffineRows(a, right, result);
        StoreAffineRows(result, out);
    }

    void Mat4::MultiplyAffineRows(const Mat4& a, const Mat4& b, const Mat4& c, float* out)
    {
        // A row of a product is the right operand's row spread over the left
        // operand's rows: in vector lanes each lane does the scalar product's
        // operations in its order (x, y, z, then the translation), so every
        // element comes out as MultiplyAffine's. The w lanes carry whatever
        // comes and are replaced.
        const Lanes a0 = LoadLanes(a.m[0]), a1 = LoadLanes(a.m[1]), a2 = LoadLanes(a.m[2]), a3 = LoadLanes(a.m[3]);
        const Lanes t0 = b.m[0].x * a0 + b.m[0].y * a1 + b.m[0].z * a2;
        const Lanes t1 = b.m[1].x * a0 + b.m[1].y * a1 + b.m[1].z * a2;
        const Lanes t2 = b.m[2].x * a0 + b.m[2].y * a1 + b.m[2].z * a2;
        const Lanes t3 = b.m[3].x * a0 + b.m[3].y * a1 + b.m[3].z * a2 + a3;
        const Lanes u[4] = {WithW(c.m[0].x * t0 + c.m[0].y * t1 + c.m[0].z * t2, 0.0f),
                            WithW(c.m[1].x * t0 + c.m[1].y * t1 + c.m[1].z * t2, 0.0f),
                            WithW(c.m[2].x * t0 + c.m[2].y * t1 + c.m[2].z * t2, 0.0f),
                            WithW(c.m[3].x * t0 + c.m[3].y * t1 + c.m[3].z * t2 + t3, 1.0f)};
        std::memcpy(out, u, sizeof(u));
    }

    Mat4& Mat4::SetChildTransform(const Mat4& parent, const Vec3& position, const Quat& rotation, const Vec3& scale)
    {
        // SetTransform's rows spread over the parent's rows a row at a time in
        // vector lanes: each lane does the scalar product's operations in its
        // order, so every element comes out the same to the bit. The w lanes
        // carry the parent's w column along and are replaced.
        //
        // The nine factors are made three at a time the same way, one lane per
        // row: the diagonal ones (1 - 2(a a + b b)) and the off-diagonal ones
        // whose products are subtracted or added (2(a b -/+ w c)), each times
        // its row's scale.
        // The fourth lanes carry whatever comes and are never read.
        Lanes q;
        std::memcpy(&q, &rotation.x, sizeof(q));
        const Lanes a = __builtin_shufflevector(q, q, 1, 0, 0, 3), b = __builtin_shufflevector(q, q, 2, 2, 1, 3);
        const Lanes pm = __builtin_shufflevector(q, q, 0, 1, 0, 3), qm = __builtin_shufflevector(q, q, 1, 2, 2, 3),
                    sm = __builtin_shufflevector(q, q, 2, 0, 1, 3);
        const Lanes pp = __builtin_shufflevector(q, q, 0, 0, 1, 3), qp = __builtin_shufflevector(q, q, 2, 1, 2, 3),
                    sp = __builtin_shufflevector(q, q, 1, 2, 0, 3);
        const Lanes w = Lane<3>(q);
        const Lanes s = {scale.x, scale.y, scale.z, 0.0f};
        const Lanes diagonal = (1.0f - 2.0f * (a * a + b * b)) * s;
        const Lanes minus = (2.0f * (pm * qm - w * sm)) * s;
        const Lanes plus = (2.0f * (pp * qp + w * sp)) * s;
        const Lanes p0 = LoadLanes(parent.m[0]), p1 = LoadLanes(parent.m[1]), p2 = LoadLanes(parent.m[2]),
                    p3 = LoadLanes(parent.m[3]);
        const Lanes r0 = Lane<0>(diagonal) * p0 + Lane<0>(minus) * p1 + Lane<0>(plus) * p2;
        const Lanes r1 = Lane<1>(plus) * p0 + Lane<1>(diagonal) * p1 + Lane<1>(minus) * p2;
        const Lanes r2 = Lane<2>(minus) * p0 + Lane<2>(plus) * p1 + Lane<2>(diagonal) * p2;
        const Lanes r3 = position.x * p0 + position.y * p1 + position.z * p2 + p3;
        StoreLanes(WithW(r0, 0.0f), m[0]);
        StoreLanes(WithW(r1, 0.0f), m[1]);
        StoreLanes(WithW(r2, 0.0f), m[2]);
        StoreLanes(WithW(r3, 1.0f), m[3]);
        return *this;
    }

    Mat4 Mat4::Transpose() const
    {
        Elements a, result;
        Load(*this, a);
        MatrixAlgebra::Transpose(a, result);
        return FromElements(result);
    }

    float Mat4::Determinant() const
    {
        Elements a;
        Load(*this, a);
        return MatrixAlgebra::Determinant(a);
    }

    Mat4 Mat4::Inverse() const
    {
        // MatrixAlgebra::Inverse's arithmetic four lanes at a time: each lane
        // does the scalar operations in the scalar order, so every element is
        // the same to the bit. Done element by element, the cofactors cost
        // more than the rest of the call.
        const Lanes r0 = LoadLanes(m[0]), r1 = LoadLanes(m[1]), r2 = LoadLanes(m[2]);
        Lanes k0, k1, k2;
        Columns(r0, r1, r2, k0, k1, k2);
        // Lane c of minors[r]: the 2x2 determinant without row c and column r.
        const Lanes minors0 = FirstOther(k1) * SecondOther(k2) - FirstOther(k2) * SecondOther(k1);
        const Lanes minors1 = FirstOther(k0) * SecondOther(k2) - FirstOther(k2) * SecondOther(k0);
        const Lanes minors2 = FirstOther(k0) * SecondOther(k1) - FirstOther(k1) * SecondOther(k0);
        const float d = 1.0f / (r0[0] * minors0[0] - r0[1] * minors1[0] + r0[2] * minors2[0]);
        // Negated before the scaling, as the scalar form does.
        const Bits odd = {0, Sign, 0, 0}, even = {Sign, 0, Sign, 0};
        const Lanes out0 = WithW(Flip(minors0, odd) * d, 0.0f);
        const Lanes out1 = WithW(Flip(minors1, even) * d, 0.0f);
        const Lanes out2 = WithW(Flip(minors2, odd) * d, 0.0f);
        const float tx = m[3].x, ty = m[3].y, tz = m[3].z;
        const Lanes back = -(tx * out0 + ty * out1 + tz * out2);
        Mat4 result;
        StoreLanes(out0, result.m[0]);
        StoreLanes(out1, result.m[1]);
        StoreLanes(out2, result.m[2]);
        StoreLanes(WithW(back, 1.0f), result.m[3]);
        return result;
    }

    Vec3 Mat4::GetTranslation() const
    {
        return Vec3(m[3].x, m[3].y, m[3].z);
    }

    Vec3 Mat4::GetRotation() const
    {
        return Vec3(GetQuaternion());
    }

    Vec3 Mat4::GetScale() const
    {
        return Vec3(Length3(m[0]), Length3(m[1]), Length3(m[2]));
    }

    Quat Mat4::GetQuaternion() const
    {
        Quat result;
        GetQuaternion(result);
        return result;
    }

    void Mat4::GetQuaternion(Quat& result) const
    {
        Elements a;
        Load(*this, a);
        float q[4];
        MatrixAlgebra::RotationQuaternion(a, q);
        result.x = q[0];
        result.y = q[1];
        result.z = q[2];
        result.w = q[3];
    }

    Mat4 Mat4::Normalize() const
    {
        Mat4 result(*this);
        for (int r = 0; r < 3; ++r)
        {
            const Vec4& row = m[r];
            float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z + row.w * row.w);
            SetRow(result.m[r], row.x / length, row.y / length, row.z / length, row.w / length);
        }
        return result;
    }

    void Mat4::AlignToVector(const Vec3& v, int axis)
    {
        if (axis < 0 || axis > 2) return;
        float pitch = Math::ATan2(-v.y, std::sqrt(v.x * v.x + v.z * v.z));
        float yaw = Math::ATan2(-v.x, v.z);
        Vec4 rows[3];
        YawPitchRows(pitch, yaw, rows);
        if (axis == 0)
        {
            CopyRow(m[0], rows[2]);
            CopyRow(m[2], rows[0]);
            SetRow(m[1], -rows[1].x, -rows[1].y, -rows[1].z, -rows[1].w);
        }
        else if (axis == 1)
        {
            CopyRow(m[1], rows[2]);
            CopyRow(m[2], rows[1]);
            SetRow(m[0], -rows[0].x, -rows[0].y, -rows[0].z, -rows[0].w);
        }
        else
        {
            for (int i = 0; i < 3; ++i) CopyRow(m[i], rows[i]);
        }
    }

    Mat4& Mat4::Identity()
    {
        SetRow(m[0], 1.0f, 0.0f, 0.0f, 0.0f);
        SetRow(m[1], 0.0f, 1.0f, 0.0f, 0.0f);
        SetRow(m[2], 0.0f, 0.0f, 1.0f, 0.0f);
        SetRow(m[3], 0.0f, 0.0f, 0.0f, 1.0f);
        return *this;
    }

    Mat4& Mat4::SetTransform(const Vec3& position, const Quat& rotation, const Vec3& scale)
    {
        QuatRows(rotation, m);
        const float factors[3] = {scale.x, scale.y, scale.z};
        for (int r = 0; r < 3; ++r)
        {
            m[r].x *= factors[r];
            m[r].y *= factors[r];
            m[r].z *= factors[r];
        }
        SetRow(m[3], position.x, position.y, position.z, 1.0f);
        return *this;
    }

    Mat4& Mat4::MakeTranslation(float x, float y, float z)
    {
        Identity();
        SetRow(m[3], x, y, z, 1.0f);
        return *this;
    }

    Mat4& Mat4::MakeTranslation(const Vec3& translation)
    {
        return MakeTranslation(translation.x, translation.y, translation.z);
    }

    Mat4& Mat4::MakeRotation(const Quat& rotation)
    {
        QuatRows(rotation, m);
        SetRow(m[3], 0.0f, 0.0f, 0.0f, 1.0f);
        return *this;
    }

    void Mat4::SetRotation(float pitch, float yaw, float roll)
    {
        Mat4 r;
        if (yaw != 0.0f) r.MakeRotationY(yaw);
        if (pitch != 0.0f) r = r * Mat4().MakeRotationX(pitch);
        if (roll != 0.0f) r = r * Mat4().MakeRotationZ(roll);
        for (int i = 0; i < 3; ++i) CopyRow(m[i], r.m[i]);
    }

    void Mat4::SetRotation(const Vec3& euler)
    {
        SetRotation(euler.x, euler.y, euler.z);
    }

    Mat4& Mat4::SetRotation(const Quat& rotation)
    {
        QuatRows(rotation, m);
        return *this;
    }

    Mat4& Mat4::MakeScale(const Vec3& scale)
    {
        SetRow(m[0], scale.x, 0.0f, 0.0f, 0.0f);
        SetRow(m[1], 0.0f, scale.y, 0.0f, 0.0f);
        SetRow(m[2], 0.0f, 0.0f, scale.z, 0.0f);
        SetRow(m[3], 0.0f, 0.0f, 0.0f, 1.0f);
        return *this;
    }

    Mat4& Mat4::MakeRotationX(float angle)
    {
        Identity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        SetRow(m[1], 0.0f, c, s, 0.0f);
        SetRow(m[2], 0.0f, -s, c, 0.0f);
        return *this;
    }

    Mat4& Mat4::MakeRotationY(float angle)
    {
        Identity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        SetRow(m[0], c, 0.0f, s, 0.0f);
        SetRow(m[2], -s, 0.0f, c, 0.0f);
        return *this;
    }

    Mat4& Mat4::MakeRotationZ(float angle)
    {
        Identity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        SetRow(m[0], c, s, 0.0f, 0.0f);
        SetRow(m[1], -s, c, 0.0f, 0.0f);
        return *this;
    }

    Mat4& Mat4::MakeOrtho(float left, float right, float top, float bottom, float near, float far)
    {
        Elements e;
        MatrixAlgebra::Ortho(left, right, top, bottom, near, far, e);
        Store(e, *this);
        return *this;
    }

    Mat4& Mat4::MakeFrustum(float left, float right, float bottom, float top, float near, float far)
    {
        Elements e;
        MatrixAlgebra::Frustum(left, right, bottom, top, near, far, e);
        Store(e, *this);
        return *this;
    }
}
