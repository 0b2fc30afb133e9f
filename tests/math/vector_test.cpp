/*
 * Pins down the behaviour of the float, double and integer vector types: construction, ordering,
 * arithmetic, indexing, text and binary forms, and conversion between precisions and from
 * quaternions. Most tests run a table of cases, with SCOPED_TRACE naming the one that failed.
 * Components flattens a float vector into a plain list, so types of different size share the same
 * comparisons. The binary tests write vectors to an in-memory stream, compare the raw bytes of its
 * bank, then seek back to the start and read them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "math/dvec3.h"
#include "math/dvec4.h"
#include "math/ivec2.h"
#include "math/ivec3.h"
#include "math/ivec4.h"
#include "math/plane.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/quat.h"
#include "math/vec4.h"

using namespace Orvane;

namespace
{
    const float QuietNaN = std::numeric_limits<float>::quiet_NaN();

    // The lists compare with plain float equality, so results must match exactly. -0 equals 0 and
    // NaN equals nothing, which is why those values get signbit and isnan checks instead.
    std::vector<float> Components(const Vec2& v) { return {v.x, v.y}; }
    std::vector<float> Components(const Vec3& v) { return {v.x, v.y, v.z}; }
    std::vector<float> Components(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

    // The stream is given up through Release rather than delete, so unique_ptr needs its own
    // deleter.
    struct StreamCloser
    {
        void operator()(BankStream* stream) const { stream->Release(); }
    };
    using StreamPtr = std::unique_ptr<BankStream, StreamCloser>;

    // Writing moves the stream position to the end, so it is set back to 0 before the stream is
    // handed out; otherwise the first read would start past the data. An empty vector skips Write,
    // since its data() may be null.
    StreamPtr StreamOver(const std::vector<unsigned char>& bytes)
    {
        StreamPtr stream(BankStream::Create(nullptr, true));
        if (!bytes.empty()) stream->Write(bytes.data(), int(bytes.size()));
        stream->Seek(0);
        return stream;
    }

    // Copies the whole bank, wherever the stream position stands, so the result outlives the
    // stream.
    std::vector<unsigned char> Contents(BankStream* stream)
    {
        Bank* bank = stream->GetBank();
        return std::vector<unsigned char>(bank->GetBuffer(), bank->GetBuffer() + bank->GetSize());
    }

    // Builds the expected bytes by shifting the bit pattern, lowest byte first, which gives the
    // same order on any host. 1.0f is 0x3F800000 and becomes 00 00 80 3F.
    std::vector<unsigned char> FloatBytes(std::initializer_list<float> values)
    {
        std::vector<unsigned char> bytes;
        for (float f : values)
        {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int i = 0; i < 4; ++i) bytes.push_back((unsigned char)(bits >> (8 * i)));
        }
        return bytes;
    }
}

// A single value fills the whole vector, and a shorter list repeats its last value: Vec4(1,2) is
// (1, 2, 2, 2). The constructor without arguments gives zeros.
TEST(Vectors, ConstructorsRepeatTheLastComponentGiven)
{
    struct Case
    {
        const char* name;
        std::vector<float> got;
        std::vector<float> want;
    };
    std::vector<Case> cases = {
        {"Vec2()", Components(Vec2()), {0, 0}},
        {"Vec2(3)", Components(Vec2(3)), {3, 3}},
        {"Vec2(3,4)", Components(Vec2(3, 4)), {3, 4}},
        {"Vec3()", Components(Vec3()), {0, 0, 0}},
        {"Vec3(2)", Components(Vec3(2)), {2, 2, 2}},
        {"Vec3(1,2)", Components(Vec3(1, 2)), {1, 2, 2}},
        {"Vec3(1,2,3)", Components(Vec3(1, 2, 3)), {1, 2, 3}},
        {"Vec4()", Components(Vec4()), {0, 0, 0, 0}},
        {"Vec4(5)", Components(Vec4(5)), {5, 5, 5, 5}},
        {"Vec4(1,2)", Components(Vec4(1, 2)), {1, 2, 2, 2}},
        {"Vec4(1,2,3)", Components(Vec4(1, 2, 3)), {1, 2, 3, 3}},
        {"Vec4(1,2,3,4)", Components(Vec4(1, 2, 3, 4)), {1, 2, 3, 4}},
        {"Vec4(Vec3,w)", Components(Vec4(Vec3(1, 2, 3), 9)), {1, 2, 3, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Text is cut at commas and follows the same repeat rule, counted in pieces and not in valid
// numbers. In "1, 2, abc" the third piece is present and reads as 0, so Vec4 repeats that 0 and
// not the 2. Pieces beyond the size of the vector are ignored.
TEST(Vectors, TextConstructors)
{
    struct Case
    {
        std::string text;
        std::vector<float> vec2, vec3, vec4;
    };
    std::vector<Case> cases = {
        {"1", {1, 1}, {1, 1, 1}, {1, 1, 1, 1}},
        {"1,2", {1, 2}, {1, 2, 2}, {1, 2, 2, 2}},
        {"0.5", {0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"1, 2, abc", {1, 2}, {1, 2, 0}, {1, 2, 0, 0}},
        {"3", {3, 3}, {3, 3, 3}, {3, 3, 3, 3}},
        // An empty piece reads as 0 and is not skipped.
        {"1,,3", {1, 0}, {1, 0, 3}, {1, 0, 3, 3}},
        // atof stops at the first character that cannot continue a number.
        {"  -2.5e1xyz,7q", {-25, 7}, {-25, 7, 7}, {-25, 7, 7, 7}},
        {"1,2,3,4,5,6", {1, 2}, {1, 2, 3}, {1, 2, 3, 4}},
        {"", {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        {"abc", {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(Components(Vec2(c.text)), c.vec2);
        EXPECT_EQ(Components(Vec3(c.text)), c.vec3);
        EXPECT_EQ(Components(Vec4(c.text)), c.vec4);
    }
}

// The names overlap the same storage: in Vec4, width and b are z, while height and a are w. In
// iVec2, width and height are the first two components, so the same name means a different slot
// there.
TEST(Vectors, AliasesShareStorage)
{
    Vec4 rect(1, 2, 3, 4);
    rect.width = 30;
    rect.a = 40;
    EXPECT_EQ(Components(rect), (std::vector<float>{1, 2, 30, 40}));
    EXPECT_EQ(rect.b, 30);
    EXPECT_EQ(rect.height, 40);
    Vec3 colour(0.1f, 0.2f, 0.3f);
    colour.g = 0.9f;
    EXPECT_EQ(colour.y, 0.9f);
    iVec2 size(640, 480);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
}

// The first component that is smaller or larger decides. NaN is neither, so the next component is
// asked: (NaN, 1) against (0, 2) is settled by 1 < 2. If no component decides, both operators
// answer false, as for equal vectors.
TEST(Vectors, OrderingIsLexicographicAndNaNPassesTheDecisionOn)
{
    // Each pair is compared as Vec4 and, through xyz(), as Vec3.
    struct Case
    {
        Vec4 a, b;
        // The two sizes differ where w alone decides: (1, 2, 3, 4) is less than (1, 2, 3, 5) as
        // Vec4, but neither less nor greater as Vec3.
        bool less4, greater4, less3, greater3;
    };
    std::vector<Case> cases = {
        {Vec4(1, 5, 0, 0), Vec4(2, 0, 0, 0), true, false, true, false},
        {Vec4(1, 2, 3, 0), Vec4(1, 2, 3, 0), false, false, false, false},
        {Vec4(1, 2, 4, 0), Vec4(1, 2, 3, 0), false, true, false, true},
        {Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 5), true, false, false, false},
        {Vec4(QuietNaN, 1, 0, 0), Vec4(0, 2, 0, 0), true, false, true, false},
        {Vec4(1, QuietNaN, 5, 0), Vec4(1, 0, 3, 0), false, true, false, true},
        {Vec4(QuietNaN, QuietNaN, QuietNaN, 1), Vec4(1, 2, 3, 0), false, true, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(c.a < c.b, c.less4);
        EXPECT_EQ(c.a > c.b, c.greater4);
        EXPECT_EQ(c.a.xyz() < c.b.xyz(), c.less3);
        EXPECT_EQ(c.a.xyz() > c.b.xyz(), c.greater3);
    }
    EXPECT_TRUE(Vec2(1, 5) < Vec2(2, 0));
    EXPECT_FALSE(Vec2(1, 2) < Vec2(1, 2));
    EXPECT_FALSE(Vec2(1, 2) > Vec2(1, 2));
    EXPECT_TRUE(Vec2(1, 3) > Vec2(1, 2));
    EXPECT_TRUE(Vec2(QuietNaN, 1) < Vec2(5, 2));
}

// std::set treats two keys as the same when neither is less than the other, so the sizes test
// operator< and not operator==. Of the five Vec3 keys, three distinct ones remain, sorted by x
// first.
TEST(Vectors, OrderedContainersCollapseEqualKeys)
{
    // The surface code keys vertices by these orderings: equal vectors must meet.
    std::set<Vec3> set3 = {Vec3(1, 2, 3), Vec3(0, 9, 9), Vec3(1, 2, 3), Vec3(1, 2, 2), Vec3(0, 9, 9)};
    ASSERT_EQ(set3.size(), 3u);
    EXPECT_EQ(Components(*set3.begin()), (std::vector<float>{0, 9, 9}));
    EXPECT_EQ(Components(*set3.rbegin()), (std::vector<float>{1, 2, 3}));
    std::set<Vec2> set2 = {Vec2(1, 2), Vec2(1, 2), Vec2(0, 5)};
    EXPECT_EQ(set2.size(), 2u);
    std::set<Vec4> set4 = {Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 5)};
    EXPECT_EQ(set4.size(), 2u);
    std::set<iVec2> seti = {iVec2(1, 9), iVec2(2, 0), iVec2(1, 9), iVec2(1, 2)};
    EXPECT_EQ(seti.size(), 3u);
}

TEST(Vectors, Normalize)
{
    EXPECT_EQ(Components(Vec3().Normalize()), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Components(Vec2().Normalize()), (std::vector<float>{0, 0}));
    // The zero vector is treated differently by size: Vec2 and Vec3 return zeros, while Vec4
    // returns NaN in all four components. Code that normalises a Vec4 has to rule out zero length
    // beforehand.
    Vec4 zero4 = Vec4().Normalize();
    for (float f : Components(zero4)) EXPECT_TRUE(std::isnan(f));

    EXPECT_EQ(Components(Vec3(0, 3, 4).Normalize()), (std::vector<float>{0, 0.6f, 0.8f}));
    EXPECT_EQ(Components(Vec2(3, 4).Normalize()), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_FLOAT_EQ(Vec4(1, 1, 1, 1).Normalize().Length(), 1.0f);
    EXPECT_FLOAT_EQ(Vec4(1, 1, 1, 1).Normalize().w, 0.5f);
}

// A finite vector that is not zero normalises to unit length, however large
// or small its components: their squares overflow or vanish on the way.
TEST(Vectors, NormalizeAtTheEndsOfTheRange)
{
    // The scales run from the smallest subnormal float, 1.4e-45, to 5e37, where 4 * s is 2e38 and
    // still fits a float. At 3e19 the squares already pass the float maximum of about 3.4e38, and
    // at 1e-30 they underflow to 0, so a plain sum of squares would give no usable length.
    for (float s : {1.0f, 3e19f, 1e30f, 5e37f, 1e-20f, 1e-30f, 1e-40f, 1.4e-45f})
    {
        SCOPED_TRACE(s);
        // The sides 3, 4 and 5 make the expected result 0.6 and 0.8 at each scale.
        const float x = 3 * s, z = 4 * s;
        const std::vector<std::vector<float>> results = {
            Components(Vec2(x, z).Normalize()), Components(Vec3(x, 0, z).Normalize()),
            Components(Vec4(x, 0, z, 0).Normalize()),
            [&] { Quat q = Quat(x, 0, z, 0).Normalize(); return std::vector<float>{q.x, q.y, q.z, q.w}; }(),
            [&] { Plane p(x, 0, z, 5); p.Normalize(); return std::vector<float>{p.a, p.b, p.c, p.d}; }(),
        };
        for (const std::vector<float>& v : results)
        {
            EXPECT_NEAR(v[0], 0.6f, 1e-6f);
            // Vec2 holds the second value in slot 1; the other types have a zero there and hold it
            // in slot 2.
            EXPECT_NEAR(v.size() == 2 ? v[1] : v[2], 0.8f, 1e-6f);
        }
        // Entry 4 is the Plane: its d stays 5 at each scale while a, b and c are normalised.
        EXPECT_EQ(results[4][3], 5.0f);
    }
    // The same check for double, whose squares overflow beyond roughly 1e154 and vanish at the
    // small end; 1e-310 is subnormal. dVec3 is held to 1e-6 and dVec4 to 1e-12.
    for (double s : {1.0, 3e19, 1e39, 1e200, 1e300, 1e-20, 1e-30, 1e-50, 1e-200, 1e-310})
    {
        SCOPED_TRACE(s);
        const dVec3 v3 = dVec3(3 * s, 0, 4 * s).Normalize();
        const dVec4 v4 = dVec4(3 * s, 0, 4 * s, 0).Normalize();
        EXPECT_NEAR(v3.x, 0.6, 1e-6);
        EXPECT_NEAR(v3.z, 0.8, 1e-6);
        EXPECT_NEAR(v4.x, 0.6, 1e-12);
        EXPECT_NEAR(v4.z, 0.8, 1e-12);
    }
}

// The operators work component by component, including vector times vector and adding a plain
// number. Cross gives (27, 6, -13) for these inputs. Reflect computes v - n * 2 * d with d =
// v.Dot(n), so a unit normal mirrors (1, -1, 0) into (1, 1, 0).
TEST(Vectors, Vec3Arithmetic)
{
    Vec3 a(1, 2, 3), b(4, -5, 6);
    struct Case
    {
        const char* name;
        Vec3 got;
        std::vector<float> want;
    };
    std::vector<Case> cases = {
        {"a+b", a + b, {5, -3, 9}},
        {"a-b", a - b, {-3, 7, -3}},
        {"a*b", a * b, {4, -10, 18}},
        {"b/a", b / a, {4, -2.5f, 2}},
        {"a*2", a * 2.0f, {2, 4, 6}},
        {"a/2", a / 2.0f, {0.5f, 1, 1.5f}},
        {"a+1", a + 1.0f, {2, 3, 4}},
        {"a-1", a - 1.0f, {0, 1, 2}},
        {"-a", -a, {-1, -2, -3}},
        {"Inverse", a.Inverse(), {-1, -2, -3}},
        {"Cross", a.Cross(b), {2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4}},
        {"Reflect", Vec3(1, -1, 0).Reflect(Vec3(0, 1, 0)), {1, 1, 0}},
        // The normal is not normalised first: d = -2, n*2*d = (0, -8, 0).
        {"Reflect on a long normal", Vec3(1, -1, 0).Reflect(Vec3(0, 2, 0)), {1, 7, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Components(c.got), c.want);
    }
    EXPECT_EQ(a.Dot(b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ(Vec3(3, 4, 12).Length(), 13.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 1, 1).DistanceToPoint(Vec3(4, 5, 13)), 13.0f);

    Vec3 c = a;
    // The chain runs (5,-3,9), (4,-4,8), (8,-8,16), (2,-2,4), (6,-6,12) and ends at (4,-4,8). Each
    // step is exact in float, so exact equality holds.
    c += b;
    c -= Vec3(1, 1, 1);
    c *= Vec3(2, 2, 2);
    c /= Vec3(4, 4, 4);
    c *= 3.0f;
    c /= 1.5f;
    EXPECT_EQ(Components(c), (std::vector<float>{4, -4, 8}));
    EXPECT_EQ(Components(a), (std::vector<float>{1, 2, 3}));  // the copy is independent

    EXPECT_EQ(Components(Vec3(1, 2, 3).xy()), (std::vector<float>{1, 2}));
    EXPECT_EQ(Components(Vec3(1, 2, 3).xz()), (std::vector<float>{1, 3}));
    // The swizzle follows the order of its name, so zy gives z first.
    EXPECT_EQ(Components(Vec3(1, 2, 3).zy()), (std::vector<float>{3, 2}));

    EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1, 2, 3));
    EXPECT_TRUE(Vec3(1, 2, 3) != Vec3(1, 2, 4));
    // NaN differs from itself, so a vector holding one is unequal even to an identical vector, and
    // != has to be the exact opposite of ==.
    EXPECT_FALSE(Vec3(QuietNaN, 0, 0) == Vec3(QuietNaN, 0, 0));
    EXPECT_TRUE(Vec3(QuietNaN, 0, 0) != Vec3(QuietNaN, 0, 0));

    // Division by zero follows IEEE rules, silently.
    Vec3 inf = Vec3(1, -1, 0) / 0.0f;
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);
    EXPECT_TRUE(std::isinf(inf.y) && inf.y < 0);
    EXPECT_TRUE(std::isnan(inf.z));
}

TEST(Vectors, Vec2AndVec4Arithmetic)
{
    Vec4 v(2, 4, 6, 8);
    v /= 2.0f;
    EXPECT_EQ(Components(v), (std::vector<float>{1, 2, 3, 4}));
    // From (1, 2, 3, 4), tripling and adding 1 gives (4, 7, 10, 13).
    v *= 3.0f;
    v += Vec4(1, 1, 1, 1);
    EXPECT_EQ(Components(v), (std::vector<float>{4, 7, 10, 13}));
    EXPECT_EQ(Components(Vec4(1, 2, 3, 4) * 2.0f + Vec4(1)), (std::vector<float>{3, 5, 7, 9}));
    EXPECT_EQ(Vec4(1, 2, 3, 4).Dot(Vec4(5, 6, 7, 8)), 70.0f);
    EXPECT_FLOAT_EQ(Vec4(1, 1, 1, 1).Length(), 2.0f);
    EXPECT_FLOAT_EQ(Vec4(1, 1, 1, 1).DistanceToPoint(Vec4(2, 2, 2, 2)), 2.0f);
    EXPECT_TRUE(Vec4(1, 2, 3, 4) == Vec4(1, 2, 3, 4));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) != Vec4(1, 2, 3, 5));
    EXPECT_EQ(Components(Vec4(1, 2, 3, 4).xyz()), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Components(Vec4(1, 2, 3, 4).xy()), (std::vector<float>{1, 2}));

    Vec2 w(1, 2);
    w += Vec2(3, 4);
    // The sum (4, 6) times (2, 0.5) is (8, 3), and halving it gives (4, 1.5).
    w *= Vec2(2, 0.5f);
    w /= 2.0f;
    EXPECT_EQ(Components(w), (std::vector<float>{4, 1.5f}));
    EXPECT_EQ(Components(Vec2(1, 2) * 3.0f), (std::vector<float>{3, 6}));
    EXPECT_FLOAT_EQ(Vec2(1, 1).DistanceToPoint(Vec2(4, 5)), 5.0f);
}

// Any int is accepted as an index, but the fallback differs: Vec3 answers with x, while Vec4 and
// iVec4 answer with w. Index 3 therefore reads x from a Vec3 and w from a Vec4.
TEST(Vectors, IndexingNeverFailsForVec3Vec4AndiVec4)
{
    Vec3 v3(1, 2, 3);
    Vec4 v4(1, 2, 3, 4);
    iVec4 i4(1, 2, 3, 4);
    struct Case
    {
        int index;
        float vec3, vec4;
        int ivec4;
    };
    std::vector<Case> cases = {
        {0, 1, 1, 1}, {1, 2, 2, 2}, {2, 3, 3, 3}, {3, 1, 4, 4}, {7, 1, 4, 4}, {-1, 1, 4, 4}, {5, 1, 4, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("index " + std::to_string(c.index));
        EXPECT_EQ(v3[c.index], c.vec3);
        EXPECT_EQ(v4[c.index], c.vec4);
        EXPECT_EQ(i4[c.index], c.ivec4);
    }
    // The fallback returns a reference to the real component, so writing through a bad index
    // changes the vector: v3[9] sets x and v4[-3] sets w.
    v3[9] = 10;
    v4[-3] = 40;
    i4[2] = 30;
    EXPECT_EQ(Components(v3), (std::vector<float>{10, 2, 3}));
    EXPECT_EQ(Components(v4), (std::vector<float>{1, 2, 3, 40}));
    EXPECT_EQ(i4.z, 30);

    Vec2 v2(5, 6);
    iVec2 i2(7, 8);
    v2[1] = 9;
    i2[0] = 1;
    EXPECT_EQ(v2[0], 5);
    EXPECT_EQ(v2[1], 9);
    EXPECT_EQ(i2[0], 1);
    EXPECT_EQ(i2[1], 8);
}

// Unlike the larger types, the two-component vectors end the process on a bad index. EXPECT_DEATH
// runs each statement in a child process and matches its error output, so the test itself goes on.
// The const vector covers the read-only operator as well.
TEST(VectorsDeathTest, Vec2AndiVec2IndexOutOfRangeIsFatal)
{
    Vec2 v(1, 2);
    iVec2 i(1, 2);
    const Vec2 cv(1, 2);
    EXPECT_DEATH(v[2], "Index out of range\\.");
    EXPECT_DEATH(v[-1], "Index out of range\\.");
    EXPECT_DEATH((void)cv[2], "Index out of range\\.");
    EXPECT_DEATH(i[2], "Index out of range\\.");
    EXPECT_DEATH(i[-7], "Index out of range\\.");
}

// ToString prints six decimals per component, separated by a comma and a space. Debug prints up to
// six significant digits without trailing zeros, so 1234567 becomes 1.23457e+06 and loses its last
// digit.
TEST(Vectors, TextForms)
{
    Vec3 v3(1, 2, 3);
    EXPECT_EQ(v3.ToString(), "1.000000, 2.000000, 3.000000");
    EXPECT_EQ(v3.Debug(), "_{1,2,3}");
    EXPECT_EQ(Vec3(1, 2.5f, 0.1f).ToString(), "1.000000, 2.500000, 0.100000");
    EXPECT_EQ(Vec3(1, 2.5f, 0.1f).Debug(), "_{1,2.5,0.1}");
    EXPECT_EQ(Vec2(-1, 0.25f).ToString(), "-1.000000, 0.250000");
    EXPECT_EQ(Vec2(-1, 0.25f).Debug(), "_{-1,0.25}");
    EXPECT_EQ(Vec4(1, 2, 3, 0.5f).ToString(), "1.000000, 2.000000, 3.000000, 0.500000");
    EXPECT_EQ(Vec4(1, 2, 3, 0.5f).Debug(), "_{1,2,3,0.5}");
    EXPECT_EQ(Vec3(1234567, 0, 0).Debug(), "_{1.23457e+06,0,0}");

    // The widest float still prints in full.
    Vec3 big(-std::numeric_limits<float>::max());
    std::string text = big.ToString();
    // The largest float has 39 digits before the point. With the sign, the point and six decimals
    // that makes 47 characters, and three of them with two separators of two characters make 145.
    // Text cut short by a fixed buffer would fail here.
    EXPECT_EQ(text.size(), 3 * 47 + 2 * 2) << text;
    EXPECT_EQ(text.substr(0, 6), "-34028");

    EXPECT_EQ(iVec2(3, -4).Debug(), "_{3,-4}");
    EXPECT_EQ(iVec3(1, 2, 3).Debug(), "_{1,2,3}");
    EXPECT_EQ(iVec4(1, -2, 3, 2147483647).Debug(), "_{1,-2,3,2147483647}");

    // Through the Object interface only Vec3 has a component text; Vec2 and
    // Vec4 answer with their address like any object.
    Vec2 v2(1, 2);
    Vec4 v4(1, 2, 3, 4);
    Object* o3 = &v3;
    Object* o2 = &v2;
    Object* o4 = &v4;
    EXPECT_EQ(o3->ToString(), "1.000000, 2.000000, 3.000000");
    EXPECT_EQ(o2->ToString(), Object::GetAddress(&v2));
    EXPECT_EQ(o4->ToString(), Object::GetAddress(&v4));
    // Debug, unlike ToString, reaches the vector's own version through an Object pointer for all
    // three sizes.
    EXPECT_EQ(o2->Debug(), "_{1,2}");
    EXPECT_EQ(o4->Debug(), "_{1,2,3,4}");

    EXPECT_EQ(o2->GetClassName(), "Vec2");
    EXPECT_EQ(o3->GetClassName(), "Vec3");
    EXPECT_EQ(o4->GetClassName(), "Vec4");
    EXPECT_EQ(iVec2().GetClassName(), "iVec2");
}

// The format is bare: nine floats take 36 bytes, with no type tag, size or padding between
// vectors. A reader must therefore know the types and their order in advance.
TEST(Vectors, SerializeWritesBareLittleEndianFloats)
{
    StreamPtr stream = StreamOver({});
    Vec2(1, -2).Serialize(stream.get());
    Vec3(0.5f, 3, -0.0f).Serialize(stream.get());
    Vec4(1e30f, QuietNaN, -7, 8).Serialize(stream.get());
    // Comparing bytes lets the NaN and the sign of -0 be checked exactly, which float equality
    // can't do.
    std::vector<unsigned char> want = FloatBytes({1, -2, 0.5f, 3, -0.0f, 1e30f, QuietNaN, -7, 8});
    ASSERT_EQ(Contents(stream.get()), want);

    stream->Seek(0);
    Vec2 a;
    Vec3 b;
    Vec4 c;
    a.Deserialize(stream.get());
    b.Deserialize(stream.get());
    c.Deserialize(stream.get());
    EXPECT_EQ(Components(a), (std::vector<float>{1, -2}));
    EXPECT_EQ(Components(b), (std::vector<float>{0.5f, 3, 0}));
    // The comparison before this one accepts 0 as well as -0, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(b.z));
    EXPECT_EQ(c.x, 1e30f);
    EXPECT_TRUE(std::isnan(c.y));
    EXPECT_EQ(c.z, -7);
    EXPECT_EQ(c.w, 8);
    // Reading the same three types back uses up exactly what was written.
    EXPECT_TRUE(stream->IsEOF());
}

TEST(Vectors, DeserializeFromATruncatedStreamStaysInBounds)
{
    // Six bytes: one whole float and half of the next.
    std::vector<unsigned char> bytes = FloatBytes({4, 5});
    bytes.resize(6);
    StreamPtr stream = StreamOver(bytes);
    // Starting from 9 shows that components the stream can't supply are set to 0 and don't keep
    // their old value. The caller gets no error from the vector itself.
    Vec3 v(9, 9, 9);
    v.Deserialize(stream.get());
    EXPECT_EQ(v.x, 4);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);

    StreamPtr empty = StreamOver({});
    Vec4 w(1);
    w.Deserialize(empty.get());
    EXPECT_EQ(Components(w), (std::vector<float>{0, 0, 0, 0}));
}

TEST(Vectors, CopiesAreIndependentValues)
{
    Vec3 a(1, 2, 3);
    Vec3 b = a;
    b.x = 7;
    EXPECT_EQ(a.x, 1);
    Vec4 c(1, 2, 3, 4);
    Vec4 d;
    d = c;
    d.w = 0;
    EXPECT_EQ(c.w, 4);
    // A copy is an object of its own, with a reference count of 1.
    EXPECT_EQ(b.GetRefCount(), 1);
}

// The order is the same as for the float vectors, with signed values: (-5, 0) comes before (-4,
// -100) because x decides first. Exactly one of less, greater and equal is true in each case.
TEST(IntegerVectors, OrderingAndEquality)
{
    struct Case
    {
        iVec2 a, b;
        bool less, greater, equal;
    };
    std::vector<Case> cases = {
        {iVec2(1, 9), iVec2(2, 0), true, false, false},
        {iVec2(2, 0), iVec2(1, 9), false, true, false},
        {iVec2(1, 2), iVec2(1, 3), true, false, false},
        {iVec2(1, 2), iVec2(1, 2), false, false, true},
        {iVec2(-5, 0), iVec2(-4, -100), true, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    EXPECT_EQ(iVec2().x, 0);
    EXPECT_EQ(iVec3().z, 0);
    EXPECT_EQ(iVec4().w, 0);
}

// Converts angles to a quaternion and back. Ordinary angles return unchanged, while at a pitch of
// 90 yaw and roll turn about the same axis and can't be told apart: yaw 40 and roll 30 come back
// as yaw 10 and roll 0.
TEST(Vectors, EulerAnglesFromAQuaternion)
{
    struct Case
    {
        Vec3 euler;
        Vec3 want;
    };
    std::vector<Case> cases = {
        {Vec3(20, 40, 60), Vec3(20, 40, 60)},
        {Vec3(60, 30, 20), Vec3(60, 30, 20)},
        {Vec3(-45, -120, 170), Vec3(-45, -120, 170)},
        // Past the pole threshold the yaw takes up the roll.
        {Vec3(90, 40, 30), Vec3(90, 10, 0)},
        {Vec3(0, 0, 0), Vec3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("euler " + Vec3(c.euler).ToString());
        Vec3 got(Quat(c.euler));
        // The round trip goes through trigonometry in float, so a thousandth of a degree is
        // allowed.
        EXPECT_NEAR(got.x, c.want.x, 1e-3);
        EXPECT_NEAR(got.y, c.want.y, 1e-3);
        EXPECT_NEAR(got.z, c.want.z, 1e-3);
    }
}

TEST(Vectors, DoublePrecisionMixing)
{
    // Near 1e9 neighbouring floats lie 64 apart, so 1e9 + 0.5 loses its half when narrowed. One
    // third has no exact binary form, so its float and double values differ too.
    dVec3 big(1e9 + 0.5, -2.25, 1.0 / 3.0);
    Vec3 narrowed(big);
    EXPECT_EQ(narrowed.x, float(1e9 + 0.5));
    EXPECT_EQ(narrowed.z, float(1.0 / 3.0));

    // The sum is formed in double: the half survives although a float could not hold it.
    dVec3 sum = Vec3(0.5f, 1, 2) + dVec3(1e9, 0.25, 1.0 / 3.0);
    EXPECT_EQ(sum.x, 1e9 + 0.5);
    EXPECT_EQ(sum.y, 1.25);
    // The float operand is widened before adding, so the third keeps its double precision and the
    // result equals the double sum exactly.
    EXPECT_EQ(sum.z, 2.0 + 1.0 / 3.0);

    Vec4 v4(dVec4(1.0 / 3.0, 2, 3, 1e9 + 0.5));
    EXPECT_EQ(v4.x, float(1.0 / 3.0));
    EXPECT_EQ(v4.w, float(1e9 + 0.5));
}
