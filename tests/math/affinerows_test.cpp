#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math/mat4.h"
#include "math/quat.h"

using namespace Orvane;

// A skin palette entry is made in one step from the model's inverse, the
// bone's matrix and its bind inverse; it must equal the two affine products
// it replaces to the bit (zero signs included; a NaN stays a NaN), with the
// w column 0, 0, 0, 1.
TEST(Mat4, MultiplyAffineRowsEqualsTwoAffineProducts)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {0.0f, -0.0f, 1e38f, -3e38f, 1e-40f, inf};
    for (int i = 0; i < 120; ++i)
    {
        SCOPED_TRACE(i);
        Mat4 a, b, c;
        a.SetTransform(Vec3(i * 0.5f, -0.0f, 3.0f), Quat(Vec3(i * 7.0f, 0.0f, i * -3.0f)), Vec3(1.0f, -1.0f, 2.0f));
        b.SetTransform(Vec3(std::sin(i * 0.7f), i * 0.25f, -0.0f), Quat(Vec3(0.0f, i * 11.0f, i * 29.0f)),
                       Vec3(0.5f + i % 3, 1.0f, i % 2 == 0 ? -1.0f : 4.0f));
        c.MakeTranslation(0.0f, -float(i % 7), 0.0f);
        // Odd values in every place over the cases, the w columns included.
        const int r = i % 4, k = (i / 4) % 4;
        const float v = odd[(i / 16) % 6];
        (i % 3 == 0 ? a : i % 3 == 1 ? b : c).m[r][k] = v;
        Mat4 relative, expected;
        Mat4::MultiplyAffine(a, b, relative);
        Mat4::MultiplyAffine(relative, c, expected);
        float out[16];
        Mat4::MultiplyAffineRows(a, b, c, out);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
            {
                const float e = col == 3 ? (row == 3 ? 1.0f : 0.0f) : expected.m[row][col];
                const float got = out[row * 4 + col];
                if (std::isnan(e))
                {
                    EXPECT_TRUE(std::isnan(got)) << row << "," << col;
                    continue;
                }
                EXPECT_EQ(std::memcmp(&got, &e, sizeof(float)), 0) << row << "," << col << ": " << got << " vs " << e;
            }
    }
}
