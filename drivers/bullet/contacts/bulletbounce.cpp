/*
 * Sets how the contact points of one pair bounce before the solve, and corrects the bounce off a
 * fixed body after it. Before the solve, each point passes through Ready, which remembers the
 * deepest bouncing one; Finish then turns that one's height, speed and pull into a share for them
 * all. That memory is never reset, so an object serves one pair for one step. LetOthersAct uses
 * none of it: it reads the impulses the solve left in the manifolds and changes the bodies'
 * velocities.
 */
#include "drivers/bullet/contacts/bulletbounce.h"

#include <algorithm>
#include <cmath>

#include "drivers/bullet/contacts/bulletfriction.h"

namespace Orvane
{
    namespace
    {
        // Units: what Bullet's refresh of a point's depth from its two ends
        // leaves of a depth of 0 at a level's coordinates.
        constexpr btScalar AtTheFace = btScalar(1e-5);
    }

    btScalar BulletBounce::Ready(btManifoldPoint& point, const btRigidBody* first, const btRigidBody* second,
                                 btScalar restitution)
    {
        point.m_combinedRestitution = restitution;
        // Points outlive a step in their manifold, so the flag that Apply set for an earlier
        // bounce is taken off here, or the point would never be pushed out of what it sank into.
        point.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
        // The normal points toward the first body.
        const btVector3& normal = point.m_normalWorldOnB;
        const float closing = float(BulletFriction::RelativeVelocity(first, second, point).dot(normal));
        if (Bounces(restitution, closing)) Meet(point, closing, Pull(first, second, normal));
        return closing;
    }

    void BulletBounce::Finish(const btManifoldArray& manifolds, btScalar restitution) const
    {
        // With no bouncing point noted, what Ready gave the points stands.
        if (!met) return;
        const btScalar share = Share(restitution);
        for (int m = 0; m < manifolds.size(); ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            const btRigidBody* first = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* second = btRigidBody::upcast(manifold->getBody1());
            if (first == nullptr || second == nullptr) continue;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                btManifoldPoint& point = manifold->getContactPoint(p);
                // Measured again, as Ready stores it for the deepest point alone; the velocities
                // must not change between the two calls, or other points would pass the test here.
                const btScalar closing =
                    BulletFriction::RelativeVelocity(first, second, point).dot(point.m_normalWorldOnB);
                if (Bounces(restitution, closing)) Apply(point, closing, share);
            }
        }
    }

    btScalar BulletBounce::Pull(const btRigidBody* first, const btRigidBody* second, const btVector3& normal)
    {
        // Above 0 when the forces press the two together: a first body falling at 10 onto a static
        // second, normal up, gives 10. A static body's inverse mass of 0 drops its term.
        const btVector3 pull =
            second->getTotalForce() * second->getInvMass() - first->getTotalForce() * first->getInvMass();
        return pull.dot(normal);
    }

    bool BulletBounce::Bounces(btScalar restitution, btScalar closing) const
    {
        // A step of 0 bounces nothing, which keeps Apply's division by seconds sound.
        return restitution > 0 && closing > bouncespeed && seconds > 0;
    }

    void BulletBounce::Meet(const btManifoldPoint& point, btScalar closing, btScalar pull)
    {
        // The smallest distance is the deepest, sunk points being below 0; on a tie the first one
        // noted stays.
        if (met && !(point.getDistance() < height)) return;
        met = true;
        height = point.getDistance();
        speed = closing;
        this->pull = pull;
    }

    btScalar BulletBounce::Share(btScalar restitution) const
    {
        if (!met || !(speed > 0)) return restitution;
        // Not met within the step: the bounce is the next step's.
        if (height > 0 && (speed + std::max(pull, btScalar(0)) * seconds) * seconds < height) return 0;
        // Sunk in, as from the meeting.
        const btScalar gap = std::max(height, btScalar(0));
        // The leaving speed carries the body on within this same step, so the a·t·w term is added
        // for w as it is for the speed it came with. With pull 10, step 0.1, speed 2, elasticity
        // 0.5 and no gap, came is 6, kept 1.5, w about 0.82 and the share 0.41. With a gap of 0.1,
        // came is 8 and kept 0: the bounce would not rise back to where the body is, and the share
        // is 0.
        const btScalar step = pull * seconds;
        const btScalar came = speed * speed + step * speed + 2 * pull * gap;
        const btScalar kept = restitution * restitution * came - 2 * pull * gap;
        // The speed w that leaves w² + a·t·w of it.
        const btScalar leaving = kept > 0 ? (std::sqrt(step * step + 4 * kept) - step) / 2 : 0;
        return leaving / speed;
    }

    void BulletBounce::Apply(btManifoldPoint& point, btScalar closing, btScalar share) const
    {
        // A point met ahead at no depth (a flat end's rim corner) comes back
        // from Bullet's refresh a few millionths either side of it, and
        // took the pair's share on the one side and its elasticity on the
        // other: a cone's base landing on a mesh left spinning 15 % apart
        // from the same landing on a box floor. At the face it is sunk.
        const btScalar height = point.getDistance();
        if (height > AtTheFace)
        {
            // The solver takes gap ÷ step off the bounce, so as much is added beforehand, as a
            // part of the closing speed: a gap of 0.02 at step 0.1 and closing 2 adds 0.1. The sum
            // may pass 1.
            point.m_combinedRestitution = share > 0 ? share + height / seconds / closing : 0;
            return;
        }
        // Sunk or at the face, the point keeps the elasticity Ready gave it, and an ERP of 0 stops
        // its depth from adding speed to the bounce.
        point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
        point.m_contactERP = 0;
    }

    void BulletBounce::Leave(btPersistentManifold* manifold, const btVector3& others)
    {
        const int count = manifold->getNumContacts();
        if (count == 0) return;
        btRigidBody* first = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody0()));
        btRigidBody* second = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody1()));
        if (first == nullptr || second == nullptr) return;
        const bool firstmoves = !first->isStaticOrKinematicObject();
        // Goes on only when exactly one of the two can move.
        if (firstmoves == !second->isStaticOrKinematicObject()) return;
        btRigidBody* body = firstmoves ? first : second;
        const btRigidBody* wall = firstmoves ? second : first;
        // The normal points toward the first body; out of the wall here.
        btVector3 out(0, 0, 0), at(0, 0, 0);
        btScalar pushed = 0;
        for (int p = 0; p < count; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            out += point.m_normalWorldOnB;
            at += point.getPositionWorldOnB();
            pushed += point.m_appliedImpulse;
        }
        // Normals that cancel out give no way off the wall, and without a push there is nothing to
        // take back.
        if (!(out.length2() > SIMD_EPSILON) || !(pushed > 0)) return;
        out.normalize();
        if (!firstmoves) out = -out;
        at /= btScalar(count);
        const btScalar toward = -others.dot(out);
        if (!(toward > 0)) return;
        // How much of the push the body may lose and still leave.
        const btVector3 arm = at - body->getCenterOfMassPosition();
        const btVector3 turn = arm.cross(out);
        // The speed along out that a unit impulse at the middle of the points gives the body, its
        // turning included.
        const btScalar give = body->getInvMass() + turn.dot(body->getInvInertiaTensorWorld() * turn);
        if (!(give > 0)) return;
        const btVector3 relative = body->getVelocityInLocalPoint(arm) -
                                   wall->getVelocityInLocalPoint(at - wall->getCenterOfMassPosition());
        const btScalar leaving = relative.dot(out);
        if (!(leaving > 0)) return;
        // No more than the others pushed toward the wall, than the bounce itself gave, or than
        // would stop the body leaving: with toward 3, pushed 5, leaving 2 and give 1, it is 2.
        const btScalar back = std::min({toward, pushed, leaving / give});
        body->applyImpulse(-out * back, arm);
    }

    void BulletBounce::Gather(const std::vector<btPersistentManifold*>& bounced, btDispatcher* dispatcher,
                              std::vector<Others>& others)
    {
        for (const btPersistentManifold* manifold : bounced)
            for (const btCollisionObject* side : {manifold->getBody0(), manifold->getBody1()})
                if (!side->isStaticOrKinematicObject()) others.push_back(Others{side, btVector3(0, 0, 0), false});
        btManifoldArray one;
        const int count = dispatcher->getNumManifolds();
        for (int i = 0; i < count; ++i)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() == 0) continue;
            // A bounce's own push must not count among the others', or it would be weighed against
            // itself.
            if (std::find(bounced.begin(), bounced.end(), manifold) != bounced.end()) continue;
            one.resize(0);
            one.push_back(manifold);
            for (Others& other : others)
            {
                const btCollisionObject* body = other.body;
                if (manifold->getBody0() != body && manifold->getBody1() != body) continue;
                const btCollisionObject* with = manifold->getBody0() == body ? manifold->getBody1() : manifold->getBody0();
                // One movable neighbour is enough, whatever contacts follow; LetOthersAct then
                // passes the body over.
                other.movable = other.movable || !with->isStaticOrKinematicObject();
                other.impulse += BulletFriction::Impulse(one, body);
            }
        }
    }

    void BulletBounce::LetOthersAct(const std::vector<btPersistentManifold*>& bounced, btDispatcher* dispatcher)
    {
        if (bounced.empty()) return;
        std::vector<Others> others;
        // Needs the solve's impulses still in the manifolds, so it belongs after the solve and
        // before the points are met anew.
        Gather(bounced, dispatcher, others);
        for (btPersistentManifold* manifold : bounced)
            for (const Others& other : others)
                if (!other.movable && (manifold->getBody0() == other.body || manifold->getBody1() == other.body))
                    Leave(manifold, other.impulse);
    }
}
