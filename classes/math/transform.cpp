#include "math/transform.h"

#include <cmath>

#include "math/dmat4.h"
#include "math/dvec3.h"
#include "math/mat4.h"
#include "math/math.h"

namespace Orvane
{
    namespace
    {
        // Mat4 == identity, without building the identity.
        bool IsIdentity(const Mat4& m)
        {
            for (int r = 0; r < 4; ++r)
            {
                const Vec4& row = m.m[r];
                if (row.x != (r == 0 ? 1.0f : 0.0f) || row.y != (r == 1 ? 1.0f : 0.0f)) return false;
                if (row.z != (r == 2 ? 1.0f : 0.0f) || row.w != (r == 3 ? 1.0f : 0.0f)) return false;
            }
            return true;
        }

        // Rows 0-2 (x, y, z) applied to a direction.
        Vec3 Turn(const Vec3& v, const Mat4& m)
        {
            return Vec3(v.x * m.m[0].x + v.y * m.m[1].x + v.z * m.m[2].x,
                        v.x * m.m[0].y + v.y * m.m[1].y + v.z * m.m[2].y,
                        v.x * m.m[0].z + v.y * m.m[1].z + v.z * m.m[2].z);
        }

        Mat4 WithoutTranslation(Mat4 m)
        {
            m.m[3] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
            return m;
        }

        // Rotation q applied first, then the 3x3 block of space.
        Mat4 Turned(const Mat4& space, const Quat& q)
        {
            Mat4 rotation;
            rotation.MakeRotation(q);
            return WithoutTranslation(space) * rotation;
        }

        // p = p.x*m0 + p.y*m1 + p.z*m2 + m3, as Mat4's point transform.
        void CarryPoint(float* p, const Mat4& m)
        {
            const float x = p[0], y = p[1], z = p[2];
            p[0] = x * m.m[0].x + y * m.m[1].x + z * m.m[2].x + m.m[3].x;
            p[1] = x * m.m[0].y + y * m.m[1].y + z * m.m[2].y + m.m[3].y;
            p[2] = x * m.m[0].z + y * m.m[1].z + z * m.m[2].z + m.m[3].z;
        }

        Orvane::AABB Cube(const Vec3& center, float half)
        {
            return Orvane::AABB(center - half, center + half);
        }

        // The bounds of the eight corners carried by src and then toDst (none:
        // world). Component by component: this runs for every entity's bounds,
        // and temporaries would dominate it.
        Orvane::AABB AccurateBox(const Orvane::AABB& box, const Mat4& src, const Mat4* toDst)
        {
            float lo[3] = {0.0f, 0.0f, 0.0f};
            float hi[3] = {0.0f, 0.0f, 0.0f};
            for (int corner = 0; corner < 8; ++corner)
            {
                float p[3] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                              (corner & 4) ? box.max.z : box.min.z};
                CarryPoint(p, src);
                if (toDst) CarryPoint(p, *toDst);
                for (int axis = 0; axis < 3; ++axis)
                {
                    // Math::Min and Math::Max: ties keep the first.
                    if (corner == 0 || p[axis] < lo[axis]) lo[axis] = p[axis];
                    if (corner == 0 || hi[axis] < p[axis]) hi[axis] = p[axis];
                }
            }
            Orvane::AABB result;
            result.min.x = lo[0], result.min.y = lo[1], result.min.z = lo[2];
            result.max.x = hi[0], result.max.y = hi[1], result.max.z = hi[2];
            result.Update();
            return result;
        }

        // In world: the sphere about the carried centre through the scaled
        // box's corners, boxed. Into dst: the inverse stretches that sphere by
        // at most its largest column length along any axis of dst.
        Orvane::AABB FastBox(const Orvane::AABB& box, const Mat4& src, const Mat4* toDst)
        {
            const Vec3 center = src * box.center;
            const float half = (src.GetScale() * box.size * 0.5f).Length();
            if (!toDst) return Cube(center, half);
            return Cube(*toDst * center, half * Transform::LargestColumn(*toDst));
        }
    }

    float Transform::LargestColumn(const Mat4& m)
    {
        float largest = 0.0f;
        for (int column = 0; column < 3; ++column)
        {
            const Vec3 c(m.m[0][column], m.m[1][column], m.m[2][column]);
            largest = Math::Max(largest, c.Length());
        }
        return largest;
    }

    Vec3 Transform::Point(const Vec3& point, const Mat4& src, const Mat4& dst)
    {
        const Vec3 world = src * point;
        return dst.Inverse() * world;
    }

    Vec3 Transform::Point(float x, float y, float z, const Mat4& src, const Mat4& dst)
    {
        return Point(Vec3(x, y, z), src, dst);
    }

    Vec3 Transform::Point(const Vec3& point, const Mat4* src, const Mat4* dst)
    {
        const Mat4 world;
        return Point(point, src ? *src : world, dst ? *dst : world);
    }

    dVec3 Transform::Point(const dVec3& point, const dMat4& src, const dMat4& dst)
    {
        const dVec3 world = src * point;
        return dst.Inverse() * world;
    }

    Vec3 Transform::Vector(const Vec3& vector, const Mat4& src, const Mat4& dst)
    {
        // The identity tests only save work.
        Vec3 result = vector;
        if (!IsIdentity(src)) result = Turn(result, src);
        if (!IsIdentity(dst)) result = Turn(result, dst.Inverse());
        return result;
    }

    Vec3 Transform::Vector(float x, float y, float z, const Mat4& src, const Mat4& dst)
    {
        return Vector(Vec3(x, y, z), src, dst);
    }

    Vec3 Transform::Normal(const Vec3& normal, const Mat4& src, const Mat4& dst)
    {
        const Vec3 v = Vector(normal, src, dst);
        return v / v.Length();
    }

    Vec3 Transform::Normal(float x, float y, float z, const Mat4& src, const Mat4& dst)
    {
        return Normal(Vec3(x, y, z), src, dst);
    }

    Orvane::Plane Transform::Plane(const Orvane::Plane& plane, const Mat4& src, const Mat4& dst)
    {
        // The foot of the perpendicular from the origin. (-a d, -b d, -c d)
        // lies on the plane only when the normal is unit, and the
        // constructors keep normals as given: the plane (0, 2, 0, -4) is
        // y = 2, whose foot is (0, 2, 0), not (0, 8, 0). A zero normal stays
        // non-finite, as its Normal does.
        const Vec3 unit = plane.GetNormal().Normalize();
        const Vec3 foot = unit * (-plane.d / plane.GetNormal().Dot(unit));
        const Vec3 point = Point(foot, src, dst);
        const Vec3 normal = Normal(unit, src, dst);
        return Orvane::Plane(point, normal);
    }

    Orvane::Plane Transform::Plane(float a, float b, float c, float d, const Mat4& src, const Mat4& dst)
    {
        return Plane(Orvane::Plane(a, b, c, d), src, dst);
    }

    Quat Transform::Rotation(const Quat& rotation, const Mat4& src, const Mat4& dst)
    {
        const Quat inWorld = Turned(src, rotation).GetQuaternion();
        return Turned(dst.Inverse(), inWorld).GetQuaternion();
    }

    Vec3 Transform::Rotation(const Vec3& euler, const Mat4& src, const Mat4& dst)
    {
        // Each stage goes through Euler angles and back, as the entity forms do.
        const Quat inWorld(Turned(src, Quat(euler)).GetRotation());
        const Quat result(Turned(dst.Inverse(), inWorld).GetRotation());
        return Vec3(result);
    }

    Vec3 Transform::Rotation(float pitch, float yaw, float roll, const Mat4& src, const Mat4& dst)
    {
        return Rotation(Vec3(pitch, yaw, roll), src, dst);
    }

    Orvane::AABB Transform::AABB(const Orvane::AABB& box, const Mat4& src, const Mat4& dst, bool accurate)
    {
        // Carrying into world needs no inverse; skipping it only saves work.
        if (IsIdentity(dst)) return accurate ? AccurateBox(box, src, nullptr) : FastBox(box, src, nullptr);
        const Mat4 toDst = dst.Inverse();
        return accurate ? AccurateBox(box, src, &toDst) : FastBox(box, src, &toDst);
    }
}
