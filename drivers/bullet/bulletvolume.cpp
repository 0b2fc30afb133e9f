/*
 * Breaks collision shapes into polygons and measures the volume and centroid they enclose, whole
 * or below a plane. ForEachPolygon descends through compounds, takes a mesh's triangles as they
 * come and wraps a convex shape's points in a hull. Build keeps the convex parts as a triangle
 * list in the shape's own space, and Volume and Below sum signed tetrahedra from one apex to those
 * triangles. Build must come first: with an empty list both return 0 and leave the centroid alone.
 * Below takes the placement itself, so one Build serves any pose.
 */
#include "drivers/bullet/bulletvolume.h"

#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btConvexHullComputer.h>
#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletcone.h"
#include "physics/shape.h"

namespace Orvane
{
    namespace
    {
        // Directions a round shape is sampled in: rings of latitude from pole
        // to pole, symmetric about every axis plane.
        constexpr int Rings = 8;
        // Seven rings between the poles and the two poles make 7 * 16 + 2 = 114 points. They lie
        // on the shape, so the hull through them holds slightly less than a round shape does.
        constexpr int Segments = 16;

        // A cone's outline is the whole cone, its point kept: the rounded
        // shape Bullet meets lies inside it.
        std::vector<btVector3> SupportPoints(const btConvexShape* shape)
        {
            const BulletCone* cone = dynamic_cast<const BulletCone*>(shape);
            const auto support = [shape, cone](const btVector3& direction) {
                return cone != nullptr ? cone->WholeSupport(direction) : shape->localGetSupportingVertex(direction);
            };
            std::vector<btVector3> points;
            points.reserve(Rings * Segments + 2);
            points.push_back(support(btVector3(0, 1, 0)));
            points.push_back(support(btVector3(0, -1, 0)));
            for (int r = 1; r < Rings; ++r)
            {
                const btScalar polar = SIMD_PI * btScalar(r) / btScalar(Rings);
                for (int s = 0; s < Segments; ++s)
                {
                    const btScalar azimuth = SIMD_2_PI * btScalar(s) / btScalar(Segments);
                    const btVector3 direction(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                              std::sin(polar) * std::sin(azimuth));
                    points.push_back(support(direction));
                }
            }
            return points;
        }

        // The signed volume of the tetrahedron (r, a, b, c), times six.
        btScalar SixVolume(const btVector3& r, const btVector3& a, const btVector3& b, const btVector3& c)
        {
            // Positive when a, b, c turn counterclockwise seen from the side away from r. With r
            // at the origin and the unit points on x, y and z it is 1, for a volume of 1/6.
            return (a - r).dot((b - r).cross(c - r));
        }

        // Adds the tetrahedra of a triangle fan of the polygon to the sums.
        void AddFan(const btVector3* polygon, int count, const btVector3& r, btScalar& six, btVector3& moment)
        {
            for (int i = 1; i + 1 < count; ++i)
            {
                const btScalar v = SixVolume(r, polygon[0], polygon[i], polygon[i + 1]);
                six += v;
                // A tetrahedron's centroid is the mean of its corners. Six volumes serve as the
                // weight, as the callers divide by the sum of the same weights.
                moment += (r + polygon[0] + polygon[i] + polygon[i + 1]) * (v / 4);
            }
        }
    }

    namespace
    {
        // The hull builder crashes on points that are no number or lie far
        // past the rest; the shapes refuse such sizes, this is the last guard.
        bool HullPointsInRange(const std::vector<btVector3>& points)
        {
            return std::all_of(points.begin(), points.end(),
                               [](const btVector3& p) { return Shape::InRange(p.m_floats, 3); });
        }

        // The faces of the convex hull of the points, placed; outward.
        void HullPolygons(const std::vector<btVector3>& points, const btTransform& place,
                          const BulletVolume::PolygonFunction& function)
        {
            if (points.size() < 3 || !HullPointsInRange(points)) return;
            btConvexHullComputer hull;
            hull.compute(&points[0].x(), sizeof(btVector3), int(points.size()), 0, 0);
            // A flat hull gives its two sides, and no volume.
            if (hull.vertices.size() < 3 || hull.faces.size() < 2) return;
            // The mean of the corners lies inside a convex hull and so tells which way a face
            // looks.
            btVector3 inside(0, 0, 0);
            for (int i = 0; i < hull.vertices.size(); ++i) inside += hull.vertices[i];
            inside /= btScalar(hull.vertices.size());
            std::vector<btVector3> face;
            for (int f = 0; f < hull.faces.size(); ++f)
            {
                face.clear();
                const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
                const btConvexHullComputer::Edge* edge = first;
                do
                {
                    // The size test below ends the walk even if the edges do not lead back to the
                    // first.
                    face.push_back(hull.vertices[edge->getSourceVertex()]);
                    edge = edge->getNextEdgeOfFace();
                } while (edge != first && face.size() <= size_t(hull.vertices.size()));
                if (face.size() < 3) continue;
                // Outward: the interior point lies behind the face.
                const btVector3 normal = (face[1] - face[0]).cross(face[2] - face[0]);
                if (normal.dot(face[0] - inside) < 0) std::reverse(face.begin(), face.end());
                // Placed only after turning, since the interior point is in the shape's own space.
                for (btVector3& corner : face) corner = place * corner;
                // The corners are good only during the call: the next face reuses the array.
                function(face.data(), int(face.size()));
            }
        }

        // The triangles of a mesh, placed.
        struct MeshPolygons : public btTriangleCallback
        {
            const btTransform* place;
            const BulletVolume::PolygonFunction* function;

            // The corners keep the mesh's own order; unlike hull faces they are not turned
            // outward.
            void processTriangle(btVector3* triangle, int, int) override
            {
                const btVector3 corners[3] = {*place * triangle[0], *place * triangle[1], *place * triangle[2]};
                (*function)(corners, 3);
            }
        };
    }

    void BulletVolume::ForEachPolygon(const btCollisionShape* shape, const btTransform& place, bool concave,
                                      const PolygonFunction& function)
    {
        if (shape == nullptr) return;
        if (shape->isCompound())
        {
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            // A child's transform is relative to its compound, so it is applied before the
            // compound's place.
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                ForEachPolygon(compound->getChildShape(i), place * compound->getChildTransform(i), concave, function);
            return;
        }
        if (shape->isConcave())
        {
            if (!concave) return;
            MeshPolygons walk;
            walk.place = &place;
            walk.function = &function;
            const btVector3 far(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&walk, -far, far);
            return;
        }
        if (!shape->isConvex()) return;
        std::vector<btVector3> points;
        if (shape->isPolyhedral())
        {
            // A polyhedral shape can list its corners, so it needs no sampling.
            const btPolyhedralConvexShape* polyhedron = static_cast<const btPolyhedralConvexShape*>(shape);
            points.resize(size_t(polyhedron->getNumVertices()));
            for (int i = 0; i < polyhedron->getNumVertices(); ++i) polyhedron->getVertex(i, points[size_t(i)]);
        }
        else
            points = SupportPoints(static_cast<const btConvexShape*>(shape));
        HullPolygons(points, place, function);
    }

    void BulletVolume::Build(const btCollisionShape* shape)
    {
        corners.clear();
        ForEachPolygon(shape, btTransform::getIdentity(), false, [this](const btVector3* polygon, int count) {
            for (int i = 1; i + 1 < count; ++i)
            {
                corners.push_back(polygon[0]);
                corners.push_back(polygon[i]);
                corners.push_back(polygon[i + 1]);
            }
        });
    }

    btScalar BulletVolume::Volume(btVector3& centroid) const
    {
        if (corners.empty()) return 0;
        // For a closed surface any apex gives the same sum; one of the corners keeps the numbers
        // small when the shape lies far from its origin.
        const btVector3 r = corners[0];
        btScalar six = 0;
        btVector3 moment(0, 0, 0);
        for (size_t i = 0; i + 2 < corners.size(); i += 3) AddFan(&corners[i], 3, r, six, moment);
        // Also catches a sum that is not a number; the centroid is then left as it was.
        if (!(six > 0)) return 0;
        centroid = moment / six;
        return six / 6;
    }

    // Below is where normal.dot(p) + d is negative, with a normal of any length but 0. Unlike
    // Volume's, the centroid is in the space of the plane, after placing.
    btScalar BulletVolume::Below(const btTransform& place, const btVector3& normal, btScalar d,
                                 btVector3& centroid) const
    {
        if (corners.empty()) return 0;
        // A point of the plane as the apex: the cap the plane cuts lies in it
        // and adds nothing, so the clipped triangles alone give the volume.
        const btScalar length2 = normal.length2();
        if (!(length2 > 0)) return 0;
        // For a normal of (0, 2, 0) and a d of -4 this is (0, 2, 0), a point of the plane y = 2.
        const btVector3 r = normal * (-d / length2);
        btScalar six = 0;
        btVector3 moment(0, 0, 0);
        // A triangle cut by one plane keeps four corners at most.
        btVector3 polygon[4];
        for (size_t i = 0; i + 2 < corners.size(); i += 3)
        {
            const btVector3 p[3] = {place * corners[i], place * corners[i + 1], place * corners[i + 2]};
            const btScalar s[3] = {normal.dot(p[0]) + d, normal.dot(p[1]) + d, normal.dot(p[2]) + d};
            int count = 0;
            for (int k = 0; k < 3; ++k)
            {
                const int n = (k + 1) % 3;
                if (s[k] < 0) polygon[count++] = p[k];
                // Only an edge with its ends on different sides gets a crossing, so the divisor is
                // never 0: values of -1 and 3 cut the edge at a quarter. Corners come out in the
                // triangle's order, which keeps the sign of its volume.
                if ((s[k] < 0) != (s[n] < 0)) polygon[count++] = p[k] + (p[n] - p[k]) * (s[k] / (s[k] - s[n]));
            }
            if (count >= 3) AddFan(polygon, count, r, six, moment);
        }
        if (!(six > 0)) return 0;
        centroid = moment / six;
        return six / 6;
    }
}
