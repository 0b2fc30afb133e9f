/*
 * Checks the double-precision vectors and matrix, above all where they keep double precision and
 * where they drop to float. Many inputs are near 1e9, where neighbouring floats are 64 apart, so a
 * detour through float turns 1000000000.5 into 1e9 and fails an exact comparison. dVec3 goes
 * through float in several operations and in its stream form, whereas dVec4 and dMat4 stay in
 * double for theirs. The matrix tests also fix the row layout, the order of products and the signs
 * of rotations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "math/dmat4.h"
#include "math/dvec3.h"
#include "math/dvec4.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "memorystream.h"

using Orvane::dMat4;
using Orvane::dVec3;
using Orvane::dVec4;
using Orvane::Mat4;
using Orvane::Quat;
using Orvane::Vec3;
using Orvane::Vec4;

namespace
{
    // Compares each component within an absolute tolerance, for results that went through
    // trigonometry or an inverse. Tests of precision use EXPECT_EQ instead, since a tolerance
    // could hide a step through float.
    void ExpectNear(const dVec3& got, const dVec3& expected, double tolerance)
    {
        EXPECT_NEAR(got.x, expected.x, tolerance);
        EXPECT_NEAR(got.y, expected.y, tolerance);
        EXPECT_NEAR(got.z, expected.z, tolerance);
    }

    void ExpectNear(const dMat4& got, const dMat4& expected, double tolerance)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                // Names the element, since the failure message itself would show just the loop
                // variables.
                SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
                EXPECT_NEAR(got.m[r][c], expected.m[r][c], tolerance);
            }
    }

    // The closest float to a double, widened again: what a float step leaves.
    double ThroughFloat(double value) { return double(float(value)); }

    // NaN is unequal to itself, which the ordering and matrix comparison tests use.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(dVec3, ConstructorsRepeatTheLastComponent)
{
    struct Case { const char* label; dVec3 got; dVec3 expected; };
    // A missing component repeats the last one given, but text that is present and unreadable
    // counts as 0: "1,2" gives 1,2,2 while "1, 2, abc" gives 1,2,0. A Vec3 is widened as it is, so
    // 0.1f keeps its float error.
    const std::vector<Case> cases = {
        {"none", dVec3(), dVec3(0, 0, 0)},
        {"x", dVec3(2), dVec3(2, 2, 2)},
        {"x, y", dVec3(1, 2), dVec3(1, 2, 2)},
        {"text 1", dVec3(std::string("1")), dVec3(1, 1, 1)},
        {"text 1,2", dVec3(std::string("1,2")), dVec3(1, 2, 2)},
        {"text with junk", dVec3(std::string("1, 2, abc")), dVec3(1, 2, 0)},
        {"empty text", dVec3(std::string("")), dVec3(0, 0, 0)},
        {"text keeps doubles", dVec3(std::string("1000000000.5,0.1,-3")), dVec3(1000000000.5, 0.1, -3)},
        {"from Vec3", dVec3(Vec3(0.1f, 2, 3)), dVec3(double(0.1f), 2, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(dVec4, ConstructorsRepeatTheLastComponent)
{
    struct Case { const char* label; dVec4 got; dVec4 expected; };
    // The same rule fills up to w, and a fifth number in the text is ignored. In the form with a
    // Vec3, w is a double of its own and keeps 0.1 exactly as written.
    const std::vector<Case> cases = {
        {"none", dVec4(), dVec4(0, 0, 0, 0)},
        {"x", dVec4(3), dVec4(3, 3, 3, 3)},
        {"x, y", dVec4(1, 2), dVec4(1, 2, 2, 2)},
        {"x, y, z", dVec4(1, 2, 3), dVec4(1, 2, 3, 3)},
        {"Vec3 and w", dVec4(Vec3(1, 2, 3), 0.1), dVec4(1, 2, 3, 0.1)},
        {"text 0.5", dVec4(std::string("0.5")), dVec4(0.5, 0.5, 0.5, 0.5)},
        {"text 1,2,3,4,5", dVec4(std::string("1,2,3,4,5")), dVec4(1, 2, 3, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(dVec3, ConversionsWithTheFloatTypes)
{
    dVec3 big(1000000000.5, 0.1, -2);
    Vec3 narrowed(big);
    // The nearest float to 1000000000.5 is 1e9, so the half is lost.
    EXPECT_EQ(narrowed, Vec3(1e9f, 0.1f, -2));

    dVec4 big4(1000000000.5, 0.1, -2, 4);
    Vec4 narrowed4(big4);
    EXPECT_EQ(narrowed4, Vec4(1e9f, 0.1f, -2, 4));

    // Mixed sums stay in double.
    EXPECT_EQ(big + Vec3(0.25f, 0, 0), dVec3(1000000000.75, 0.1, -2));
    // Narrowing big first would lose its .5 and give 999999999.5 or a rounded neighbour instead of
    // 1000000000.0.
    EXPECT_EQ(big - Vec3(0.5f, 0, 0), dVec3(1000000000.0, 0.1, -2));
    EXPECT_EQ(Vec3(0.25f, 0, 0) + big, dVec3(1000000000.75, 0.1, -2));

    dMat4 transform;
    transform.MakeTranslation(1000000000.5, 2, 3);
    Mat4 narrowedMatrix(transform);
    // Row 3 holds the translation, with 1 in w. Narrowing the matrix rounds it like any other
    // vector.
    EXPECT_EQ(narrowedMatrix[3], Vec4(1e9f, 2, 3, 1));
    EXPECT_EQ(narrowedMatrix[0], Vec4(1, 0, 0, 0));
}

TEST(dVec3, ScalarsLengthAndDotPassThroughFloat)
{
    dVec3 v(1, 2, 3);
    // The float nearest to 0.1, widened again. dVec3 takes its scalar factor or divisor through
    // float, so the expected values are built from this and not from 0.1.
    double tenth = double(0.1f);
    EXPECT_EQ(v * 0.1, dVec3(1 * tenth, 2 * tenth, 3 * tenth));
    EXPECT_NE((v * 0.1).x, 0.1);
    EXPECT_EQ(v / 0.1, dVec3(1 / tenth, 2 / tenth, 3 / tenth));
    // Inverse negates the components; it does not take reciprocals.
    EXPECT_EQ(v.Inverse(), dVec3(-1, -2, -3));

    dVec3 diagonal(1, 1, 0);
    // Length is rounded to float, but DistanceToPoint keeps the full double root of 2, so the two
    // can differ for the same pair of points.
    EXPECT_EQ(diagonal.Length(), float(std::sqrt(2.0)));
    EXPECT_EQ(dVec3(0, 0, 0).DistanceToPoint(diagonal), std::sqrt(2.0));
    EXPECT_EQ(diagonal.DistanceToPoint(Vec3(0, 0, 0)), std::sqrt(2.0));

    // Normalize divides by the float length.
    double length = double(float(std::sqrt(2.0)));
    EXPECT_EQ(diagonal.Normalize(), dVec3(1 / length, 1 / length, 0));
    // A zero vector comes back as zero and not as NaN. dVec4 behaves differently, see below.
    EXPECT_EQ(dVec3(0, 0, 0).Normalize(), dVec3(0, 0, 0));

    // Floats near 1e8 are 8 apart, so the exact product 100000001 is returned as 1e8.
    EXPECT_EQ(dVec3(100000001, 0, 0).Dot(dVec3(1, 0, 0)), 1e8f);
    EXPECT_EQ(dVec3(1, 0, 0).Cross(dVec3(0, 1, 0)), dVec3(0, 0, 1));

    // Component-wise forms stay in double.
    dVec3 fine(1000000000.5, 0.1, 1);
    EXPECT_EQ(fine * dVec3(2, 10, 1), dVec3(2000000001.0, 0.1 * 10, 1));
    EXPECT_EQ(fine / dVec3(2, 1, 4), dVec3(500000000.25, 0.1, 0.25));
    EXPECT_EQ(fine - dVec3(0.5, 0.1, 1), dVec3(1000000000.0, 0, 0));

    // The two-component forms return floats, and their letters give the order: zy().x is z, and
    // xz().y is z as well.
    EXPECT_EQ(fine.xy().x, 1e9f);
    EXPECT_EQ(fine.zy().x, 1.0f);
    EXPECT_EQ(fine.xz().y, 1.0f);
}

TEST(dVec4, StaysDoubleThroughout)
{
    // The same large value as in the dVec3 tests, but here the length, dot product and scaling
    // must keep the fraction.
    dVec4 v(1000000000.5, 0, 0, 0);
    EXPECT_EQ(v.Length(), 1000000000.5);
    EXPECT_EQ(v.Dot(dVec4(2, 0, 0, 0)), 2000000001.0);
    EXPECT_EQ(v * 2.0, dVec4(2000000001.0, 0, 0, 0));
    EXPECT_EQ(v + dVec4(0.25), dVec4(1000000000.75, 0.25, 0.25, 0.25));
    EXPECT_EQ(dVec4(0, 0, 0, 0).DistanceToPoint(dVec4(1, 1, 1, 1)), 2.0);
    EXPECT_EQ(dVec4(2, 0, 0, 0).Normalize(), dVec4(1, 0, 0, 0));
    dVec4 zero = dVec4(0, 0, 0, 0).Normalize();
    // Unlike dVec3, dVec4 has no special case for length 0, so 0 / 0 gives NaN. Callers that may
    // hold a zero vector must test for it first.
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.w));
    // Taking the first three components leaves double: the result is a Vec3, so the half is gone.
    EXPECT_EQ(v.xyz(), Vec3(1e9f, 0, 0));
}

TEST(dVec, IndexingNeverFails)
{
    dVec3 v(1, 2, 3);
    struct Case { int index; double expected; };
    // An index outside 0..2 falls back to x, negative ones included.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 3}, {3, 1}, {7, 1}, {-1, 1}})
    {
        SCOPED_TRACE("dVec3 index " + std::to_string(c.index));
        EXPECT_EQ(v[c.index], c.expected);
    }
    dVec4 w(1, 2, 3, 4);
    // For dVec4 the fallback is the last component, w, and not the first.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 4}, {-1, 4}})
    {
        SCOPED_TRACE("dVec4 index " + std::to_string(c.index));
        EXPECT_EQ(w[c.index], c.expected);
    }
    // Indexing returns a reference, so it can be written through. b is another name for z and sees
    // the new value.
    v[2] = 9;
    EXPECT_EQ(v.z, 9);
    EXPECT_EQ(v.b, 9);

    dMat4 m;
    m[3].x = 5;
    EXPECT_EQ(m.m[3].x, 5);
    // A row index out of range gives row 0 itself and not a copy, which is why addresses are
    // compared. Writing through such an index would change the first row.
    EXPECT_EQ(&m[7], &m.m[0]);
    EXPECT_EQ(&m[-1], &m.m[0]);
}

TEST(dVec3, OrderingIsLexicographic)
{
    // x decides as soon as it differs; the larger y on the left plays no part.
    EXPECT_TRUE(dVec3(1, 5, 0) < dVec3(2, 0, 0));
    // Equal vectors are neither less nor greater, which std::map needs to recognise a repeated
    // key.
    EXPECT_FALSE(dVec3(1, 2, 3) < dVec3(1, 2, 3));
    EXPECT_FALSE(dVec3(1, 2, 3) > dVec3(1, 2, 3));
    EXPECT_TRUE(dVec3(1, 2, 4) > dVec3(1, 2, 3));
    // A NaN component decides nothing; the next component does.
    EXPECT_TRUE(dVec3(NaN, 1, 0) < dVec3(0, 2, 0));
    EXPECT_FALSE(dVec3(1, 2, NaN) == dVec3(1, 2, NaN));

    // Points closer than float precision stay distinct keys.
    std::map<dVec3, int> keys;
    // Both keys would round to 1e9 as floats, and the map would then hold one entry instead of
    // two.
    keys[dVec3(1000000000.25, 0, 0)] = 1;
    keys[dVec3(1000000000.5, 0, 0)] = 2;
    EXPECT_EQ(keys.size(), 2u);
}

TEST(dVec, TextForms)
{
    dVec3 v(1, 2.5, 0.1);
    EXPECT_EQ(v.ToString(), "1.000000, 2.500000, 0.100000");
    // Debug prints short numbers in the _{...} form, where ToString prints six decimals.
    EXPECT_EQ(dVec3(0.5, 1, 2).Debug(), "_{0.5,1,2}");
    EXPECT_EQ(dVec3(1000000000.5, 0, 0).ToString(), "1000000000.500000, 0.000000, 0.000000");
    EXPECT_EQ(v.GetClassName(), "dVec3");

    dVec4 w(1, 2, 3, 4.25);
    EXPECT_EQ(w.ToString(), "1.000000, 2.000000, 3.000000, 4.250000");
    EXPECT_EQ(w.Debug(), "_{1,2,3,4.25}");
    EXPECT_EQ(w.GetClassName(), "dVec4");
    // Through the Object interface a dVec4 prints its address, as Vec4 does.
    Orvane::Object* object = &w;
    // The text begins with 0x, so a call through an Object pointer does not reach the ToString
    // that prints components.
    EXPECT_EQ(object->ToString().rfind("0x", 0), 0u);
    EXPECT_NE(object->ToString(), w.ToString());

    dMat4 m;
    m.MakeTranslation(1, -2, 0.5);
    // One line for each matrix row, each closed by a semicolon, with the translation in the last.
    EXPECT_EQ(m.ToString(),
              "1.000000, 0.000000, 0.000000, 0.000000;\n"
              "0.000000, 1.000000, 0.000000, 0.000000;\n"
              "0.000000, 0.000000, 1.000000, 0.000000;\n"
              "1.000000, -2.000000, 0.500000, 1.000000;");
    EXPECT_EQ(m.Debug(), "{[0]=_{1,0,0,0},[1]=_{0,1,0,0},[2]=_{0,0,1,0},[3]=_{1,-2,0.5,1}}");
    EXPECT_EQ(m.GetClassName(), "dMat4");

    // Huge values have no fixed-size limit.
    dMat4 huge(dVec4(1e300), dVec4(1e300), dVec4(1e300), dVec4(1e300));
    // 1e300 has 301 digits before the decimal point, so the sixteen elements need more than 4800
    // characters.
    EXPECT_GT(huge.ToString().size(), 16u * 300u);
}

TEST(dVec, StreamForms)
{
    OrvaneTest::MemoryStream stream;
    dVec3 position(1000000000.5, 0.1, -7);
    position.Serialize(&stream);
    // A dVec3 is streamed as three floats, 12 bytes, although it holds doubles. The dVec4 and the
    // dMat4 write full doubles: 4 * 8 = 32 and 16 * 8 = 128 bytes.
    EXPECT_EQ(stream.bytes.size(), 12u);
    dVec4 row(1, 2, 3, 0.1);
    row.Serialize(&stream);
    EXPECT_EQ(stream.bytes.size(), 12u + 32u);
    dMat4 matrix;
    matrix.SetRotation(10, 20, 30);
    matrix[3] = dVec4(1000000000.5, 0.1, 2, 1);
    matrix.Serialize(&stream);
    EXPECT_EQ(stream.bytes.size(), 12u + 32u + 128u);

    stream.Seek(0);
    // The sizes above leave no room for type marks, so values must be read in the order they were
    // written.
    dVec3 readPosition;
    readPosition.Deserialize(&stream);
    // The position returns at float precision, 1e9 and the float nearest to 0.1, while the row and
    // the matrix below return exactly. A position that needs its fraction has to be stored in one
    // of those.
    EXPECT_EQ(readPosition, dVec3(1e9, ThroughFloat(0.1), -7));
    dVec4 readRow;
    readRow.Deserialize(&stream);
    EXPECT_EQ(readRow, row);
    dMat4 readMatrix;
    readMatrix.Deserialize(&stream);
    EXPECT_EQ(readMatrix, matrix);
}

TEST(dMat4, ConstructorsAndComparison)
{
    dMat4 identity;
    EXPECT_EQ(identity, dMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    // Rows given as dVec3 get 0 in w, except the last, which gets 1, so the result is an affine
    // matrix.
    EXPECT_EQ(dMat4(dVec3(1, 2, 3), dVec3(4, 5, 6), dVec3(7, 8, 9), dVec3(10, 11, 12)),
              dMat4(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1));
    EXPECT_EQ(dMat4(dVec4(1), dVec4(2), dVec4(3), dVec4(4)),
              dMat4(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4));

    dMat4 text(std::string("1,2,3"));
    // Elements missing from the text become 0, unlike the vectors, which repeat the last number.
    // The result is not an identity with some values replaced. Numbers past the sixteenth are
    // ignored.
    EXPECT_EQ(text, dMat4(1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    dMat4 full(std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16.5,99"));
    EXPECT_EQ(full, dMat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5));

    dMat4 withNaN;
    withNaN[2].y = NaN;
    // One NaN element makes a matrix unequal to itself, so comparison goes by value and has no
    // shortcut for the same object.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
}

TEST(dMat4, ProductsAndPointsAreDouble)
{
    dVec3 p(1, 2, 3);
    EXPECT_EQ(dMat4() * p, p);

    dMat4 translate, scale;
    translate.MakeTranslation(1000000000.25, 0, 0);
    scale.MakeScale(dVec3(2, 3, 4));
    // The right operand acts first.
    EXPECT_EQ((translate * scale) * p, dVec3(1000000002.25, 6, 12));
    // Here the translation acts first and is scaled too: (1 + 1000000000.25) * 2 = 2000000002.5,
    // against 1 * 2 + 1000000000.25 in the other order.
    EXPECT_EQ((scale * translate) * p, dVec3(2000000002.5, 6, 12));
    EXPECT_EQ(translate.Multiply(scale), translate * scale);

    // Transposing moves the translation from row 3 into the w column.
    EXPECT_EQ(translate.Transpose()[0].w, 1000000000.25);
    EXPECT_EQ(scale.Determinant(), 24.0);
}

TEST(dMat4, InverseUndoesAnAffineTransform)
{
    dMat4 m;
    m.SetRotation(30, 45, 60);
    dMat4 scale;
    scale.MakeScale(dVec3(2, 3, 0.5));
    m = m * scale;
    // The translation is set last, because the product with scale replaces the whole matrix.
    m[3] = dVec4(1000000000.25, -5, 7, 1);
    // The translation is 1e9, so the product carries errors near 1e9 * 2^-52.
    ExpectNear(m * m.Inverse(), dMat4(), 1e-6);
    ExpectNear(m.Inverse() * (m * dVec3(1, 2, 3)), dVec3(1, 2, 3), 1e-6);

    dMat4 flat;
    flat.MakeScale(dVec3(1, 0, 1));
    // A scale of 0 in Y makes the determinant 0. The inverse then holds non-finite values instead
    // of falling back to the identity, so callers must rule out flat matrices themselves.
    dMat4 inverse = flat.Inverse();
    EXPECT_FALSE(std::isfinite(inverse.m[0].x));
}

TEST(dMat4, RotationsFollowTheMat4Conventions)
{
    dMat4 yaw;
    yaw.SetRotation(0, 90, 0);
    // The engine's degree factor is not the exact one: cos 90 comes out near 2e-9.
    ExpectNear(yaw * dVec3(1, 0, 0), dVec3(0, 0, 1), 1e-8);
    // SetRotation(0, 90, 0) reads back as -90: GetRotation uses the opposite sense for yaw, so the
    // two do not form a round trip.
    ExpectNear(yaw.GetRotation(), dVec3(0, -90, 0), 1e-4);

    dMat4 pitch, roll;
    pitch.MakeRotationX(90);
    roll.MakeRotationZ(90);
    ExpectNear(pitch * dVec3(0, 1, 0), dVec3(0, 0, 1), 1e-8);
    ExpectNear(roll * dVec3(1, 0, 0), dVec3(0, 1, 0), 1e-8);

    // Euler angles keep the translation and match the float matrix.
    dMat4 turned;
    turned.MakeTranslation(1, 2, 3);
    turned.SetRotation(dVec3(20, 40, 60));
    Mat4 reference;
    reference.SetRotation(20, 40, 60);
    // Row 3 is left out because the float matrix was given no translation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(turned.m[r][c], reference.m[r][c], 1e-6);
    EXPECT_EQ(turned[3], dVec4(1, 2, 3, 1));
    ExpectNear(turned.GetRotation(), dVec3(Vec3(Mat4(turned).GetRotation())), 1e-3);

    dMat4 quaternion;
    quaternion.MakeRotation(Quat(Vec3(0, 90, 0)));
    // A quaternion made from yaw 90 turns +X to -Z, the opposite of SetRotation(0, 90, 0) above.
    // GetRotation follows the quaternion's sense, as the next test shows.
    ExpectNear(quaternion * dVec3(1, 0, 0), dVec3(0, 0, -1), 1e-6);

    dMat4 half;
    half.MakeRotationZ(180);
    Quat q = half.GetQuaternion();
    // q and -q describe the same rotation, so a half turn could give z as 1 or -1. The expected
    // sign is fixed here.
    EXPECT_FLOAT_EQ(q.z, -1.0f);
    EXPECT_NEAR(q.w, 0.0f, 1e-7f);
}

TEST(dMat4, QuaternionAndScaleIgnoreEachOther)
{
    Quat rotation(Vec3(20, 40, 60));
    dMat4 plain, scaled;
    plain.MakeRotation(rotation);
    scaled.SetTransform(dVec3(1000000000.5, 0, 0), rotation, dVec3(2, 3, 4));
    dMat4 before = scaled;

    Quat fromPlain = plain.GetQuaternion();
    // The axes have lengths 2, 3 and 4 here, yet the quaternion must match that of the unscaled
    // matrix.
    Quat fromScaled = scaled.GetQuaternion();
    EXPECT_NEAR(fromScaled.x, fromPlain.x, 1e-6f);
    EXPECT_NEAR(fromScaled.y, fromPlain.y, 1e-6f);
    EXPECT_NEAR(fromScaled.z, fromPlain.z, 1e-6f);
    EXPECT_NEAR(fromScaled.w, fromPlain.w, 1e-6f);
    // Reading the quaternion must not leave the matrix normalized.
    EXPECT_EQ(scaled, before);

    ExpectNear(scaled.GetScale(), dVec3(2, 3, 4), 1e-6);
    ExpectNear(scaled.GetRotation(), dVec3(20, 40, 60), 1e-3);
    // The position is kept in double, but GetTranslation hands it back at float precision.
    EXPECT_EQ(scaled[3].x, 1000000000.5);
    EXPECT_EQ(scaled.GetTranslation(), dVec3(1e9, 0, 0));

    dMat4 composed, translate, scale;
    translate.MakeTranslation(dVec3(1000000000.5, 0, 0));
    scale.MakeScale(dVec3(2, 3, 4));
    // SetTransform equals this product: the right factor acts first, so a point is scaled, then
    // rotated, then moved.
    composed = translate * plain * scale;
    ExpectNear(scaled, composed, 1e-6);

    dMat4 normalized = scaled.Normalize();
    ExpectNear(normalized.GetScale(), dVec3(1, 1, 1), 1e-12);
    // Normalize brings the three axes to length 1 and leaves the translation row, fraction
    // included.
    EXPECT_EQ(normalized[3], scaled[3]);
}

TEST(dMat4, AlignToVector)
{
    dMat4 m;
    m.MakeTranslation(5, 6, 7);
    m.AlignToVector(dVec3(1, 2, 3), 1);
    dVec3 axis = dVec3(1, 2, 3).Normalize();
    // Axis 1 is row 1, which receives the unit vector along 1,2,3. The translation set beforehand
    // must survive.
    EXPECT_NEAR(m[1].x, axis.x, 1e-6);
    EXPECT_NEAR(m[1].y, axis.y, 1e-6);
    EXPECT_NEAR(m[1].z, axis.z, 1e-6);
    EXPECT_EQ(m[3], dVec4(5, 6, 7, 1));

    dMat4 still;
    still.AlignToVector(dVec3(0, 0, 0), 2);
    // A zero vector has no direction, so the matrix is left as it was. Axis number 3 below is
    // ignored as well, since rows 0 to 2 are the axes.
    EXPECT_EQ(still, dMat4());
    still.AlignToVector(dVec3(1, 0, 0), 3);
    EXPECT_EQ(still, dMat4());
}

TEST(dVec3, EulerAnglesOfAQuaternion)
{
    // A positive yaw of 90 belongs to a negative y in the quaternion, so the signs are the reverse
    // of the usual half-angle form.
    ExpectNear(dVec3(Quat(0, -0.70710678f, 0, 0.70710678f)), dVec3(0, 90, 0), 1e-4);
    ExpectNear(dVec3(Quat(Vec3(20, 40, 60))), dVec3(20, 40, 60), 1e-3);
    ExpectNear(dVec3(Quat(Vec3(60, 30, 20))), dVec3(60, 30, 20), 1e-3);
    dVec3 none(Quat(0, 0, 0, 1));
    EXPECT_EQ(none, dVec3(0, 0, 0));
}

TEST(dVec3, EulerAnglesAtThePolesStillDescribeTheRotation)
{
    // At a pitch of +-90 yaw and roll share an axis; the angles must still
    // rebuild the rotation they came from.
    const std::vector<Vec3> cases = {Vec3(90, 40, 30), Vec3(-90, 40, 30), Vec3(90, -120, 45), Vec3(89.5f, 40, 30)};
    for (Vec3 euler : cases)
    {
        SCOPED_TRACE(euler.ToString());
        Quat q(euler);
        dVec3 angles(q);
        // Near the poles rounding can push a sine slightly past 1, where an arcsine would give
        // NaN.
        EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z));
        dMat4 original, rebuilt;
        original.MakeRotation(q);
        rebuilt.MakeRotation(Quat(Vec3(angles)));
        // The rebuilt matrices are compared, not the angles with euler, because at a pole
        // different angles describe the same rotation.
        ExpectNear(rebuilt, original, 0.01);
        // Pitch near +-90 is sensitive to the last bit of the quaternion
        // products, which the float conversion forms in float.
        ExpectNear(angles, dVec3(Vec3(q)), 0.05);
    }
    // At the pole the shared turn goes entirely to yaw and roll becomes 0: yaw 40 and roll 30 come
    // back as 40 - 30 = 10.
    ExpectNear(dVec3(Quat(Vec3(90, 40, 30))), dVec3(90, 10, 0), 1e-3);
}
