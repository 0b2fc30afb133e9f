/*
 * Pins down the conventions and exact results of Mat4 and Mat3: row storage, rotation senses,
 * product order, inverses, quaternion conversion, text and stream forms. Rows 0 to 2 of a Mat4 are
 * the images of the axes and row 3 is the translation, so matrix * vector sends X to row 0. In a
 * product the right operand acts first. The early tests use small hand-worked cases with a
 * tolerance; the last three compare the optimised paths with a plain computation, mostly bit by
 * bit, over many generated or awkward matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "math/dmat4.h"
#include "math/math.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/matrixalgebra.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "math/memorystream.h"

using namespace Orvane;

namespace
{
    // An absolute bound, suited to values near 1. Tests that pile up more rounding, such as the
    // inverses, pass a wider one.
    const float tolerance = 1e-5f;

    // An eps of 0 asks for equal values, which some callers use where no arithmetic should have
    // happened.
    void ExpectVec3Near(const Vec3& actual, const Vec3& expected, float eps = tolerance)
    {
        EXPECT_NEAR(actual.x, expected.x, eps);
        EXPECT_NEAR(actual.y, expected.y, eps);
        EXPECT_NEAR(actual.z, expected.z, eps);
    }

    // Passing rows = 3 leaves out the translation row, for comparisons where only the rotation
    // part is meant to match.
    void ExpectRowsNear(const Mat4& actual, const Mat4& expected, int rows = 4, float eps = tolerance)
    {
        for (int r = 0; r < rows; ++r)
        {
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_NEAR(actual.m[r].x, expected.m[r].x, eps);
            EXPECT_NEAR(actual.m[r].y, expected.m[r].y, eps);
            EXPECT_NEAR(actual.m[r].z, expected.m[r].z, eps);
            EXPECT_NEAR(actual.m[r].w, expected.m[r].w, eps);
        }
    }

    // Compares without tolerance. Zero and negative zero count as equal, and a NaN element fails.
    void ExpectRow(const Vec4& row, float x, float y, float z, float w)
    {
        EXPECT_EQ(row.x, x);
        EXPECT_EQ(row.y, y);
        EXPECT_EQ(row.z, z);
        EXPECT_EQ(row.w, w);
    }

    // The Make functions change the matrix and also return it, so they work on a temporary;
    // returning by value copies the result out before that temporary dies.
    Mat4 RotX(float a) { return Mat4().MakeRotationX(a); }
    Mat4 RotY(float a) { return Mat4().MakeRotationY(a); }
    Mat4 RotZ(float a) { return Mat4().MakeRotationZ(a); }

    // Starts from the identity, so row 3 stays (0, 0, 0, 1). The angles are in degrees, about X, Y
    // and Z in that order.
    Mat4 Euler(float pitch, float yaw, float roll)
    {
        Mat4 m;
        m.SetRotation(pitch, yaw, roll);
        return m;
    }

    // One infinity or NaN is enough for false; the singular inverse is recognised this way.
    bool AllFinite(const Mat4& m)
    {
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m.m[r].x) || !std::isfinite(m.m[r].y) || !std::isfinite(m.m[r].z) ||
                !std::isfinite(m.m[r].w))
                return false;
        return true;
    }
}

TEST(Mat4, Constructors)
{
    ExpectRowsNear(Mat4(), Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 4, 0.0f);

    Mat4 sixteen(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    ExpectRow(sixteen.m[0], 1, 2, 3, 4);
    ExpectRow(sixteen.m[3], 13, 14, 15, 16);

    const float elements[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(Mat4(elements) == sixteen);
    // A null pointer gives a matrix of zeros, not the identity. The cast is needed to select the
    // float pointer constructor.
    Mat4 fromnull(static_cast<const float*>(nullptr));
    for (int r = 0; r < 4; ++r) ExpectRow(fromnull.m[r], 0, 0, 0, 0);

    Mat4 fromvec4(Vec4(1, 2, 3, 4), Vec4(5, 6, 7, 8), Vec4(9, 10, 11, 12), Vec4(13, 14, 15, 16));
    EXPECT_TRUE(fromvec4 == sixteen);

    // Three-component rows get w = 0, except the last, which gets 1 and so makes the matrix
    // affine.
    Mat4 fromvec3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12));
    ExpectRow(fromvec3.m[0], 1, 2, 3, 0);
    ExpectRow(fromvec3.m[2], 7, 8, 9, 0);
    ExpectRow(fromvec3.m[3], 10, 11, 12, 1);

    // 1e9 + 0.5 is exact as a double, but floats of that size are 64 apart, so narrowing drops the
    // half.
    dMat4 precise(1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1e9 + 0.5, 14, 15, 16);
    Mat4 narrowed(precise);
    ExpectRow(narrowed.m[0], 1.5f, 2, 3, 4);
    ExpectRow(narrowed.m[3], 1e9f, 14, 15, 16);
    // Beyond the float range the narrowing saturates instead of being undefined.
    precise.m[1].x = 1e300;
    precise.m[1].y = -1e300;
    Mat4 saturated(precise);
    EXPECT_EQ(saturated.m[1].x, HUGE_VALF);
    EXPECT_EQ(saturated.m[1].y, -HUGE_VALF);
}

TEST(Mat4, TextConstructorStartsFromZero)
{
    struct Case
    {
        std::string text;
        float row0[4];
        float row1[4];
        float row3[4];
    };
    // Numbers fill the matrix row by row. A field that does not parse still uses up its place: in
    // "1,abc,3" the 3 lands in z, not y. Fields after the sixteenth are ignored, and a number too
    // large for float becomes infinity of the same sign.
    const std::vector<Case> cases = {
        {"1,2,3", {1, 2, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"1,abc,3", {1, 0, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"1,2,3,4,5", {1, 2, 3, 4}, {5, 0, 0, 0}, {0, 0, 0, 0}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,99,98", {1, 2, 3, 4}, {5, 6, 7, 8}, {13, 14, 15, 16}},
        {"1e999,-1e999", {HUGE_VALF, -HUGE_VALF, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text \"" + c.text + "\"");
        Mat4 m(c.text);
        ExpectRow(m.m[0], c.row0[0], c.row0[1], c.row0[2], c.row0[3]);
        ExpectRow(m.m[1], c.row1[0], c.row1[1], c.row1[2], c.row1[3]);
        ExpectRow(m.m[3], c.row3[0], c.row3[1], c.row3[2], c.row3[3]);
    }
}

TEST(Mat4, IndexOutsideRangeGivesRowZero)
{
    Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    struct Case
    {
        int index;
        float first;
    };
    // Indices beyond 3 and below 0 both fall back to row 0; they do not wrap, or 7 would reach the
    // row that starts with 13.
    const std::vector<Case> cases = {{0, 1}, {1, 5}, {2, 9}, {3, 13}, {4, 1}, {7, 1}, {-1, 1}, {1000000, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("index " + std::to_string(c.index));
        EXPECT_EQ(m[c.index].x, c.first);
        // The cast selects the const overload of operator[], which must apply the same fallback.
        EXPECT_EQ(static_cast<const Mat4&>(m)[c.index].x, c.first);
    }
    // The fallback returns a reference to the real row 0, so a write through a bad index changes
    // the matrix.
    m[7].y = 42;
    EXPECT_EQ(m.m[0].y, 42);

    // Mat3 has three rows, so index 3 is already out of range here.
    Mat3 m3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9));
    EXPECT_EQ(m3[1].x, 4);
    EXPECT_EQ(m3[2].x, 7);
    EXPECT_EQ(m3[3].x, 1);
    EXPECT_EQ(m3[-5].x, 1);
}

TEST(Mat4, ElementaryRotationSenses)
{
    struct Case
    {
        const char* name;
        Mat4 matrix;
        Vec3 from;
        Vec3 to;
    };
    // Each row turns one axis by a quarter turn, so a wrong sign or order shows at once. In "pitch
    // before yaw", Y goes to Z by the pitch, then Z goes to -X by the yaw; the opposite order
    // would leave the yaw without effect and end at Z.
    const std::vector<Case> cases = {
        {"yaw X", RotY(90), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {"yaw Z", RotY(90), Vec3(0, 0, 1), Vec3(-1, 0, 0)},
        {"pitch Y", RotX(90), Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {"pitch Z", RotX(90), Vec3(0, 0, 1), Vec3(0, -1, 0)},
        {"roll X", RotZ(90), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {"roll Y", RotZ(90), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
        {"SetRotation yaw", Euler(0, 90, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {"SetRotation pitch", Euler(90, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {"SetRotation roll", Euler(0, 0, 90), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        // Order: roll acts first, then pitch, then yaw.
        {"pitch before yaw", Euler(90, 90, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
        {"roll before yaw", Euler(0, 90, 90), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {"roll before pitch", Euler(90, 0, 90), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {"quaternion yaw is opposite", Mat4().MakeRotation(Quat(Vec3(0, 90, 0))), Vec3(1, 0, 0), Vec3(0, 0, -1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectVec3Near(c.matrix * c.from, c.to);
    }
}

TEST(Mat4, SetRotationIsYawPitchRollProductAndKeepsTranslation)
{
    Mat4 m;
    // Scale, translation and a stray w are set beforehand, to show which of them SetRotation
    // replaces and which it keeps.
    m.MakeScale(Vec3(2, 3, 4));
    m.m[3] = Vec4(7, 8, 9, 1);
    m.m[0].w = 5;
    m.SetRotation(Vec3(30, 50, 70));
    // The rightmost factor acts first: roll, then pitch, then yaw. Row 3 is left out because it
    // still holds the old translation.
    ExpectRowsNear(m, RotY(50) * RotX(30) * RotZ(70), 3);
    ExpectRow(m.m[3], 7, 8, 9, 1);
    EXPECT_EQ(m.m[0].w, 0.0f);
    ExpectVec3Near(m.GetScale(), Vec3(1, 1, 1));

    // A zero angle skips its factor rather than multiplying by identity.
    Mat4 untouched;
    untouched.SetRotation(0, 0, 0);
    EXPECT_TRUE(untouched == Mat4());
}

TEST(Mat4, ProductAppliesRightOperandFirst)
{
    Vec3 p(1, 2, 3), s(2, 3, 4), t(10, 20, 30);
    Mat4 translate = Mat4().MakeTranslation(t);
    Mat4 scale = Mat4().MakeScale(s);

    ExpectVec3Near(Mat4() * p, p, 0.0f);
    // Scaling first gives 1 * 2 + 10 = 12 for x; with the translation first, the next line gives
    // (1 + 10) * 2 = 22.
    ExpectVec3Near((translate * scale) * p, Vec3(12, 26, 42));
    ExpectVec3Near((scale * translate) * p, Vec3(22, 66, 132));
    EXPECT_TRUE(translate.Multiply(scale) == translate * scale);

    Mat4 inplace = translate;
    // The left operand is also the destination here, so its old elements must be read before they
    // are overwritten.
    inplace *= scale;
    EXPECT_TRUE(inplace == translate * scale);

    // Rotations do not commute: yaw then pitch differs from pitch then yaw.
    ExpectVec3Near((RotY(90) * RotX(90)) * Vec3(0, 1, 0), Vec3(-1, 0, 0));
    ExpectVec3Near((RotX(90) * RotY(90)) * Vec3(0, 1, 0), Vec3(0, 0, 1));

    Mat3 a(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1)); // roll 90
    Mat3 b(Vec3(2, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, 4));  // scale
    Mat3 ab = a * b;
    // Row vectors: (1, 0, 0) through b then a.
    EXPECT_FLOAT_EQ(ab.m[0].x, 0);
    // Row 0 of b is (2, 0, 0), which takes twice row 0 of a and gives (0, 2, 0). Row 1 takes three
    // times (-1, 0, 0), hence the -3 below.
    EXPECT_FLOAT_EQ(ab.m[0].y, 2);
    EXPECT_FLOAT_EQ(ab.m[1].x, -3);
}

TEST(Mat4, InverseOfAffineTransforms)
{
    struct Case
    {
        const char* name;
        Mat4 matrix;
    };
    // Unequal scales combined with a rotation mean the inverse is not just a transpose, and the
    // offset has to be carried back through both.
    Mat4 trs = Mat4().MakeTranslation(5, -6, 7) * Euler(20, 130, -40) * Mat4().MakeScale(Vec3(2, 0.5f, 3));
    const std::vector<Case> cases = {
        {"identity", Mat4()},
        {"translation", Mat4().MakeTranslation(1, 2, 3)},
        {"rotation", Euler(10, 20, 30)},
        {"translate rotate scale", trs},
        {"sheared", Mat4(1, 0.5f, 0, 0, 0, 1, 0, 0, 0.25f, 0, 2, 0, 3, 4, 5, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mat4 inverse = c.matrix.Inverse();
        // Both orders are checked, since a result with a misplaced translation could pass in a
        // less telling test.
        ExpectRowsNear(c.matrix * inverse, Mat4(), 4, 1e-4f);
        ExpectRowsNear(inverse * c.matrix, Mat4(), 4, 1e-4f);
        ExpectVec3Near(inverse * (c.matrix * Vec3(1, 2, 3)), Vec3(1, 2, 3), 1e-4f);
    }

    // A flat axis makes the matrix singular: non-finite elements, no error.
    EXPECT_FALSE(AllFinite(Mat4().MakeScale(Vec3(1, 0, 1)).Inverse()));

    Mat3 m3{trs};
    Mat3 product = m3 * m3.Inverse();
    // Each comparison converts to 1 or 0, so the expected vector is row r of the identity.
    for (int r = 0; r < 3; ++r)
        ExpectVec3Near(product.m[r], Vec3(r == 0, r == 1, r == 2), 1e-4f);
}

TEST(Mat4, DeterminantUsesUpperBlockOnly)
{
    // The 3x3 block gives 2 * 3 * 4 = 24. The nines in row 3 and the w column would make a full
    // 4x4 determinant -1890, so using them would show.
    Mat4 m(2, 0, 0, 9, 0, 3, 0, 9, 0, 0, 4, 9, 9, 9, 9, 9);
    EXPECT_FLOAT_EQ(m.Determinant(), 24);
    EXPECT_FLOAT_EQ(Mat3(m).Determinant(), 24);
    EXPECT_FLOAT_EQ(Euler(10, 20, 30).Determinant(), 1);
    // Exchanging two axes mirrors space, which turns the sign negative.
    Mat4 swapped(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(swapped.Determinant(), -1);
}

TEST(Mat4, Transpose)
{
    Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Row 0 of the result is the old first column: 1, 5, 9, 13. Transposing twice must restore the
    // matrix exactly, since elements only move.
    Mat4 t = m.Transpose();
    ExpectRow(t.m[0], 1, 5, 9, 13);
    ExpectRow(t.m[3], 4, 8, 12, 16);
    EXPECT_TRUE(t.Transpose() == m);

    Mat3 m3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9));
    Mat3 t3 = m3.Transpose();
    ExpectVec3Near(t3.m[0], Vec3(1, 4, 7), 0.0f);
    ExpectVec3Near(t3.m[2], Vec3(3, 6, 9), 0.0f);
}

TEST(Mat4, GetQuaternionBranchesRoundTrip)
{
    struct Case
    {
        const char* name;
        Mat4 matrix;
    };
    // The half turns have w = 0, so a conversion that divides by w would break down. Each one
    // makes a different axis the largest component and so takes a different branch.
    const std::vector<Case> cases = {
        {"identity", Mat4()},
        {"pitch 180", RotX(180)},
        {"yaw 180", RotY(180)},
        {"roll 180", RotZ(180)},
        {"roll 170", RotZ(170)},
        {"general", Euler(35, -120, 75)},
        {"near pole", Euler(89.9f, 40, 30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Quat q = c.matrix.GetQuaternion();
        EXPECT_NEAR(q.Dot(q), 1.0f, 1e-5f);
        // The check goes back through a matrix because q and -q describe the same rotation, so
        // comparing components with a fixed quaternion could fail on sign alone.
        ExpectRowsNear(Mat4().MakeRotation(q), c.matrix, 3);
        // Filled with nines so that a component the reference overload fails to write is noticed.
        Quat viaref(9, 9, 9, 9);
        c.matrix.GetQuaternion(viaref);
        EXPECT_EQ(viaref.x, q.x);
        EXPECT_EQ(viaref.w, q.w);
    }

    // Ties keep the earlier candidate: a half turn about (0, 1, 1) ties the
    // Y and Z candidates and must come out of the Y branch with positive signs.
    Quat tie = Mat4(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1).GetQuaternion();
    EXPECT_NEAR(tie.x, 0, 1e-6f);
    EXPECT_NEAR(tie.y, 0.70710677f, 1e-6f);
    EXPECT_NEAR(tie.z, 0.70710677f, 1e-6f);
    EXPECT_NEAR(tie.w, 0, 1e-6f);

    // The fourth branch gives the negated quaternion: z = -1, not +1.
    Quat half = RotZ(180).GetQuaternion();
    EXPECT_NEAR(half.x, 0, 1e-6f);
    EXPECT_NEAR(half.y, 0, 1e-6f);
    EXPECT_NEAR(half.z, -1, 1e-6f);
    EXPECT_NEAR(half.w, 0, 1e-6f);
}

TEST(Mat4, GetQuaternionIgnoresScaleAndLeavesMatrixAlone)
{
    Mat4 rotation = Euler(25, 60, -15);
    // The scale acts first, so it multiplies whole rows: row 0 by 2, row 1 by 3, row 2 by 4.
    // Bringing the rows back to unit length therefore recovers the rotation.
    Mat4 scaled = rotation * Mat4().MakeScale(Vec3(2, 3, 4));
    scaled.m[3] = Vec4(1, 2, 3, 1);
    // Taken before the call, because removing the scale must work on a copy and not on the matrix
    // itself.
    Mat4 before = scaled;
    Quat a = rotation.GetQuaternion();
    Quat b = scaled.GetQuaternion();
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
    EXPECT_NEAR(a.w, b.w, 1e-5f);
    EXPECT_TRUE(scaled == before);
    ExpectVec3Near(scaled.GetScale(), Vec3(2, 3, 4));
    ExpectVec3Near(scaled.GetTranslation(), Vec3(1, 2, 3), 0.0f);
}

TEST(Mat4, GetRotationUsesQuaternionYawSense)
{
    ExpectVec3Near(Euler(0, 90, 0).GetRotation(), Vec3(0, -90, 0), 1e-3f);
    struct Case
    {
        Vec3 euler;
    };
    // The pitches stay inside -90..90. Beyond that a different set of three angles describes the
    // same rotation, and the original ones could not be expected back.
    const std::vector<Case> cases = {{Vec3(20, 40, 60)}, {Vec3(-30, 100, -170)}, {Vec3(60, -30, 20)}, {Vec3(0, 0, 0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Vec3(c.euler).ToString());
        Mat4 m = Euler(c.euler.x, c.euler.y, c.euler.z);
        // Yaw comes back negated because GetRotation goes by the quaternion sense, while Euler
        // builds with SetRotation, which turns the other way about Y.
        ExpectVec3Near(m.GetRotation(), Vec3(c.euler.x, -c.euler.y, c.euler.z), 1e-3f);
        // The two yaw senses side by side.
        ExpectRowsNear(Mat4().MakeRotation(Quat(c.euler)), Euler(c.euler.x, -c.euler.y, c.euler.z), 3);
    }
}

TEST(Mat4, SetTransformAndQuaternionRows)
{
    Quat q(Vec3(10, 20, 30));
    Mat4 m;
    m.SetTransform(Vec3(1, 2, 3), q, Vec3(2, 3, 4));
    // The one-call form must match scale, then rotation, then translation.
    Mat4 composed = Mat4().MakeTranslation(1, 2, 3) * Mat4().MakeRotation(q) * Mat4().MakeScale(Vec3(2, 3, 4));
    ExpectRowsNear(m, composed);

    // SetRotation with a quaternion keeps row 3; MakeRotation resets it.
    Mat4 kept = Mat4().MakeTranslation(5, 6, 7);
    kept.SetRotation(q);
    ExpectRow(kept.m[3], 5, 6, 7, 1);
    Mat4 reset = Mat4().MakeTranslation(5, 6, 7);
    reset.MakeRotation(q);
    ExpectRow(reset.m[3], 0, 0, 0, 1);

    // No normalisation of the quaternion: a doubled quaternion scales the rows.
    Mat4 loose = Mat4().MakeRotation(Quat(0, 0, 0, 2));
    ExpectRow(loose.m[0], 1, 0, 0, 0);
}

TEST(Mat4, NormalizeDividesByFourComponentLength)
{
    // Row 0 has length 5, giving 0.6 and 0.8. Row 1 has its whole length in w, so a
    // three-component length would divide by zero. Row 2 has length 2 once w is counted.
    Mat4 m(3, 0, 4, 0, 0, 0, 0, 2, 1, 1, 1, 1, 7, 8, 9, 1);
    Mat4 n = m.Normalize();
    ExpectRow(n.m[0], 0.6f, 0, 0.8f, 0);
    ExpectRow(n.m[1], 0, 0, 0, 1);
    ExpectRow(n.m[2], 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectRow(n.m[3], 7, 8, 9, 1);
    // Normalize returns a new matrix and leaves the source as it was.
    ExpectRow(m.m[0], 3, 0, 4, 0);
}

TEST(Mat4, AlignToVector)
{
    // The axis is the index of the row that ends up along the direction.
    struct Case
    {
        Vec3 direction;
        int axis;
    };
    // (0, -5, 0) is the awkward direction: it has no horizontal part from which to take a yaw.
    const std::vector<Case> cases = {
        {Vec3(1, 2, 3), 0}, {Vec3(1, 2, 3), 1}, {Vec3(1, 2, 3), 2}, {Vec3(0, -5, 0), 2},
        {Vec3(-3, 0, 0.5f), 0}, {Vec3(0, 0, -1), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Vec3(c.direction).ToString() + " axis " + std::to_string(c.axis));
        // The initial scale must vanish and the initial translation must survive the call.
        Mat4 m = Mat4().MakeTranslation(4, 5, 6) * Mat4().MakeScale(Vec3(2, 2, 2));
        m.AlignToVector(c.direction, c.axis);
        Vec3 row(m.m[c.axis].x, m.m[c.axis].y, m.m[c.axis].z);
        ExpectVec3Near(row, c.direction.Normalize());
        ExpectVec3Near(m.GetScale(), Vec3(1, 1, 1));
        // Unit rows could still form a mirrored basis; a determinant of +1 rules that out.
        EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
        ExpectRow(m.m[3], 4, 5, 6, 1);
    }

    // The rotation's rows are SetRotation's to the bit, whatever the direction.
    for (const Vec3& direction : {Vec3(1, 2, 3), Vec3(-0.3f, 0.7f, -5), Vec3(0, 0, 1), Vec3(2, 0, 0), Vec3(0, -1, 0)})
    {
        SCOPED_TRACE(Vec3(direction).ToString());
        Mat4 aligned;
        aligned.AlignToVector(direction, 2);
        Mat4 turned;
        // For (2, 0, 0) the pitch is 0 and the yaw is ATan2(-2, 0) = -90. Since a yaw of +90 takes
        // Z to -X, -90 takes it to +X, the wanted direction. The square root is the horizontal
        // length.
        turned.SetRotation(Math::ATan2(-direction.y, std::sqrt(direction.x * direction.x + direction.z * direction.z)),
                           Math::ATan2(-direction.x, direction.z), 0.0f);
        EXPECT_TRUE(aligned == turned);
    }

    Mat4 zero;
    // A zero direction has no length to divide by; the identity must come through without NaN.
    zero.AlignToVector(Vec3(0, 0, 0), 2);
    ExpectRowsNear(zero, Mat4(), 4, 0.0f);

    Mat4 unknown = Mat4().MakeScale(Vec3(3, 3, 3));
    // An axis other than 0, 1 or 2 leaves the matrix alone, the scale included.
    unknown.AlignToVector(Vec3(1, 0, 0), 3);
    EXPECT_TRUE(unknown == Mat4().MakeScale(Vec3(3, 3, 3)));
}

TEST(Mat4, ProjectionBuilders)
{
    // The vertical bounds are given top first: y = 0 maps to +1 and y = 600 to -1, as in screen
    // coordinates.
    Mat4 ortho = Mat4().MakeOrtho(0, 800, 0, 600, -1, 1);
    ExpectVec3Near(ortho * Vec3(0, 0, 0), Vec3(-1, 1, 0));
    ExpectVec3Near(ortho * Vec3(800, 600, 0), Vec3(1, -1, 0));
    ExpectVec3Near(Mat4().MakeOrtho(-2, 2, 1, -1, 1, 3) * Vec3(0, 0, 3), Vec3(0, 0, 1));

    // With near 1 and far 3 the expected terms are 2 * 1 / 2 = 1, 2 * 1 / 4 = 0.5, -(3 + 1) / (3 -
    // 1) = -2 and -2 * 3 * 1 / 2 = -3. The -1 in w makes the later divide use -z.
    Mat4 frustum = Mat4().MakeFrustum(-1, 1, -2, 2, 1, 3);
    ExpectRow(frustum.m[0], 1, 0, 0, 0);
    ExpectRow(frustum.m[1], 0, 0.5f, 0, 0);
    ExpectRow(frustum.m[2], 0, 0, -2, -1);
    ExpectRow(frustum.m[3], 0, 0, -3, 0);
}

TEST(Mat4, EqualityComparesEveryElement)
{
    Mat4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE("element " + std::to_string(i));
        // A fresh copy per pass keeps one element different at a time, so a comparison that skips
        // an element fails for that index.
        Mat4 b = a;
        float* e = &b.m[i / 4].x;
        if (i % 4 == 1) e = &b.m[i / 4].y;
        if (i % 4 == 2) e = &b.m[i / 4].z;
        if (i % 4 == 3) e = &b.m[i / 4].w;
        *e += 0.5f;
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
    }
    Mat4 nan = a;
    nan.m[2].z = std::nanf("");
    // Comparing a matrix with itself must still look at the values; a shortcut on equal addresses
    // or equal bytes would return true.
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(a == Mat4(a));
}

TEST(Mat4, TextAndStreamForms)
{
    Mat4 m(1, 2.5f, 0.1f, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 5, 6, 1);
    EXPECT_EQ(m.GetClassName(), "Mat4");
    EXPECT_EQ(m.ToString(),
              "1.000000, 2.500000, 0.100000, 0.000000;\n0.000000, 1.000000, 0.000000, 0.000000;\n"
              "0.000000, 0.000000, 1.000000, 0.000000;\n-4.000000, 5.000000, 6.000000, 1.000000;");
    EXPECT_EQ(m.Debug(), "{[0]=_{1,2.5,0.1,0},[1]=_{0,1,0,0},[2]=_{0,0,1,0},[3]=_{-4,5,6,1}}");
    // The call through the base pointer checks that Mat4 really overrides ToString.
    Object* asobject = &m;
    EXPECT_EQ(asobject->ToString(), m.ToString());

    Mat4 huge(3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f,
              -3e38f, 3e38f, -3e38f);
    // 3e38 prints with 39 digits, a point and six decimals, 46 characters in total, so text space
    // sized for ordinary values would be too small.
    EXPECT_GT(huge.ToString().size(), 16u * 40u);

    OrvaneTest::MemoryStream stream;
    m.Serialize(&stream);
    // Sixteen floats of four bytes each. The check is fatal because the lines below index into the
    // bytes.
    ASSERT_EQ(stream.bytes.size(), 64u);
    // Row by row, little-endian floats: element 1 (2.5f) is 0x40200000.
    EXPECT_EQ(stream.bytes[4], 0x00);
    EXPECT_EQ(stream.bytes[7], 0x40);
    EXPECT_EQ(stream.bytes[6], 0x20);
    // Writing leaves the stream position at the end, so it must be rewound before reading.
    stream.Seek(0);
    // Starts with zeros, so the values compared below can have come only from the stream.
    Mat4 back(static_cast<const float*>(nullptr));
    back.Deserialize(&stream);
    EXPECT_TRUE(back == m);

    Mat3 m3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9.5f));
    EXPECT_EQ(m3.GetClassName(), "Mat3");
    EXPECT_EQ(m3.ToString(),
              "1.000000, 2.000000, 3.000000; 4.000000, 5.000000, 6.000000; 7.000000, 8.000000, 9.500000;");
    // Mat3 keeps Object's text form (the address) behind an Object pointer.
    Object* m3object = &m3;
    EXPECT_NE(m3object->ToString(), m3.ToString());
}

TEST(Mat4, CopiesDoNotShareRows)
{
    Mat4 a = Euler(10, 20, 30);
    Mat4 b = a;
    // Changing one row of the copy must not reach the source, for construction as well as
    // assignment.
    b.m[1].x = 99;
    EXPECT_NE(a.m[1].x, 99);
    Mat4 c;
    c = a;
    EXPECT_TRUE(c == a);
    Mat3 d{a};
    Mat3 e = d;
    e.m[2].z = 99;
    EXPECT_NE(d.m[2].z, 99);
}

// The product, the affine product and the inverse write their results straight
// into the rows; every element must come out bit for bit as the shared algebra
// computes it on plain arrays.
TEST(Mat4, ProductsAndInverseMatchTheSharedAlgebraExactly)
{
    auto elements = [](const Mat4& m, float out[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out[r][c] = m.m[r][c];
    };
    // Comparing bytes is stricter than ==, because it tells 0 from -0.
    auto same = [](const Mat4& m, const float e[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                const float value = m.m[r][c];
                if (std::memcmp(&value, &e[r][c], sizeof(float)) != 0) return false;
            }
        return true;
    };
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        Mat4 a, b;
        // The scales vary with i but stay above zero, so the matrices with an exact inverse check
        // are not singular.
        a.SetTransform(Vec3(std::sin(i * 1.3f) * 40, std::cos(i * 0.7f) * 3, i * 0.25f),
                       Quat(Vec3(i * 7.0f, i * 13.0f, i * 3.0f)), Vec3(1.0f + i % 3, 0.5f + i % 5, 2.0f));
        b.SetTransform(Vec3(i * -0.5f, 2.0f, std::sin(float(i))), Quat(Vec3(i * 11.0f, i * 5.0f, i * 17.0f)),
                       Vec3(0.25f + i % 7, 1.0f, 3.0f - i % 2));
        if (i % 4 == 0) b.m[1].w = 0.5f;   // not affine: the full product uses every element
        float ea[4][4], eb[4][4], expected[4][4];
        elements(a, ea);
        elements(b, eb);
        MatrixAlgebra::Multiply<float>(ea, eb, expected);
        EXPECT_TRUE(same(a * b, expected));
        EXPECT_TRUE(same(a.Multiply(b), expected));
        // Reuses the expected array, so the product checks above have to be finished first.
        MatrixAlgebra::Inverse<float>(ea, expected);
        EXPECT_TRUE(same(a.Inverse(), expected));
        // The affine product keeps out's w column; a and b as out alias.
        Mat4 out = b;
        // The destination is also the right operand. The expected values come from eb, copied
        // before the call, so a result that read already overwritten elements would differ.
        Mat4::MultiplyAffine(a, out, out);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
            {
                // Row r of b passes through the rows of a, summed from left to right; another
                // order could round differently. Row 3 is a position, so it also gains the
                // translation of a.
                float v = eb[r][0] * ea[0][c] + eb[r][1] * ea[1][c] + eb[r][2] * ea[2][c];
                if (r == 3) v += ea[3][c];
                EXPECT_EQ(out.m[r][c], v);
            }
        EXPECT_EQ(out.m[1].w, b.m[1].w);
    }
}

// The inverse works on whole rows at once: the w column it ignores (whatever it
// holds), zero cofactors whose negation gives -0, negative and flat axes must
// all come out bit for bit as the shared algebra computes them.
TEST(Mat4, InverseMatchesTheSharedAlgebraOnEdgeCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        Mat4 matrix;
    };
    // In "tiny" the product of the three scales is 1e-60, which underflows to zero in float,
    // although no axis is flat. "flat" is truly singular. Both have to agree with the shared
    // algebra even where elements are not finite.
    const std::vector<Case> cases = {
        {"identity", Mat4()},
        {"axis aligned", Mat4(2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, -0.0f, 4, 0, 1)},
        {"w column ignored", Mat4(0, 1, 0, nan, -1, 0, 0, inf, 0, 0, 2, -0.0f, 1, 2, 3, 9)},
        {"mirrored", Mat4().MakeScale(Vec3(-1, 2, -3)) * Euler(30, 45, 60) * Mat4().MakeTranslation(7, 0, -2)},
        {"flat", Mat4().MakeScale(Vec3(1, 0, 1)) * Mat4().MakeTranslation(1, 2, 3)},
        {"tiny", Mat4().MakeScale(Vec3(1e-20f, 1e-20f, 1e-20f))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float elements[4][4], expected[4][4];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) elements[r][k] = c.matrix.m[r][k];
        MatrixAlgebra::Inverse<float>(elements, expected);
        const Mat4 inverse = c.matrix.Inverse();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
            {
                // A NaN's sign follows which operand the compiler put first,
                // in the shared algebra too: NaN only has to stay NaN.
                const float actual = inverse.m[r][k];
                const bool same = std::memcmp(&actual, &expected[r][k], sizeof(float)) == 0 ||
                                  (std::isnan(actual) && std::isnan(expected[r][k]));
                EXPECT_TRUE(same) << r << "," << k << ": " << actual << " vs " << expected[r][k];
            }
    }
}

// The hierarchy composes a child's matrix in one step; it must equal the two
// steps it replaces to the bit, w column included.
TEST(Mat4, SetChildTransformEqualsTransformThenAffineProduct)
{
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        Mat4 parent;
        // The parent scale is uneven, so composing scales and rotations in the wrong order would
        // change the result.
        parent.SetTransform(Vec3(i * 0.3f, -2.0f, std::cos(float(i)) * 9), Quat(Vec3(i * 3.0f, i * 19.0f, i * 7.0f)),
                            Vec3(1.0f + i % 4, 0.75f, 2.5f - i % 3));
        const Vec3 position(std::sin(i * 0.9f) * 5, i * 0.125f, -1.5f);
        const Quat rotation(Vec3(i * 23.0f, i * 2.0f, i * 31.0f));
        // Even passes use a negative z scale, which covers mirrored children.
        const Vec3 scale(0.5f + i % 5, 1.25f, i % 2 == 0 ? -1.0f : 3.0f);
        Mat4 expected;
        expected.m[2].w = 7.0f;   // overwritten by both ways
        expected.SetTransform(position, rotation, scale);
        // Parent on the left, so the child's own transform acts first. Writing into expected
        // itself keeps the w column that SetTransform has just set.
        Mat4::MultiplyAffine(parent, expected, expected);
        Mat4 actual;
        // Starts from the same stray value, so a w column left unwritten by SetChildTransform is
        // caught.
        actual.m[2].w = 7.0f;
        actual.SetChildTransform(parent, position, rotation, scale);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                const float a = actual.m[r][c], e = expected.m[r][c];
                // Byte comparison means even the sign of a zero must agree between the two ways.
                EXPECT_EQ(std::memcmp(&a, &e, sizeof(float)), 0) << r << "," << c << ": " << a << " vs " << e;
            }
    }
}
