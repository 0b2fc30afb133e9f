/*
 * Checks how doubles, the form in which Lua hands over numbers, are turned into C++ number types
 * by multiplying them with a ScriptNumber of the wanted type. The first test covers integer types
 * at and beyond their limits; the second covers float and double, and a float result stored in an
 * int.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "bindings/scriptnumber.h"

namespace
{
    using Orvane::ScriptNumber;

    constexpr double Infinity = std::numeric_limits<double>::infinity();

    TEST(ScriptNumber, SignedTypesHoldToTheirRangeUnsignedOnesWrap)
    {
        struct Case
        {
            double given;
            int asint;
            long long aslonglong;
            unsigned char asbyte;
            unsigned long long asid;
        };
        // Fractions are cut toward zero: -2.9 gives -2, which wraps to 256 - 2 = 254 as a byte. In
        // each row the byte is the low byte of the long long column, so values past LLONG_MAX give
        // 255 and those below LLONG_MIN give 0. 18446744073709549568 is the largest double below
        // 2^64 and is kept as an id; 2^64 itself gives 0.
        const Case cases[] = {
            {2.9, 2, 2, 2, 2},
            {-2.9, -2, -2, 254, ULLONG_MAX - 1},
            {255.5, 255, 255, 255, 255},
            {256.0, 256, 256, 0, 256},
            {2147483647.0, INT_MAX, 2147483647LL, 255, 2147483647ULL},
            {2147483648.0, INT_MAX, 2147483648LL, 0, 2147483648ULL},
            {-2147483649.0, INT_MIN, -2147483649LL, 255, 18446744071562067967ULL},
            {9223372036854775808.0, INT_MAX, LLONG_MAX, 255, 9223372036854775808ULL},
            {18446744073709549568.0, INT_MAX, LLONG_MAX, 255, 18446744073709549568ULL},
            {18446744073709551616.0, INT_MAX, LLONG_MAX, 255, 0},
            {1e300, INT_MAX, LLONG_MAX, 255, 0},
            {-1e300, INT_MIN, LLONG_MIN, 0, 0},
            {Infinity, INT_MAX, LLONG_MAX, 255, 0},
            {-Infinity, INT_MIN, LLONG_MIN, 0, 0},
            {std::nan(""), 0, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.given);
            EXPECT_EQ(ScriptNumber<int>{} * c.given, c.asint);
            EXPECT_EQ(ScriptNumber<long long>{} * c.given, c.aslonglong);
            EXPECT_EQ(ScriptNumber<unsigned char>{} * c.given, c.asbyte);
            EXPECT_EQ(ScriptNumber<unsigned long long>{} * c.given, c.asid);
        }
    }

    // A float a script assigns becomes its nearest float first; an int field
    // bound as float then takes that float through the whole-number rule.
    TEST(ScriptNumber, FloatsReachIntFieldsThroughTheWholeNumberRule)
    {
        struct Case
        {
            double given;
            double asfloat;
            int asint;
        };
        // 2147483647 has no exact float and rounds up to 2147483648, one past INT_MAX, so the int
        // must be held at the limit.
        const Case cases[] = {
            {2.9999999, 3.0, 3},
            {-7.5, -7.5, -7},
            {1e300, Infinity, INT_MAX},
            {-1e300, -Infinity, INT_MIN},
            {2147483647.0, 2147483648.0, INT_MAX},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.given);
            const float f = ScriptNumber<float>{} * c.given;
            const int i = ScriptNumber<float>{} * c.given;
            EXPECT_EQ(double(f), c.asfloat);
            EXPECT_EQ(i, c.asint);
        }
        // NaN stands apart from the table because it never equals itself, so an expected float
        // value could not be compared.
        const int fromnan = ScriptNumber<float>{} * std::nan("");
        EXPECT_EQ(fromnan, 0);
        const double same = ScriptNumber<double>{} * 1e300;
        EXPECT_EQ(same, 1e300);
    }
}
