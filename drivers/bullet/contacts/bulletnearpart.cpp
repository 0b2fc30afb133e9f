#include "drivers/bullet/contacts/bulletnearpart.h"

#include <algorithm>
#include <vector>

namespace Orvane
{
    namespace
    {
        // The part reaches this far (units) beyond the farthest the shape
        // can: its cut faces are never met.
        constexpr btScalar Beyond = 1.0f;

        // The polygon's part on the inner side of the plane (normal · x + d
        // at most 0), into the list.
        void ClipToPlane(const std::vector<btVector3>& polygon, const btVector3& normal, btScalar d,
                         std::vector<btVector3>& out)
        {
            out.clear();
            for (size_t i = 0; i < polygon.size(); ++i)
            {
                const btVector3& a = polygon[i];
                const btVector3& b = polygon[(i + 1) % polygon.size()];
                const btScalar da = normal.dot(a) + d, db = normal.dot(b) + d;
                if (da <= 0) out.push_back(a);
                if ((da < 0 && db > 0) || (da > 0 && db < 0)) out.push_back(a + (b - a) * (da / (da - db)));
            }
        }

        // The polygon clipped to the planes, its corners into the points.
        void ClipInto(std::vector<btVector3> polygon, const std::vector<btVector4>& planes,
                      std::vector<btVector3>& scratch, std::vector<btScalar>& points)
        {
            for (const btVector4& plane : planes)
            {
                ClipToPlane(polygon, btVector3(plane.x(), plane.y(), plane.z()), plane.w(), scratch);
                polygon.swap(scratch);
                if (polygon.empty()) return;
            }
            for (const btVector3& corner : polygon) points.insert(points.end(), {corner.x(), corner.y(), corner.z()});
        }
    }

    bool BulletNearPart::Cuts(const btCollisionShape* other)
    {
        if (other->getShapeType() == BOX_SHAPE_PROXYTYPE) return true;
        return other->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE &&
               static_cast<const btPolyhedralConvexShape*>(other)->getConvexPolyhedron() != nullptr;
    }

    BulletNearPart::BulletNearPart(const btCollisionShape* other, const btTransform& place, const btConvexShape* shape,
                                   const btTransform& from, const btTransform& to)
        : whole(other), at(place)
    {
        if (!Cuts(other)) return;
        btVector3 lowest, highest;
        other->getAabb(btTransform::getIdentity(), lowest, highest);
        // No farther from its origin's path than its own radius.
        const btScalar reach = shape->getAngularMotionDisc() + Beyond;
        const btVector3 a = place.invXform(from.getOrigin());
        const btVector3 b = place.invXform(to.getOrigin());
        btVector3 low, high;
        bool cut = false;
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::max(lowest[k], std::min(a[k], b[k]) - reach);
            high[k] = std::min(highest[k], std::max(a[k], b[k]) + reach);
            // Along an axis the shape reaches across the whole shape (or
            // where a place is not finite) it stays whole.
            if (!(low[k] > lowest[k]) && !(high[k] < highest[k])) continue;
            // Cut to less than the pad, the shape lies out of reach: met
            // whole, as Bullet would.
            if (!(high[k] - low[k] > Beyond)) return;
            cut = true;
        }
        if (!cut) return;
        if (other->getShapeType() != BOX_SHAPE_PROXYTYPE)
        {
            const btPolyhedralConvexShape* polyhedral = static_cast<const btPolyhedralConvexShape*>(other);
            CutHull(*polyhedral->getConvexPolyhedron(), low, high, other->getMargin());
            return;
        }
        box.emplace((high - low) / 2);
        box->setMargin(other->getMargin());
        at = place * btTransform(btMatrix3x3::getIdentity(), (high + low) / 2);
    }

    // The hull's faces clipped to the box between the corners, and the box's
    // faces clipped to the hull: the corners of the part.
    void BulletNearPart::CutHull(const btConvexPolyhedron& polyhedron, const btVector3& low, const btVector3& high,
                                 btScalar margin)
    {
        std::vector<btVector4> boxplanes, hullplanes;
        for (int k = 0; k < 3; ++k)
        {
            btVector3 axis(0, 0, 0);
            axis[k] = 1;
            boxplanes.emplace_back(axis.x(), axis.y(), axis.z(), -high[k]);
            boxplanes.emplace_back(-axis.x(), -axis.y(), -axis.z(), low[k]);
        }
        for (int f = 0; f < polyhedron.m_faces.size(); ++f)
        {
            const btScalar* plane = polyhedron.m_faces[f].m_plane;
            hullplanes.emplace_back(plane[0], plane[1], plane[2], plane[3]);
        }
        std::vector<btScalar> points;
        std::vector<btVector3> polygon, scratch;
        for (int f = 0; f < polyhedron.m_faces.size(); ++f)
        {
            const btFace& face = polyhedron.m_faces[f];
            polygon.clear();
            for (int i = 0; i < face.m_indices.size(); ++i) polygon.push_back(polyhedron.m_vertices[face.m_indices[i]]);
            ClipInto(polygon, boxplanes, scratch, points);
        }
        for (int k = 0; k < 3; ++k)
            for (const btScalar side : {low[k], high[k]})
            {
                // The box's face on that side, corner by corner round it.
                const int u = (k + 1) % 3, v = (k + 2) % 3;
                polygon.clear();
                for (const auto& corner : {std::pair<int, int>(0, 0), {1, 0}, {1, 1}, {0, 1}})
                {
                    btVector3 p;
                    p[k] = side;
                    p[u] = corner.first != 0 ? high[u] : low[u];
                    p[v] = corner.second != 0 ? high[v] : low[v];
                    polygon.push_back(p);
                }
                ClipInto(polygon, hullplanes, scratch, points);
            }
        // Too few corners for a solid (the numbers gone astray): met whole.
        if (points.size() < 4 * 3) return;
        hull.emplace(points.data(), int(points.size() / 3), int(3 * sizeof(btScalar)));
        hull->setMargin(margin);
        hull->recalcLocalAabb();
    }

    const btCollisionShape* BulletNearPart::Shape() const
    {
        if (box.has_value()) return &*box;
        if (hull.has_value()) return &*hull;
        return whole;
    }
}
