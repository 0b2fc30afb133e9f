#include "drivers/bullet/contacts/bulletnearpartcontacts.h"

#include "drivers/bullet/contacts/bulletlanding.h"
#include "drivers/bullet/contacts/bulletnearpair.h"

namespace Orvane
{
    namespace
    {
        // The pair's result, its points where a capsule's side comes down
        // level on the face: met under the capsule's centre of mass, as on a
        // mesh (BulletLanding::Lowest). Bullet's nearest points between a
        // level segment and a face are any point along it: on a hull floor a
        // lying capsule was met 0.22 off its centre, pushed up at that end,
        // spun at up to 37 radians a second and stood up on its end.
        class LevelSideResult : public btManifoldResult
        {
        public:
            // Copying the caller's result carries over its manifold and body settings, so points
            // added here land in the same manifold. The wrappers are borrowed, not owned, and must
            // outlive this object.
            LevelSideResult(const btManifoldResult& out, const btCollisionObjectWrapper* round,
                            const btCollisionObjectWrapper* solid, bool roundSecond)
                : btManifoldResult(out), round(round), solid(solid), roundSecond(roundSecond)
            {
            }

            void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld,
                                 btScalar depth) override
            {
                // The point handed on stays the one on the second body, as Bullet expects,
                // whichever of the two is round.
                btVector3 point = pointInWorld;
                if (m_manifoldPtr != nullptr)
                {
                    // Bullet gives the point on the second body and a normal from there toward the
                    // first, with depth negative in an overlap. With a normal of (0, 1, 0), a
                    // point at height 0 and depth -0.02, the first body's point is at height
                    // -0.02.
                    const btVector3 onA = pointInWorld + normalOnBInWorld * depth;
                    // Turned so that it points from the round body into the solid one: the normal
                    // already does when the round body is second, and is reversed when it is
                    // first.
                    const btVector3 into = roundSecond ? normalOnBInWorld : -normalOnBInWorld;
                    const btVector3 met = roundSecond ? pointInWorld : onA;
                    const btVector3 on = roundSecond ? onA : pointInWorld;
                    btVector3 under;
                    // The cast holds because processCollision makes this result only when the
                    // round shape is a capsule.
                    if (BulletLanding::SideUnder(static_cast<const btConvexShape*>(round->getCollisionShape()),
                                                 round->getWorldTransform(), round->getCollisionObject(),
                                                 solid->getCollisionObject(), into, on,
                                                 m_manifoldPtr->getContactBreakingThreshold(), under))
                    {
                        // Only the part of the shift across the normal is kept, so the point
                        // slides in the contact plane and depth still fits it. With a normal of
                        // (0, 1, 0) and a shift of (-0.22, -0.01, 0), the point moves by (-0.22,
                        // 0, 0).
                        const btVector3 along = under - met;
                        point += along - normalOnBInWorld * normalOnBInWorld.dot(along);
                    }
                }
                btManifoldResult::addContactPoint(normalOnBInWorld, point, depth);
            }

        private:
            const btCollisionObjectWrapper* round;
            const btCollisionObjectWrapper* solid;
            // True when the round body is the pair's second one, the side Bullet's normal starts
            // from.
            bool roundSecond;
        };
    }

    BulletNearPartContacts::BulletNearPartContacts(const btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1,
                                                   btConvexPenetrationDepthSolver* solver, int perturbations,
                                                   int fewestPoints)
        : btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, solver, perturbations, fewestPoints)
    {
    }

    void BulletNearPartContacts::processCollision(const btCollisionObjectWrapper* body0,
                                                  const btCollisionObjectWrapper* body1,
                                                  const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        // The first body counts as the solid one whenever it can be cut, even if the second could
        // be too; otherwise the second takes that part.
        const bool solidFirst = BulletNearPart::Cuts(body0->getCollisionShape());
        const BulletNearPair pair(body0, body1, solidFirst);
        const btCollisionObjectWrapper* round = solidFirst ? body1 : body0;
        if (round->getCollisionShape()->getShapeType() != CAPSULE_SHAPE_PROXYTYPE)
        {
            btConvexConvexAlgorithm::processCollision(pair.First(), pair.Second(), dispatchInfo, resultOut);
            return;
        }
        // Built on the original wrappers, not the pair's cut ones. The last argument is solidFirst
        // because a solid first body leaves the round one second.
        LevelSideResult level(*resultOut, round, solidFirst ? body0 : body1, solidFirst);
        btConvexConvexAlgorithm::processCollision(pair.First(), pair.Second(), dispatchInfo, &level);
        // The algorithm sets its manifold on the result it is given, here the local copy; without
        // this line the caller's result would not learn of a manifold made during the call.
        resultOut->setPersistentManifold(level.getPersistentManifold());
    }
}
