#pragma once

#include <btBulletDynamicsCommon.h>
#include <functional>
#include <vector>

namespace Orvane
{
    // The closed surface of the convex parts of a collision as outward
    // triangles, for the integrals over its volume: the whole volume and its
    // centroid, and the part below a plane with its centroid (buoyancy).
    // Polyhedra (boxes, hulls) are exact; round primitives are tessellated
    // from their support points. Concave parts (meshes, heightfields) hold
    // no volume.
    class BulletVolume
    {
    public:
        // A face: its corners in order, counter-clockwise seen from outside.
        typedef std::function<void(const btVector3* corners, int count)> PolygonFunction;

        // The faces of the collision, placed: the convex parts' faces (round
        // ones tessellated) and, with concave, the triangles of meshes.
        static void ForEachPolygon(const btCollisionShape* shape, const btTransform& place, bool concave,
                                   const PolygonFunction& function);

        // Replaces the surface with the collision's, in the collision's space.
        void Build(const btCollisionShape* shape);
        bool Empty() const { return corners.empty(); }
        int CountTriangles() const { return int(corners.size() / 3); }

        // The volume (0 for none) and, when above 0, its centroid.
        btScalar Volume(btVector3& centroid) const;
        // The volume, at the placement, on the side of the plane where
        // normal · x + d < 0, and its centroid there (world space).
        btScalar Below(const btTransform& place, const btVector3& normal, btScalar d, btVector3& centroid) const;

    private:
        std::vector<btVector3> corners;   // three per triangle

    };
}
