/*
 * Runs Bullet's own meeting of two spheres, then adds the point itself when that left none and the
 * balls are still within the manifold's breaking distance. The added point goes through the same
 * result and manifold as Bullet's would, so the solver sees no difference in kind. The creating
 * half builds the pair in the dispatcher's pool.
 */
#include "drivers/bullet/contacts/bulletballpair.h"

#include <new>

namespace Orvane
{
    BulletBallPair::BulletBallPair(btPersistentManifold* manifold, const btCollisionAlgorithmConstructionInfo& info,
                                   const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
        : btSphereSphereCollisionAlgorithm(manifold, info, body0, body1)
    {
    }

    void BulletBallPair::processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                          const btDispatcherInfo& info, btManifoldResult* result)
    {
        // This comes first because it clears the manifold: a point added before it would be lost.
        btSphereSphereCollisionAlgorithm::processCollision(body0, body1, info, result);
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        // Balls that overlap already have Bullet's point, and a second one must not join it.
        if (manifolds.size() != 1 || manifolds[0]->getNumContacts() > 0) return;
        btPersistentManifold* manifold = manifolds[0];
        const btSphereShape* sphere0 = static_cast<const btSphereShape*>(body0->getCollisionShape());
        const btSphereShape* sphere1 = static_cast<const btSphereShape*>(body1->getCollisionShape());
        const btVector3 line = body0->getWorldTransform().getOrigin() - body1->getWorldTransform().getOrigin();
        const btScalar length = line.length();
        // Met at one centre there is no line to push along; Bullet's own
        // point (along x) already stands for it.
        if (!(length > SIMD_EPSILON)) return;
        // Above 0 when apart: radii of 0.5 with centres 1.01 apart give 0.01, which is met under a
        // breaking distance of 0.02 and not under 0.005.
        const btScalar distance = length - sphere0->getRadius() - sphere1->getRadius();
        if (!(distance < manifold->getContactBreakingThreshold())) return;
        const btVector3 normal = line / length;
        result->setPersistentManifold(manifold);
        result->addContactPoint(normal, body1->getWorldTransform().getOrigin() + normal * sphere1->getRadius(),
                                distance);
    }

    btCollisionAlgorithm* BulletBallPair::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        // The dispatcher's pool holds algorithms of Bullet's own sizes.
        static_assert(sizeof(BulletBallPair) == sizeof(btSphereSphereCollisionAlgorithm),
                      "our pair must fit where Bullet's would");
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletBallPair));
        // Handed no manifold, Bullet's constructor takes one from the dispatcher and owns it,
        // which is why getAllContactManifolds reports it above.
        return new (memory) BulletBallPair(nullptr, info, body0, body1);
    }
}
