// Each engine operation beside a plain float-array version doing the same
// arithmetic, so the pair reads as a ratio (BM_X / BM_X_Plain).
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <cmath>
#include <vector>

#include "math/aabb.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/transform.h"
#include "math/vec3.h"

using namespace Orvane;

namespace
{
    // Inputs are walked in a ring of 64, so index 63 pairs with index 0. As plain matrices of 64
    // bytes each they take 4 KB.
    constexpr int Count = 64;

    // Gives repeatable spread-out numbers, so both halves of a pair work on equal inputs. The sine
    // term lies within -3 to 3, and every fifth k is shifted by 1.5: Value(0, 0) is 0 + 1.5 = 1.5.
    float Value(int i, int k)
    {
        return std::sin(float(i * 17 + k * 5)) * 3.0f + (k % 5 == 0 ? 1.5f : 0.0f);
    }

    std::vector<Mat4> Matrices()
    {
        std::vector<Mat4> result;
        for (int i = 0; i < Count; ++i)
        {
            Mat4 m;
            // The scales are at least 1, 1 and 0.5, so no matrix is singular and the inverse
            // benchmarks never divide by a zero determinant.
            m.SetTransform(Vec3(Value(i, 1), Value(i, 2), Value(i, 3)),
                           Quat(Vec3(Value(i, 4) * 30, Value(i, 5) * 60, Value(i, 6) * 20)),
                           Vec3(1.0f + std::fabs(Value(i, 7)), 1.0f + std::fabs(Value(i, 8)), 0.5f + std::fabs(Value(i, 9))));
            result.push_back(m);
        }
        return result;
    }

    // Row-major storage: element (r, c) is e[r * 4 + c], which puts the translation at e[12] to
    // e[14].
    struct PlainMat
    {
        float e[16];
    };

    std::vector<PlainMat> PlainMatrices()
    {
        std::vector<PlainMat> result;
        for (const Mat4& m : Matrices())
        {
            PlainMat p;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) p.e[r * 4 + c] = m.m[r][c];
            result.push_back(p);
        }
        return result;
    }

    // Row vectors: in a * b the right operand acts first, so r = b x a.
    void PlainMultiply(const float* a, const float* b, float* r)
    {
        // Entries of r are written while a and b are still being read, so r must not overlap
        // either input.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                r[row * 4 + col] = b[row * 4 + 0] * a[0 * 4 + col] + b[row * 4 + 1] * a[1 * 4 + col] +
                                   b[row * 4 + 2] * a[2 * 4 + col] + b[row * 4 + 3] * a[3 * 4 + col];
    }

    // Inverts an affine matrix only: the fourth column is taken as 0, 0, 0, 1 and the 3x3 part
    // must have a non-zero determinant. The 3x3 part becomes its cofactors, transposed and
    // multiplied by 1 / determinant. For an x scale of 2 and an x translation of 6, d is 0.5, r[0]
    // is 0.5 and r[12] is -(6 * 0.5) = -3. r must not overlap m.
    void PlainInverse(const float* m, float* r)
    {
        const float d = 1.0f / (m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                                m[2] * (m[4] * m[9] - m[5] * m[8]));
        r[0] = (m[5] * m[10] - m[6] * m[9]) * d;
        r[1] = -(m[1] * m[10] - m[2] * m[9]) * d;
        r[2] = (m[1] * m[6] - m[2] * m[5]) * d;
        r[3] = 0.0f;
        r[4] = -(m[4] * m[10] - m[6] * m[8]) * d;
        r[5] = (m[0] * m[10] - m[2] * m[8]) * d;
        r[6] = -(m[0] * m[6] - m[2] * m[4]) * d;
        r[7] = 0.0f;
        r[8] = (m[4] * m[9] - m[5] * m[8]) * d;
        r[9] = -(m[0] * m[9] - m[1] * m[8]) * d;
        r[10] = (m[0] * m[5] - m[1] * m[4]) * d;
        r[11] = 0.0f;
        // Uses the inverted 3x3 part, so it has to follow the assignments above: the new
        // translation is the old one sent through that part and negated.
        for (int c = 0; c < 3; ++c) r[12 + c] = -(m[12] * r[c] + m[13] * r[4 + c] + m[14] * r[8 + c]);
        r[15] = 1.0f;
    }
}

static void BM_Mat4Multiply(benchmark::State& state)
{
    const std::vector<Mat4> m = Matrices();
    int i = 0;
    for (auto _ : state)
    {
        Mat4 r = m[i] * m[(i + 1) % Count];
        // Marks the result as used; otherwise the compiler could drop the whole product.
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Mat4Multiply);

static void BM_Mat4Multiply_Plain(benchmark::State& state)
{
    const std::vector<PlainMat> m = PlainMatrices();
    int i = 0;
    for (auto _ : state)
    {
        PlainMat r;
        PlainMultiply(m[i].e, m[(i + 1) % Count].e, r.e);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Mat4Multiply_Plain);

static void BM_Mat4Inverse(benchmark::State& state)
{
    const std::vector<Mat4> m = Matrices();
    int i = 0;
    for (auto _ : state)
    {
        Mat4 r = m[i].Inverse();
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Mat4Inverse);

static void BM_Mat4Inverse_Plain(benchmark::State& state)
{
    const std::vector<PlainMat> m = PlainMatrices();
    int i = 0;
    for (auto _ : state)
    {
        PlainMat r;
        PlainInverse(m[i].e, r.e);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Mat4Inverse_Plain);

static void BM_QuatSlerp(benchmark::State& state)
{
    std::vector<Quat> q;
    // Built before the timed loop, so the conversion from angles is not measured.
    for (int i = 0; i < Count; ++i) q.push_back(Quat(Vec3(Value(i, 1) * 30, Value(i, 2) * 60, Value(i, 3) * 20)));
    int i = 0;
    for (auto _ : state)
    {
        Quat r = q[i].Slerp(q[(i + 1) % Count], 0.3f);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_QuatSlerp);

static void BM_QuatSlerp_Plain(benchmark::State& state)
{
    struct Q
    {
        float v[4];
    };
    std::vector<Q> q;
    for (int i = 0; i < Count; ++i)
    {
        const Quat e(Vec3(Value(i, 1) * 30, Value(i, 2) * 60, Value(i, 3) * 20));
        // The components come from the engine's own conversion, so both slerps start from the same
        // rotations.
        q.push_back({{e.x, e.y, e.z, e.w}});
    }
    int i = 0;
    const float t = 0.3f;
    for (auto _ : state)
    {
        const float* a = q[i].v;
        const float* b = q[(i + 1) % Count].v;
        float k0 = 1.0f - t, k1 = t;
        float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // q and -q are the same rotation, so a negative dot product means the other sign of b is
        // nearer. Negating k1 takes the short way round: c = -0.5 becomes 0.5 and k1 becomes -0.3.
        if (c < 0.0f)
        {
            c = -c;
            k1 = -k1;
        }
        // At 1 or above, which rounding can produce, the sine would be 0 or acos undefined, so the
        // linear weights stay. For c = 0.5 the angle is 60 degrees, giving k0 = sin 42 / sin 60 =
        // 0.773 and k1 = sin 18 / sin 60 = 0.357.
        if (c < 1.0f)
        {
            const float angle = std::acos(c);
            const float s = std::sin(angle);
            k0 = std::sin((1.0f - t) * angle) / s;
            // The sign of k1 still records the flip made above and is carried over to the new
            // weight.
            k1 = (k1 < 0.0f ? -1.0f : 1.0f) * std::sin(t * angle) / s;
        }
        Q r;
        for (int k = 0; k < 4; ++k) r.v[k] = a[k] * k0 + b[k] * k1;
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_QuatSlerp_Plain);

static void BM_AABBTransform(benchmark::State& state)
{
    const std::vector<Mat4> m = Matrices();
    const Mat4 world;
    const AABB box(Vec3(-1, -2, -0.5f), Vec3(3, 1, 2));
    int i = 0;
    for (auto _ : state)
    {
        AABB r = Transform::AABB(box, m[i], world, true);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_AABBTransform);

static void BM_AABBTransform_Plain(benchmark::State& state)
{
    const std::vector<PlainMat> m = PlainMatrices();
    const float lo[3] = {-1, -2, -0.5f}, hi[3] = {3, 1, 2};
    int i = 0;
    for (auto _ : state)
    {
        const float* e = m[i].e;
        float rmin[3], rmax[3];
        // The three low bits of corner choose the high or low side on x, y and z: corner 5 is (3,
        // -2, 2).
        for (int corner = 0; corner < 8; ++corner)
        {
            const float x = (corner & 1) ? hi[0] : lo[0];
            const float y = (corner & 2) ? hi[1] : lo[1];
            const float z = (corner & 4) ? hi[2] : lo[2];
            for (int c = 0; c < 3; ++c)
            {
                // The point is a row vector, so each result component uses one column of the
                // matrix, with the translation from the last row.
                const float v = x * e[c] + y * e[4 + c] + z * e[8 + c] + e[12 + c];
                // Corner 0 seeds the bounds; the test short-circuits, so the unset rmin and rmax
                // are never compared.
                rmin[c] = corner == 0 || v < rmin[c] ? v : rmin[c];
                rmax[c] = corner == 0 || v > rmax[c] ? v : rmax[c];
            }
        }
        // The cached centre, size and radius, as the box keeps them.
        float derived[7];
        // Slots 0 to 2 take the size, 3 to 5 the centre and 6 half the diagonal. The untransformed
        // box would give size (4, 3, 2.5), centre (1, -0.5, 0.75) and radius sqrt(31.25) / 2 =
        // 2.795.
        float length2 = 0.0f;
        for (int c = 0; c < 3; ++c)
        {
            derived[c] = rmax[c] - rmin[c];
            derived[3 + c] = rmin[c] + derived[c] * 0.5f;
            length2 += derived[c] * derived[c];
        }
        derived[6] = std::sqrt(length2) / 2.0f;
        benchmark::DoNotOptimize(rmin);
        benchmark::DoNotOptimize(rmax);
        benchmark::DoNotOptimize(derived);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_AABBTransform_Plain);

static void BM_Vec3Normalize(benchmark::State& state)
{
    std::vector<Vec3> v;
    for (int i = 0; i < Count; ++i) v.push_back(Vec3(Value(i, 1), Value(i, 2), Value(i, 3)));
    int i = 0;
    for (auto _ : state)
    {
        Vec3 r = v[i].Normalize();
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Vec3Normalize);

static void BM_Vec3Normalize_Plain(benchmark::State& state)
{
    struct V
    {
        float v[3];
    };
    std::vector<V> v;
    for (int i = 0; i < Count; ++i) v.push_back({{Value(i, 1), Value(i, 2), Value(i, 3)}});
    int i = 0;
    for (auto _ : state)
    {
        const float* a = v[i].v;
        V r{{a[0], a[1], a[2]}};
        const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        // A zero vector is left as it is instead of being divided by 0; (3, 4, 0) has length 5 and
        // becomes (0.6, 0.8, 0).
        if (length != 0.0f)
            for (float& c : r.v) c /= length;
        benchmark::DoNotOptimize(r);
        i = (i + 1) % Count;
    }
}
BENCHMARK(BM_Vec3Normalize_Plain);

// The targets: no more than 1.3 times the plain float-array loop.
ORVANE_BENCH_TARGET("BM_Mat4Multiply", "BM_Mat4Multiply_Plain", Orvane::Bench::Target::AtMost, 1.3);
// Both names must match registered benchmarks; the limit applies to the first one's time relative
// to the second's.
ORVANE_BENCH_TARGET("BM_Mat4Inverse", "BM_Mat4Inverse_Plain", Orvane::Bench::Target::AtMost, 1.3);
