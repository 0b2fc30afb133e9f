#include "drivers/bullet/contacts/bulletfacelandings.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>

#include <algorithm>
#include <vector>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bulletflatend.h"
#include "drivers/bullet/contacts/bulletlanding.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        typedef BulletFlatEnd::Point Point;

        bool Resting(const btCollisionObjectWrapper* body) { return body->getCollisionObject()->isStaticOrKinematicObject(); }

        // A lander's face tilted further than this from the brush's face it
        // meets lands on its corners.
        const btScalar FaceToFace = btCos(btRadians(15));

        // Bullet clips the brush's face to the lander's face turned most
        // toward it (the first body's face is the one met): landing tilted
        // on a corner, the points lie where the sides of that face cross the
        // brush, off the corner and deeper by the tilt. Met along the
        // brush's own face normal, the lander's face is clipped to the
        // brush's face instead, as a box floor and a mesh's triangle meet
        // it: each corner within reach of the face a point, its depth along
        // the normal, the deepest first and then round them. False, and
        // nothing changed, where the normal is not the brush's face's, the
        // lander's face lies within 15 degrees of it, or the lander does not
        // land (close faster than a landing does).
        bool CornersOnTheBrush(const btCollisionObjectWrapper* brush, const btConvexPolyhedron& lander,
                               const btCollisionObject* landerObject, const btTransform& landerPlace, bool brushSecond,
                               btScalar reach, std::vector<Point>& found)
        {
            const btConvexPolyhedron* faces = BulletFlatEnd::Faces(brush->getCollisionShape());
            if (faces == nullptr || faces->m_faces.size() == 0 || found.empty()) return false;
            // Out of the brush; Bullet's normal points at the first body.
            const btVector3 up = brushSecond ? found.front().normal : -found.front().normal;
            const btTransform& place = brush->getWorldTransform();
            btVector3 room[2][16];
            btVertexArray face, incident;
            face.initializeFromBuffer(room[0], 0, 16);
            incident.initializeFromBuffer(room[1], 0, 16);
            BulletLanding::FaceToward(*faces, place, up, face);
            if (face.size() < 3) return false;
            const btVector3 out = (face[1] - face[0]).cross(face[2] - face[0]).normalized();
            if (std::fabs(out.dot(up)) < btScalar(0.9999)) return false;
            const btVector3 normal = out.dot(up) < 0 ? -out : out;
            BulletLanding::FaceToward(lander, landerPlace, -normal, incident);
            if (incident.size() < 3) return false;
            const btVector3 landing = (incident[1] - incident[0]).cross(incident[2] - incident[0]).normalized();
            if (std::fabs(landing.dot(normal)) >= FaceToFace) return false;
            btVertexArray polygon, scratch;
            for (int k = 0; k < incident.size(); ++k) polygon.push_back(incident[k]);
            btVector3 middle(0, 0, 0);
            for (int k = 0; k < face.size(); ++k) middle += face[k];
            middle /= btScalar(face.size());
            btVertexArray* in = &polygon;
            btVertexArray* cut = &scratch;
            for (int k = 0; k < face.size(); ++k)
            {
                const btVector3& a = face[k];
                btVector3 outward = (face[(k + 1) % face.size()] - a).cross(normal);
                if (outward.dot(middle - a) > 0) outward = -outward;
                cut->resize(0);
                btPolyhedralContactClipping::clipFace(*in, *cut, outward, -outward.dot(a));
                std::swap(in, cut);
            }
            std::vector<Point> corners;
            for (int k = 0; k < in->size(); ++k)
            {
                const btVector3& corner = (*in)[k];
                const btScalar depth = normal.dot(corner - face[0]);
                if (depth > reach) continue;
                if (brushSecond)
                    corners.push_back(Point{normal, corner - normal * depth, depth});
                else
                    corners.push_back(Point{-normal, corner, depth});
            }
            if (corners.empty()) return false;
            corners.resize(size_t(RoundFromTheDeepest(corners.data(), int(corners.size()), normal)));
            // A body at rest leaning on the brush keeps Bullet's points: a
            // pile of them sleeps on those.
            const btVector3& deepest = corners.front().point;
            const btScalar closing =
                (VelocityAt(brush->getCollisionObject(), deepest) - VelocityAt(landerObject, deepest)).dot(normal);
            if (!(closing > BulletTuning::LandingSpeed)) return false;
            found.swap(corners);
            return true;
        }
        // Bullet clips the lander's face turned most toward the brush: a
        // lander coming down on a lone corner off that face, within reach
        // but not yet in, is not met, where a mesh's triangle meets it (and
        // the step after, it is met sunk in). Landing (closing faster than a
        // landing does) with nothing met, the corner that lies lowest over
        // the brush's face it is nearest outside of, within reach and over
        // that face, is met, its depth along the face's normal.
        void LoneCorner(const btCollisionObjectWrapper* brush, const btConvexPolyhedron& lander,
                        const btCollisionObject* landerObject, const btTransform& landerPlace, bool brushSecond,
                        btScalar reach, std::vector<Point>& found)
        {
            const btConvexPolyhedron* faces = BulletFlatEnd::Faces(brush->getCollisionShape());
            if (!found.empty() || faces == nullptr || lander.m_vertices.size() == 0) return;
            const btTransform& place = brush->getWorldTransform();
            // The brush's face the lander lies farthest outside of (the
            // separating one), and the lander's corner lowest over it.
            btScalar most = -BT_LARGE_FLOAT;
            int best = -1;
            btVector3 corner(0, 0, 0);
            for (int i = 0; i < faces->m_faces.size(); ++i)
            {
                const btScalar* plane = faces->m_faces[i].m_plane;
                const btVector3 normal = place.getBasis() * btVector3(plane[0], plane[1], plane[2]);
                const btVector3 onFace = place * faces->m_vertices[faces->m_faces[i].m_indices[0]];
                btScalar lowest = BT_LARGE_FLOAT;
                btVector3 low(0, 0, 0);
                for (int k = 0; k < lander.m_vertices.size(); ++k)
                {
                    const btVector3 v = landerPlace * lander.m_vertices[k];
                    const btScalar gap = normal.dot(v - onFace);
                    if (gap >= lowest) continue;
                    lowest = gap;
                    low = v;
                }
                if (lowest <= most) continue;
                most = lowest;
                best = i;
                corner = low;
            }
            if (best < 0 || most > reach || most < 0) return;
            const btFace& face = faces->m_faces[best];
            const btVector3 normal =
                place.getBasis() * btVector3(face.m_plane[0], face.m_plane[1], face.m_plane[2]);
            // A corner alone: an edge or a face coming down flat is Bullet's
            // (and the flat landing's) to meet.
            const btVector3 onFace = place * faces->m_vertices[face.m_indices[0]];
            for (int k = 0; k < lander.m_vertices.size(); ++k)
            {
                const btVector3 v = landerPlace * lander.m_vertices[k];
                if (v.distance2(corner) > SIMD_EPSILON && normal.dot(v - onFace) <= most + reach) return;
            }
            // Over the face: inside each of its sides.
            const int count = face.m_indices.size();
            for (int k = 0; k < count; ++k)
            {
                const btVector3 a = place * faces->m_vertices[face.m_indices[k]];
                const btVector3 b = place * faces->m_vertices[face.m_indices[(k + 1) % count]];
                const btVector3 c = place * faces->m_vertices[face.m_indices[(k + 2) % count]];
                const btVector3 side = (b - a).cross(normal);
                if (side.dot(corner - a) * side.dot(c - a) < 0) return;
            }
            const btScalar closing =
                (VelocityAt(brush->getCollisionObject(), corner) - VelocityAt(landerObject, corner)).dot(normal);
            if (!(closing > BulletTuning::LandingSpeed)) return;
            if (brushSecond)
                found.push_back(Point{normal, corner - normal * most, most});
            else
                found.push_back(Point{-normal, corner, most});
        }
    }

    BulletFaceLandings::BulletFaceLandings(const btCollisionAlgorithmConstructionInfo& info,
                                           const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                           btConvexPenetrationDepthSolver* solver, int perturbations,
                                           int fewestPoints)
        : btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, solver, perturbations, fewestPoints)
    {
    }

    void BulletFaceLandings::processCollision(const btCollisionObjectWrapper* body0,
                                              const btCollisionObjectWrapper* body1,
                                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        // The body landing and the brush it lands on; two bodies that both
        // move are met as Bullet meets them.
        const bool firstLands = Resting(body1);
        const btCollisionObjectWrapper* lander = firstLands ? body0 : body1;
        const btConvexPolyhedron* faces = BulletFlatEnd::Faces(lander->getCollisionShape());
        if (Resting(body0) == Resting(body1) || faces == nullptr || faces->m_faces.size() == 0)
        {
            btConvexConvexAlgorithm::processCollision(body0, body1, dispatchInfo, resultOut);
            return;
        }
        std::vector<Point> found;
        BulletFlatEnd::Gathering gathering(body0, body1, found);
        gathering.m_closestPointDistanceThreshold = resultOut->m_closestPointDistanceThreshold;
        btConvexConvexAlgorithm::processCollision(body0, body1, dispatchInfo, &gathering);
        btPersistentManifold* manifold = gathering.getPersistentManifold();
        if (manifold == nullptr) return;
        resultOut->setPersistentManifold(manifold);
        BulletFlatEnd::DropAhead(*manifold);
        LoneCorner(firstLands ? body1 : body0, *faces, lander->getCollisionObject(), lander->getWorldTransform(),
                   firstLands, manifold->getContactBreakingThreshold(), found);
        CornersOnTheBrush(firstLands ? body1 : body0, *faces, lander->getCollisionObject(), lander->getWorldTransform(),
                          firstLands, manifold->getContactBreakingThreshold(), found);
        if (found.size() >= 3)
        {
            // Into the brush from the lander; Bullet's normal points at the
            // first body from the second.
            const btVector3 into = firstLands ? -found.front().normal : found.front().normal;
            const btVector3 onBrush =
                firstLands ? found.front().point : found.front().point + found.front().normal * found.front().depth;
            // Room for a face's corners without the heap (a box's four).
            btVector3 room[8];
            btVertexArray corners;
            corners.initializeFromBuffer(room, 0, 8);
            BulletLanding::FaceToward(*faces, lander->getWorldTransform(), into, corners);
            const btScalar reach = manifold->getContactBreakingThreshold();
            if (corners.size() >= 3 &&
                BulletLanding::Flat(corners, lander->getCollisionObject(),
                                    (firstLands ? body1 : body0)->getCollisionObject(), into, onBrush, reach))
            {
                const btVector3& centre = lander->getCollisionObject()->getWorldTransform().getOrigin();
                BulletFlatEnd::LandAsOne(found, BulletLanding::Point(corners, into, centre));
            }
        }
        BulletFlatEnd::Add(found, *manifold, *resultOut);
    }
}
