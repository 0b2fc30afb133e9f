/*
 * Keeps a view solid as eight corners and answers whether points, segments and boxes touch it. The
 * corners are the input, and Build derives the face planes and the bounds from them. After a run
 * of SetVertex calls Build must therefore run before the next query, or that query still sees the
 * old shape. The box query builds on the segment and point queries and goes from cheap rejections
 * to edge-by-edge tests.
 */
#include "entities/frustum.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // Corner windings of the six faces (bottom, top, -x, +x, near, far),
        // each wound so that its plane faces out of the unit box.
        const int FaceCorners[Frustum::FaceCount][4] = {
            {3, 2, 1, 0}, {4, 5, 6, 7}, {4, 7, 3, 0}, {1, 2, 6, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}};

        const int EdgeCorners[Frustum::EdgeCount][2] = {
            {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

        // Slack for rounding: a crossing point that lies on the edge between two faces may come
        // out slightly in front of the second one.
        constexpr float SegmentTolerance = 0.0001f;

        // Plane through three corners whose normal points out of a solid
        // wound like the unit box.
        Plane FacePlane(const Vec3& p0, const Vec3& p1, const Vec3& p2)
        {
            Vec3 n = (p2 - p0).Cross(p1 - p0);
            const float length = n.Length();
            // Corners that coincide or lie in one line give a zero normal. It is left at zero
            // instead of being divided by 0.
            if (length > 0.0f) n = n / length;
            // For the bottom of the unit box the normal is (0, -1, 0) and d is -0.5, so the box's
            // centre lies 0.5 behind the plane.
            return Plane(n.x, n.y, n.z, -n.Dot(p0));
        }

        Vec3 BoxCorner(const AABB& box, int i)
        {
            // Bits 0, 1 and 2 of i pick max over min for x, y and z, so 5 is (max, min, max). This
            // numbering differs from that of the frustum's own corners.
            return Vec3((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z);
        }
    }

    Frustum::Frustum()
    {
        for (int i = 0; i < CornerCount; ++i)
        {
            const float x = (i == 1 || i == 2 || i == 5 || i == 6) ? 0.5f : -0.5f;
            const float y = i >= 4 ? 0.5f : -0.5f;
            const float z = (i == 2 || i == 3 || i == 6 || i == 7) ? 0.5f : -0.5f;
            corners[i] = Vec3(x, y, z);
        }
        Build();
    }

    void Frustum::SetVertex(int index, const Vec3& position)
    {
        if (index < 0 || index >= CornerCount) return;
        corners[index] = position;
    }

    Vec3 Frustum::GetVertex(int index) const
    {
        if (index < 0 || index >= CornerCount) return Vec3();
        return corners[index];
    }

    void Frustum::Build()
    {
        for (int f = 0; f < FaceCount; ++f)
        {
            const int* c = FaceCorners[f];
            planes[f] = FacePlane(corners[c[0]], corners[c[1]], corners[c[2]]);
        }
        // Starting from a real corner keeps the bounds tight when the solid lies far from the
        // origin.
        bounds.min = corners[0];
        bounds.max = corners[0];
        for (int i = 1; i < CornerCount; ++i)
        {
            bounds.min = Vec3(std::min(bounds.min.x, corners[i].x), std::min(bounds.min.y, corners[i].y),
                              std::min(bounds.min.z, corners[i].z));
            bounds.max = Vec3(std::max(bounds.max.x, corners[i].x), std::max(bounds.max.y, corners[i].y),
                              std::max(bounds.max.z, corners[i].z));
        }
        bounds.Update();
    }

    // Lasts until the next Build, which makes all the planes anew.
    void Frustum::NegatePlane(int face)
    {
        if (face < 0 || face >= FaceCount) return;
        Plane& p = planes[face];
        p = Plane(-p.a, -p.b, -p.c, -p.d);
    }

    bool Frustum::IntersectsPoint(const Vec3& point, float radius) const
    {
        for (const Plane& plane : planes)
            if (plane.DistanceToPoint(point) > radius) return false;
        return true;
    }

    bool Frustum::IntersectsSegment(const Vec3& p0, const Vec3& p1) const
    {
        if (!bounds.IntersectsLine(p0, p1, 0.0f)) return false;
        if (IntersectsPoint(p0) || IntersectsPoint(p1)) return true;
        // With both ends outside, the segment can still pass right through. It then crosses some
        // face at a point that is behind the other five planes.
        for (int f = 0; f < FaceCount; ++f)
        {
            Vec3 hit;
            if (!planes[f].IntersectsLine(p0, p1, hit)) continue;
            bool inside = true;
            for (int g = 0; g < FaceCount && inside; ++g)
                if (g != f && planes[g].DistanceToPoint(hit) > SegmentTolerance) inside = false;
            if (inside) return true;
        }
        return false;
    }

    bool Frustum::IntersectsAABB(const AABB& box) const
    {
        // Cheapest tests first: most boxes the octree asks about are far away.
        if (!bounds.IntersectsAABB(box, 0.0f)) return false;
        if (!IntersectsPoint(box.center, box.radius)) return false;
        if (IntersectsPoint(box.center)) return true;
        for (int i = 0; i < 8; ++i)
            if (IntersectsPoint(BoxCorner(box, i))) return true;
        // A box that swallows the whole frustum has no corner of its own inside, so the frustum's
        // corners are tried against the box.
        for (const Vec3& corner : corners)
            if (box.IntersectsPoint(corner, 0.0f)) return true;
        for (int i = 0; i < 8; ++i)
            for (int axis = 0; axis < 3; ++axis)
            {
                // Setting one bit of i gives the far end of an edge. Corner 0 leads to 1, 2 and 4,
                // corner 5 only to 7, and corner 7 to none, so the 12 edges come up once each.
                const int j = i | (1 << axis);
                if (j == i) continue;
                if (IntersectsSegment(BoxCorner(box, i), BoxCorner(box, j))) return true;
            }
        // Catches a narrow frustum that pierces a side of the box between the box's edges.
        for (const auto& edge : EdgeCorners)
            if (box.IntersectsLine(corners[edge[0]], corners[edge[1]], 0.0f)) return true;
        return false;
    }
}
