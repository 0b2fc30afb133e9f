#pragma once

#include "math/aabb.h"
#include "math/plane.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace Orvane
{
    class Mat4;
    class dMat4;
    class dVec3;
    class Entity;

    // Conversions between coordinate spaces: a value given in the space src is
    // returned in the space dst. A space is the matrix that carries its local
    // coordinates to world (world itself is the identity); getting into dst
    // goes through dst's affine inverse. Nothing is changed, nothing reported:
    // a singular dst makes every result non-finite.
    class Transform
    {
    public:
        Transform() = delete;

        static Vec3 Point(const Vec3& point, const Mat4& src, const Mat4& dst);
        static Vec3 Point(float x, float y, float z, const Mat4& src, const Mat4& dst);
        // A null matrix stands for world.
        static Vec3 Point(const Vec3& point, const Mat4* src, const Mat4* dst);
        // Double precision all the way through.
        static dVec3 Point(const dVec3& point, const dMat4& src, const dMat4& dst);

        // A direction: translations are ignored, scale is not.
        static Vec3 Vector(const Vec3& vector, const Mat4& src, const Mat4& dst);
        static Vec3 Vector(float x, float y, float z, const Mat4& src, const Mat4& dst);

        // Carried like a direction (not by the inverse transpose, so a
        // non-uniform scale tilts it), then brought back to unit length.
        static Vec3 Normal(const Vec3& normal, const Mat4& src, const Mat4& dst);
        static Vec3 Normal(float x, float y, float z, const Mat4& src, const Mat4& dst);

        // The result always has a unit normal.
        static Orvane::Plane Plane(const Orvane::Plane& plane, const Mat4& src, const Mat4& dst);
        static Orvane::Plane Plane(float a, float b, float c, float d, const Mat4& src, const Mat4& dst);

        // Scale in either space is divided out.
        static Quat Rotation(const Quat& rotation, const Mat4& src, const Mat4& dst);
        // Euler angles (pitch, yaw, roll) in degrees, in and out.
        static Vec3 Rotation(const Vec3& euler, const Mat4& src, const Mat4& dst);
        static Vec3 Rotation(float pitch, float yaw, float roll, const Mat4& src, const Mat4& dst);

        // accurate: the bounds of the eight carried corners. Otherwise a cube
        // around the carried centre, large enough for any rotation of the box.
        static Orvane::AABB AABB(const Orvane::AABB& box, const Mat4& src, const Mat4& dst, bool accurate = false);

        // Entity spaces: an entity stands for the global matrix it holds now
        // (never recomputed here); a null entity is world. Write a null
        // source as static_cast<Entity*>(nullptr) where both could be null
        // matrix pointers too.
        static Vec3 Point(const Vec3& point, Entity* src, Entity* dst);
        static Vec3 Point(float x, float y, float z, Entity* src, Entity* dst);
        // Goes through single precision, as the entity's matrix does.
        static dVec3 Point(const dVec3& point, Entity* src, Entity* dst);
        static Vec3 Vector(const Vec3& vector, Entity* src, Entity* dst);
        static Vec3 Vector(float x, float y, float z, Entity* src, Entity* dst);
        static Vec3 Normal(const Vec3& normal, Entity* src, Entity* dst);
        static Vec3 Normal(float x, float y, float z, Entity* src, Entity* dst);
        static Orvane::Plane Plane(const Orvane::Plane& plane, Entity* src, Entity* dst);
        static Orvane::Plane Plane(float a, float b, float c, float d, Entity* src, Entity* dst);
        static Quat Rotation(const Quat& rotation, Entity* src, Entity* dst);
        static Vec3 Rotation(const Vec3& euler, Entity* src, Entity* dst);
        static Vec3 Rotation(float pitch, float yaw, float roll, Entity* src, Entity* dst);
        // Fast form: a null side skips its stage, so null to null returns the
        // box unchanged.
        static Orvane::AABB AABB(const Orvane::AABB& box, Entity* src, Entity* dst, bool accurate);
        // Always the accurate eight-corner form: entity bounds into world.
        static Orvane::AABB AABB(const Orvane::AABB& box, Entity* src, Entity* dst);

        // Largest length of a column of the 3x3 block: how far the map can
        // stretch a unit vector at most along one axis of its result.
        static float LargestColumn(const Mat4& m);
    };
}
