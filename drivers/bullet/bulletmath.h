#pragma once

// Between the engine's row-vector matrices (rows 0–2 the axes, row 3 the
// translation) and Bullet's transforms (basis columns the axes).
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "math/mat4.h"
#include "math/vec3.h"

namespace Orvane
{
    inline btVector3 ToBullet(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

    inline Vec3 FromBullet(const btVector3& v) { return Vec3(float(v.x()), float(v.y()), float(v.z())); }

    // The axes are taken as they are; callers pass matrices without scale.
    inline btTransform ToBullet(const Mat4& m)
    {
        const btMatrix3x3 basis(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
        return btTransform(basis, btVector3(m[3][0], m[3][1], m[3][2]));
    }

    inline Mat4 FromBullet(const btTransform& t)
    {
        const btMatrix3x3& b = t.getBasis();
        const btVector3& o = t.getOrigin();
        return Mat4(float(b[0][0]), float(b[1][0]), float(b[2][0]), 0.0f, float(b[0][1]), float(b[1][1]),
                    float(b[2][1]), 0.0f, float(b[0][2]), float(b[1][2]), float(b[2][2]), 0.0f, float(o.x()),
                    float(o.y()), float(o.z()), 1.0f);
    }

    // A matrix with unit-length axes that turns without mirroring: Bullet
    // takes no other. An axis scaled to nothing is made square to the other
    // two (a terrain flattened by a vertical scale of 0 kept a basis of no
    // height, and its contacts no number); of axes that mirror (a scale
    // below 0, a terrain turned upside down), the one pointing most against
    // its own direction is turned back: the shape carries the mirror.
    inline Mat4 Unscaled(const Mat4& m)
    {
        Mat4 result = m;
        int missing = -1, count = 0;
        for (int r = 0; r < 3; ++r)
        {
            const float length = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
            if (length > 0.0f)
                for (int c = 0; c < 3; ++c) result[r][c] = m[r][c] / length;
            else
            {
                missing = r;
                ++count;
            }
        }
        if (count > 1) return result;
        const auto axis = [&result](int r) { return btVector3(result[r][0], result[r][1], result[r][2]); };
        if (count == 1)
        {
            const btVector3 made = axis((missing + 1) % 3).cross(axis((missing + 2) % 3));
            for (int c = 0; c < 3; ++c) result[missing][c] = float(made[c]);
        }
        if (axis(0).cross(axis(1)).dot(axis(2)) >= 0) return result;
        int back = 0;
        for (int r = 1; r < 3; ++r)
            if (result[r][r] < result[back][back]) back = r;
        for (int c = 0; c < 3; ++c) result[back][c] = -result[back][c];
        return result;
    }
}
