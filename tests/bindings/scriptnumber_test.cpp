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
        };
        const Case cases[] = {
            {2.9, 2, 2, 2},
            {-2.9, -2, -2, 254},
            {255.5, 255, 255, 255},
            {256.0, 256, 256, 0},
            {2147483647.0, INT_MAX, 2147483647LL, 255},
            {2147483648.0, INT_MAX, 2147483648LL, 0},
            {-2147483649.0, INT_MIN, -2147483649LL, 255},
            {1e300, INT_MAX, LLONG_MAX, 255},
            {-1e300, INT_MIN, LLONG_MIN, 0},
            {Infinity, INT_MAX, LLONG_MAX, 255},
            {-Infinity, INT_MIN, LLONG_MIN, 0},
            {std::nan(""), 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.given);
            EXPECT_EQ(ScriptNumber<int>{} * c.given, c.asint);
            EXPECT_EQ(ScriptNumber<long long>{} * c.given, c.aslonglong);
            EXPECT_EQ(ScriptNumber<unsigned char>{} * c.given, c.asbyte);
        }
    }
}
