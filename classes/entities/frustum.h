#pragma once

#include "math/aabb.h"
#include "math/plane.h"
#include "math/vec3.h"

namespace Orvane
{
    // A camera's view solid: a box-shaped convex hull whose eight corners the
    // camera moves, in world space. Corners are numbered as a unit box's:
    // 0 (-x,-y,-z), 1 (+x,-y,-z), 2 (+x,-y,+z), 3 (-x,-y,+z), 4 (-x,+y,-z),
    // 5 (+x,+y,-z), 6 (+x,+y,+z), 7 (-x,+y,+z), where -z is the near side.
    // Build turns the corners into six outward face planes and bounds; the
    // queries treat a point as inside when no plane has it in front.
    class Frustum
    {
    public:
        static constexpr int CornerCount = 8;
        static constexpr int FaceCount = 6;
        static constexpr int EdgeCount = 12;

        // The unit box, built.
        Frustum();

        void SetVertex(int index, const Vec3& position);
        Vec3 GetVertex(int index) const;
        // Face planes from the corner windings, then the bounds.
        void Build();

        const Plane& GetPlane(int face) const { return planes[face]; }
        // Turns a plane round (a, b, c and d change sign).
        void NegatePlane(int face);
        const AABB& GetBounds() const { return bounds; }

        // False as soon as one plane has the point more than radius in front.
        bool IntersectsPoint(const Vec3& point, float radius = 0.0f) const;
        bool IntersectsSegment(const Vec3& p0, const Vec3& p1) const;
        // True when any part of the box can be inside.
        bool IntersectsAABB(const AABB& box) const;

    private:
        Vec3 corners[CornerCount];
        Plane planes[FaceCount];
        AABB bounds;
    };
}
