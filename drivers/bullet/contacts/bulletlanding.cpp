/*
 * Decides when a side comes down level enough to be met at a single point, and works out that
 * point. The caller gathers a side's corners, Flat tests them, and only then does Point pick the
 * place, since it divides by the number of corners and Flat turns away an empty set. SideUnder
 * runs that sequence for a capsule, and Lowest falls back on the support point. Nothing is kept
 * between calls.
 */
#include "drivers/bullet/contacts/bulletlanding.h"

#include <algorithm>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    bool BulletLanding::Flat(const btVertexArray& corners, const btCollisionObject* body, const btCollisionObject* other,
                             const btVector3& into, const btVector3& on, btScalar reach)
    {
        if (corners.size() == 0) return false;
        btScalar lowest = BT_LARGE_FLOAT, highest = -BT_LARGE_FLOAT;
        for (int k = 0; k < corners.size(); ++k)
        {
            const btScalar closing = (VelocityAt(body, corners[k]) - VelocityAt(other, corners[k])).dot(into);
            // The speed is relative, so a floor rising to meet the body counts too; one slow
            // corner is enough to refuse the whole side.
            if (closing < BulletTuning::LandingSpeed) return false;
            const btScalar gap = (on - corners[k]).dot(into);
            lowest = std::min(lowest, gap);
            highest = std::max(highest, gap);
        }
        // Only the spread counts, not the height: gaps of 0.01 and 0.04 differ by 0.03, which
        // passes a reach of 0.04 and fails one of 0.02.
        return highest - lowest <= reach;
    }

    btVector3 BulletLanding::Point(const btVertexArray& corners, const btVector3& into, const btVector3& centre)
    {
        btVector3 middle(0, 0, 0);
        for (int k = 0; k < corners.size(); ++k) middle += corners[k];
        middle /= btScalar(corners.size());
        // Slides the centre along the direction onto the side's level; this holds only for a
        // direction of unit length.
        const btVector3 under = centre - into * (centre - middle).dot(into);
        if (corners.size() == 2)
        {
            // A side: the centre must lie across its line.
            const btVector3 line = corners[1] - corners[0];
            const btScalar along = (under - corners[0]).dot(line);
            // With ends 2 apart and the centre 0.5 past the first, along is 1 and the squared
            // length 4, giving a quarter of the line.
            return along >= 0 && along <= line.length2() ? corners[0] + line * (along / line.length2()) : middle;
        }
        for (int k = 0; k < corners.size(); ++k)
        {
            const btVector3& a = corners[k];
            const btVector3& b = corners[(k + 1) % corners.size()];
            // Comparing against the middle, which lies inside a convex side, makes either winding
            // work; a point exactly on an edge gives zero and counts as inside.
            if ((b - a).cross(under - a).dot(into) * (b - a).cross(middle - a).dot(into) < 0) return middle;
        }
        return under;
    }

    btVector3 BulletLanding::Lowest(const btConvexShape* shape, const btTransform& place, const btCollisionObject* body,
                                    const btCollisionObject* other, const btVector3& into, const btVector3& on,
                                    btScalar reach)
    {
        btVector3 under;
        if (SideUnder(shape, place, body, other, into, on, reach, under)) return under;
        return place * shape->localGetSupportingVertex(place.getBasis().transpose() * into);
    }

    bool BulletLanding::SideUnder(const btConvexShape* shape, const btTransform& place, const btCollisionObject* body,
                                  const btCollisionObject* other, const btVector3& into, const btVector3& on,
                                  btScalar reach, btVector3& under)
    {
        if (shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) return false;
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(shape);
        // A capsule no longer than it is wide is a ball.
        if (capsule->getHalfHeight() <= SIMD_EPSILON) return false;
        btVector3 half(0, 0, 0);
        half[capsule->getUpAxis()] = capsule->getHalfHeight();
        const btVector3 down = into.normalized() * capsule->getRadius();
        btVector3 room[2];
        btVertexArray side;
        // The array borrows the stack buffer, whose two places are just enough for the pushes
        // below.
        side.initializeFromBuffer(room, 0, 2);
        side.push_back(place * half + down);
        side.push_back(place * -half + down);
        if (!Flat(side, body, other, into, on, reach)) return false;
        // The centre is the whole body's, not the capsule's own place, which may differ.
        under = Point(side, into, body->getWorldTransform().getOrigin());
        return true;
    }

    void BulletLanding::FaceToward(const btConvexPolyhedron& faces, const btTransform& place, const btVector3& way,
                                   btVertexArray& corners)
    {
        const btVector3 local = place.getBasis().transpose() * way;
        btScalar most = -BT_LARGE_FLOAT;
        int best = -1;
        for (int i = 0; i < faces.m_faces.size(); ++i)
        {
            const btScalar* plane = faces.m_faces[i].m_plane;
            const btScalar along = plane[0] * local.x() + plane[1] * local.y() + plane[2] * local.z();
            // On a tie the earlier face stays.
            if (along <= most) continue;
            most = along;
            best = i;
        }
        if (best < 0) return;
        const btFace& face = faces.m_faces[best];
        // Corners are appended in the face's own order, which Point's walk along the edges relies
        // on; the array isn't emptied first.
        for (int k = 0; k < face.m_indices.size(); ++k) corners.push_back(place * faces.m_vertices[face.m_indices[k]]);
    }
}
