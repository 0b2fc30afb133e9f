/*
 * Builds axis-aligned boxes and answers point, box, plane and line queries on them. The corners
 * min and max are the real data; center, size and radius are derived, so code here that changes
 * the corners ends in Update, while copying takes the derived values over as they stand. The
 * queries read only the corners and leave the box unchanged. Point and box tests count touching as
 * a hit, and their radius or margin widens the box on each side.
 */
#include "math/aabb.h"

#include <cmath>
#include <cstdint>

#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/system.h"
#include "math/math.h"
#include "math/plane.h"

namespace Orvane
{
    namespace
    {
        // Slab of one axis for the line p0 + s·(p0 − p1); an axis along which the
        // line does not move gives infinite (or, on a face, undefined) bounds,
        // which never reject: the quick tests have already dealt with it.
        void Slab(float lo, float hi, float p0, float p1, float& first, float& second)
        {
            // s is 0 at p0 and -1 at p1, so a line running towards smaller values has a positive
            // inv and meets lo at the lower s. With lo 0, hi 2, p0 3 and p1 1, inv is 0.5 and the
            // bounds are -1.5 and -0.5.
            const float inv = static_cast<float>(1.0 / static_cast<double>(p0 - p1));
            const float t0 = (lo - p0) * inv;
            const float t1 = (hi - p0) * inv;
            if (inv >= 0.0f)
            {
                first = t0;
                second = t1;
                return;
            }
            // Running towards larger values, the line meets hi at the lower s, so the bounds swap
            // to keep first the smaller.
            first = t1;
            second = t0;
        }
    }

    AABB::AABB() = default;

    AABB::AABB(const Vec3& min, const Vec3& max) : min(min), max(max)
    {
        Update();
    }

    AABB::AABB(float x0, float y0, float z0, float x1, float y1, float z1)
        : min(Math::Min(x0, x1), Math::Min(y0, y1), Math::Min(z0, z1)),
          max(Math::Max(x0, x1), Math::Max(y0, y1), Math::Max(z0, z1))
    {
        Update();
    }

    AABB::AABB(const AABB& other)
        : Object(other), min(other.min), max(other.max), center(other.center), size(other.size), radius(other.radius)
    {
    }

    AABB& AABB::operator=(const AABB& other)
    {
        Object::operator=(other);
        min = other.min;
        max = other.max;
        center = other.center;
        size = other.size;
        radius = other.radius;
        return *this;
    }

    AABB::~AABB() = default;

    std::string AABB::GetClassName()
    {
        return "AABB";
    }

    std::string AABB::Debug()
    {
        return "{min=" + min.Debug() + ",max=" + max.Debug() + ",center=" + center.Debug() + ",size=" + size.Debug() +
               ",radius=" + NumberToString(static_cast<double>(radius)) + "}";
    }

    std::string AABB::ToString()
    {
        // Sized to the values: six "%f" fields of huge floats overflow any small buffer.
        return min.ToString() + "; " + max.ToString();
    }

    void AABB::Serialize(Stream* stream)
    {
        if (stream == nullptr) return;
        // Only the corners are written; Deserialize reads them in this order and recomputes the
        // rest.
        min.Serialize(stream);
        max.Serialize(stream);
    }

    void AABB::Deserialize(Stream* stream)
    {
        if (stream == nullptr) return;
        // Two corners of three floats each; a cut-off record must not leave a
        // half-read box behind.
        if (int64_t(stream->GetSize()) - stream->GetPos() < 24)
        {
            System::Print("Error: Stream ended before the end of the box.");
            stream->recordrefused = true;
            return;
        }
        min.Deserialize(stream);
        max.Deserialize(stream);
        Update();
    }

    bool AABB::IntersectsPoint(const Vec3& p, float radius) const
    {
        // The widened box keeps square corners: with max at (1, 1, 1) and radius 1, the point (2,
        // 2, 2) is still accepted.
        return p.x >= min.x - radius && p.x <= max.x + radius && p.y >= min.y - radius && p.y <= max.y + radius &&
               p.z >= min.z - radius && p.z <= max.z + radius;
    }

    bool AABB::IntersectsAABB(const AABB& other, float margin) const
    {
        if (other.min.x > max.x + margin || other.min.y > max.y + margin || other.min.z > max.z + margin) return false;
        if (other.max.x < min.x - margin || other.max.y < min.y - margin || other.max.z < min.z - margin) return false;
        return true;
    }

    void AABB::AddAABB(const AABB& other)
    {
        min = Math::Min(min, other.min);
        max = Math::Max(max, other.max);
        Update();
    }

    bool AABB::operator==(const AABB& other) const
    {
        return min.x == other.min.x && min.y == other.min.y && min.z == other.min.z && max.x == other.max.x &&
               max.y == other.max.y && max.z == other.max.z;
    }

    bool AABB::ContainsAABB(const AABB& other) const
    {
        return min.x <= other.min.x && min.y <= other.min.y && min.z <= other.min.z && other.max.x <= max.x &&
               other.max.y <= max.y && other.max.z <= max.z;
    }

    int AABB::IntersectsPlane(const Plane& plane) const
    {
        bool front = false;
        bool back = false;
        for (int corner = 0; corner < 8; ++corner)
        {
            // Bits 0, 1 and 2 of corner pick max on x, y and z: corner 5 is max.x, min.y, max.z. A
            // corner exactly on the plane sets neither flag, so a box touching the plane from the
            // front still gives 1.
            const float x = (corner & 1) ? max.x : min.x;
            const float y = (corner & 2) ? max.y : min.y;
            const float z = (corner & 4) ? max.z : min.z;
            const float distance = plane.DistanceToPoint(x, y, z);
            if (distance > 0.0f) front = true;
            if (distance < 0.0f) back = true;
            if (front && back) return 0;
        }
        if (front) return 1;
        if (back) return -1;
        return 0;
    }

    bool AABB::IntersectsLine(const Vec3& p0, const Vec3& p1, float margin) const
    {
        const Vec3 lo(min.x - margin, min.y - margin, min.z - margin);
        const Vec3 hi(max.x + margin, max.y + margin, max.z + margin);
        // These tests also confine the result to the segment: one lying wholly past the point
        // where its line leaves the box has both ends beyond the exit face and is rejected here.
        if (p0.x > hi.x && p1.x > hi.x) return false;
        if (p0.y > hi.y && p1.y > hi.y) return false;
        if (p0.z > hi.z && p1.z > hi.z) return false;
        if (p0.x < lo.x && p1.x < lo.x) return false;
        if (p0.y < lo.y && p1.y < lo.y) return false;
        if (p0.z < lo.z && p1.z < lo.z) return false;

        float ax, bx, ay, by, az, bz;
        Slab(lo.x, hi.x, p0.x, p1.x, ax, bx);
        Slab(lo.y, hi.y, p0.y, p1.y, ay, by);
        // Each axis gives the range of s between its two faces, and a hit needs all three ranges
        // to overlap. x and y are narrowed to s0 to s1 before z is compared.
        if (ax > by || ay > bx) return false;
        const float s0 = ax < ay ? ay : ax;
        const float s1 = by < bx ? by : bx;
        Slab(lo.z, hi.z, p0.z, p1.z, az, bz);
        if (s0 > bz || az > s1) return false;
        return true;
    }

    float AABB::DistanceToPoint(const Vec3& p, float radius) const
    {
        if (IntersectsPoint(p, radius)) return 0.0f;
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            // An axis on which the point lies between the faces adds nothing. Being 3 beyond on x
            // and 4 beyond on y gives a distance of 5, from which radius is then taken.
            if (p[axis] < min[axis]) sum += (p[axis] - min[axis]) * (p[axis] - min[axis]);
            if (p[axis] > max[axis]) sum += (p[axis] - max[axis]) * (p[axis] - max[axis]);
        }
        return Math::Max(0.0f, std::sqrt(sum) - radius);
    }
}
