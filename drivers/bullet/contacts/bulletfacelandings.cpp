#include "drivers/bullet/contacts/bulletfacelandings.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>

#include <algorithm>
#include <vector>

#include "drivers/bullet/contacts/bulletflatend.h"
#include "drivers/bullet/contacts/bulletlanding.h"

namespace Orvane
{
    namespace
    {
        typedef BulletFlatEnd::Point Point;

        bool Resting(const btCollisionObjectWrapper* body) { return body->getCollisionObject()->isStaticOrKinematicObject(); }

        // The corners of the body's face that looks the way given most
        // nearly, in the world, in order round it.
        void FaceToward(const btConvexPolyhedron& faces, const btTransform& place, const btVector3& way,
                        btVertexArray& corners)
        {
            const btVector3 local = place.getBasis().transpose() * way;
            btScalar most = -BT_LARGE_FLOAT;
            int best = -1;
            for (int i = 0; i < faces.m_faces.size(); ++i)
            {
                const btScalar* plane = faces.m_faces[i].m_plane;
                const btScalar along = plane[0] * local.x() + plane[1] * local.y() + plane[2] * local.z();
                if (along <= most) continue;
                most = along;
                best = i;
            }
            if (best < 0) return;
            const btFace& face = faces.m_faces[best];
            for (int k = 0; k < face.m_indices.size(); ++k) corners.push_back(place * faces.m_vertices[face.m_indices[k]]);
        }
    }

    BulletFaceLandings::BulletFaceLandings(const btCollisionAlgorithmConstructionInfo& info,
                                           const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                           btConvexPenetrationDepthSolver* solver)
        : btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, solver, 0, 0)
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
            FaceToward(*faces, lander->getWorldTransform(), into, corners);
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

    // The dispatcher's pool holds algorithms of Bullet's own sizes.
    static_assert(sizeof(BulletFaceLandings) == sizeof(btConvexConvexAlgorithm),
                  "a face landing's contact must fit where Bullet's would");

    btCollisionAlgorithm* BulletFaceLandings::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletFaceLandings));
        return new (memory) BulletFaceLandings(info, body0, body1, m_pdSolver);
    }
}
