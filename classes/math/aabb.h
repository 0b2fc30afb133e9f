#pragma once

#include <cmath>
#include <string>

#include "core/object.h"
#include "math/vec3.h"

namespace Orvane
{
    class Plane;
    class Stream;

    // Axis-aligned box. center, size and radius are caches of min and max that
    // the rest of the engine reads directly: whoever writes min or max calls
    // Update afterwards.
    class AABB : public Object
    {
    public:
        Vec3 min;
        Vec3 max;
        Vec3 center;
        Vec3 size;
        float radius = 0.0f;

        AABB();
        // Taken as given: corners in the wrong order make an inverted box.
        AABB(const Vec3& min, const Vec3& max);
        // Sorted per axis.
        AABB(float x0, float y0, float z0, float x1, float y1, float z1);
        AABB(const AABB& other);
        AABB& operator=(const AABB& other);
        virtual ~AABB();

        std::string GetClassName() override;
        std::string Debug() override;
        std::string ToString() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        // Inline so that code filling a new box can compute the caches while
        // the corners are still in registers.
        virtual void Update()
        {
            const float sx = max.x - min.x;
            const float sy = max.y - min.y;
            const float sz = max.z - min.z;
            size.x = sx;
            size.y = sy;
            size.z = sz;
            center.x = min.x + sx * 0.5f;
            center.y = min.y + sy * 0.5f;
            center.z = min.z + sz * 0.5f;
            radius = std::sqrt(sx * sx + sy * sy + sz * sz) / 2.0f;
        }
        virtual bool IntersectsPoint(const Vec3& p, float radius = 0.0f) const;
        virtual bool IntersectsAABB(const AABB& other, float margin = 0.0f) const;
        virtual void AddAABB(const AABB& other);
        virtual bool operator==(const AABB& other) const;
        virtual bool ContainsAABB(const AABB& other) const;
        // 1 wholly in front, -1 wholly behind, 0 straddling or lying in the plane.
        virtual int IntersectsPlane(const Plane& plane) const;
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, float margin = 0.0f) const;
        virtual float DistanceToPoint(const Vec3& p, float radius = 0.0f) const;

        bool operator!=(const AABB& other) const { return !(*this == other); }
    };
}
