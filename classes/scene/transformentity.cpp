// The entity forms of Transform: an entity's space is its global matrix, a
// null entity is world. They live with the scene so that the math room does
// not reach up to entities.
#include <cmath>

#include "math/dvec3.h"
#include "math/mat4.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        // Every overload below turns its entities into matrices here, so null needs no test in
        // them. It returns a reference, so no matrix is copied per call.
        const Mat4& SpaceOf(Entity* entity)
        {
            // Static, because the reference handed out for a null entity must outlive this call.
            static const Mat4 world;
            return entity == nullptr ? world : entity->mat;
        }
    }

    Vec3 Transform::Point(const Vec3& point, Entity* src, Entity* dst)
    {
        return Point(point, SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Point(float x, float y, float z, Entity* src, Entity* dst)
    {
        return Point(Vec3(x, y, z), SpaceOf(src), SpaceOf(dst));
    }

    dVec3 Transform::Point(const dVec3& point, Entity* src, Entity* dst)
    {
        // The matrix form works in floats, so the point is narrowed first and the result only
        // widened back: an x of 16777217 goes in as 16777216.
        const Vec3 p(float(point.x), float(point.y), float(point.z));
        return dVec3(Point(p, SpaceOf(src), SpaceOf(dst)));
    }

    Vec3 Transform::Vector(const Vec3& vector, Entity* src, Entity* dst)
    {
        return Vector(vector, SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Vector(float x, float y, float z, Entity* src, Entity* dst)
    {
        return Vector(Vec3(x, y, z), SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Normal(const Vec3& normal, Entity* src, Entity* dst)
    {
        return Normal(normal, SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Normal(float x, float y, float z, Entity* src, Entity* dst)
    {
        return Normal(Vec3(x, y, z), SpaceOf(src), SpaceOf(dst));
    }

    // Inside Transform the bare name Plane finds the method, so the type has to be written
    // Orvane::Plane; the same holds for AABB below.
    Orvane::Plane Transform::Plane(const Orvane::Plane& plane, Entity* src, Entity* dst)
    {
        return Plane(plane, SpaceOf(src), SpaceOf(dst));
    }

    Orvane::Plane Transform::Plane(float a, float b, float c, float d, Entity* src, Entity* dst)
    {
        return Plane(Orvane::Plane(a, b, c, d), SpaceOf(src), SpaceOf(dst));
    }

    Quat Transform::Rotation(const Quat& rotation, Entity* src, Entity* dst)
    {
        return Rotation(rotation, SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Rotation(const Vec3& euler, Entity* src, Entity* dst)
    {
        return Rotation(euler, SpaceOf(src), SpaceOf(dst));
    }

    Vec3 Transform::Rotation(float pitch, float yaw, float roll, Entity* src, Entity* dst)
    {
        return Rotation(Vec3(pitch, yaw, roll), SpaceOf(src), SpaceOf(dst));
    }

    // The quick form goes by way of world space, one step for each entity that is not null; the
    // accurate form hands both matrices over at once.
    Orvane::AABB Transform::AABB(const Orvane::AABB& box, Entity* src, Entity* dst, bool accurate)
    {
        if (accurate) return AABB(box, SpaceOf(src), SpaceOf(dst), true);
        Orvane::AABB result = box;
        if (src != nullptr) result = AABB(box, src->mat, SpaceOf(nullptr), false);
        if (dst != nullptr)
        {
            // Around the centre carried into dst, a cube whose half-extent the
            // inverse of dst can stretch the world box's half-diagonal to.
            const Mat4 inverse = dst->mat.Inverse();
            const Vec3 center = inverse * result.center;
            // A box of size (2, 4, 4) has the half-diagonal |(1, 2, 2)| = 3; with a largest column
            // of 2 the cube reaches 6 from its centre on each axis, whatever the box's proportions
            // were.
            const float half = (result.size * 0.5f).Length() * LargestColumn(inverse);
            result = Orvane::AABB(center - half, center + half);
        }
        // Reached on every quick path, also when both entities are null and the result is still a
        // plain copy of the box.
        result.Update();
        return result;
    }

    // Without the flag the accurate form is used; the looser cube has to be asked for.
    Orvane::AABB Transform::AABB(const Orvane::AABB& box, Entity* src, Entity* dst)
    {
        return AABB(box, SpaceOf(src), SpaceOf(dst), true);
    }
}
