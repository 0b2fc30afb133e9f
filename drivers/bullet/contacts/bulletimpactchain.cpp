#include "drivers/bullet/contacts/bulletimpactchain.h"

#include <algorithm>
#include <vector>

#include "drivers/bullet/contacts/bulletcontactmath.h"

namespace Orvane
{
    namespace
    {
        // A pair's points within this of touching touch (units).
        constexpr btScalar TouchReach = 0.01f;

        // A point whose last solve changed its pair's speed along its normal by
        // more than this carries a load (units a second): the steady press of
        // gravity on a resting body gives it g × step, 0.4 at 25 and 1/60 s.
        constexpr btScalar LoadSpeed = 0.1f;

        // A pressing point backs a pair whose line lies within 60° of its normal.
        constexpr btScalar BackingCosine = 0.5f;

        // The passes a blow may take per pair it can travel through.
        constexpr int PassesPerPair = 2;
        constexpr int MostPasses = 64;

        btRigidBody* Movable(const btCollisionObject* object)
        {
            btRigidBody* body = btRigidBody::upcast(const_cast<btCollisionObject*>(object));
            return body != nullptr && !body->isStaticOrKinematicObject() ? body : nullptr;
        }

        // A pair of free bodies met at one point: the middle of its manifold's
        // points, along their mean normal (toward a), so a face pressed on a
        // face turns neither.
        struct Pair
        {
            btRigidBody* a;
            btRigidBody* b;
            btVector3 point;
            btVector3 normal;
            btScalar elasticity;
            btScalar distance;

            // The speed the two close at along the normal.
            btScalar Closing() const { return (VelocityAt(b, point) - VelocityAt(a, point)).dot(normal); }

            // What the bodies' own forces (gravity) add to it in a step.
            btScalar Pull(btScalar seconds) const
            {
                const btVector3 pull = b->getTotalForce() * b->getInvMass() - a->getTotalForce() * a->getInvMass();
                return std::max(pull.dot(normal), btScalar(0)) * seconds;
            }

            // Closing at the speed given, the two meet within the step.
            bool Meets(btScalar closing, btScalar seconds) const
            {
                return distance <= std::max(closing * seconds, TouchReach);
            }

            // The bounce of the pair's elasticity off each other.
            void Bounce(btScalar closing)
            {
                const btVector3 ra = point - a->getCenterOfMassPosition();
                const btVector3 rb = point - b->getCenterOfMassPosition();
                const btScalar turning = normal.dot((a->getInvInertiaTensorWorld() * ra.cross(normal)).cross(ra)) +
                                         normal.dot((b->getInvInertiaTensorWorld() * rb.cross(normal)).cross(rb));
                const btScalar stiffness = a->getInvMass() + b->getInvMass() + turning;
                if (!(stiffness > 0)) return;
                const btVector3 impulse = normal * ((1 + elasticity) * closing / stiffness);
                a->applyImpulse(impulse, ra);
                b->applyImpulse(-impulse, rb);
            }
        };

        // The normals of the points that pressed on each body in the last
        // solve, sorted by body.
        struct Load
        {
            const btCollisionObject* body;
            const btPersistentManifold* manifold;
            btVector3 normal;
        };
        using Loads = std::vector<Load>;

        const btCollisionObject* Body(const Load& load) { return load.body; }
        const btCollisionObject* Body(const btCollisionObject* body) { return body; }

        Loads Pressing(btPersistentManifold** manifolds, int manifoldcount)
        {
            Loads loads;
            for (int m = 0; m < manifoldcount; ++m)
            {
                const btPersistentManifold* manifold = manifolds[m];
                const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
                const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
                const btScalar inverse = (a != nullptr ? a->getInvMass() : 0) + (b != nullptr ? b->getInvMass() : 0);
                for (int p = 0; p < manifold->getNumContacts(); ++p)
                {
                    const btManifoldPoint& point = manifold->getContactPoint(p);
                    if (!(point.getAppliedImpulse() * inverse > LoadSpeed)) continue;
                    loads.push_back(Load{manifold->getBody0(), manifold, point.m_normalWorldOnB});
                    loads.push_back(Load{manifold->getBody1(), manifold, point.m_normalWorldOnB});
                }
            }
            std::sort(loads.begin(), loads.end(), [](const Load& x, const Load& y) { return x.body < y.body; });
            return loads;
        }

        // Something presses on the body along the line, but for the pair's
        // own points (whose load is the pair's, and goes with its bounce).
        bool Backed(const Loads& loads, const btCollisionObject* body, const btPersistentManifold* own,
                    const btVector3& line)
        {
            auto at = std::lower_bound(loads.begin(), loads.end(), body,
                                       [](const Load& x, const btCollisionObject* y) { return x.body < y; });
            for (; at != loads.end() && at->body == body; ++at)
                if (at->manifold != own && std::fabs(at->normal.dot(line)) > BackingCosine) return true;
            return false;
        }

        bool Loaded(const Loads& loads, const btCollisionObject* body)
        {
            return std::binary_search(loads.begin(), loads.end(), body,
                                      [](const auto& x, const auto& y) { return Body(x) < Body(y); });
        }

        // The pair of free bodies the manifold holds, met at one point; its
        // elasticity not yet asked.
        bool Between(const btPersistentManifold* manifold, Pair& pair)
        {
            pair.a = Movable(manifold->getBody0());
            pair.b = Movable(manifold->getBody1());
            if (pair.a == nullptr || pair.b == nullptr || manifold->getNumContacts() == 0) return false;
            btVector3 point(0, 0, 0), normal(0, 0, 0);
            pair.distance = BT_LARGE_FLOAT;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& contact = manifold->getContactPoint(p);
                point += (contact.getPositionWorldOnA() + contact.getPositionWorldOnB()) / 2;
                normal += contact.m_normalWorldOnB;
                pair.distance = std::min(pair.distance, btScalar(contact.getDistance()));
            }
            if (!(normal.length2() > SIMD_EPSILON)) return false;
            pair.point = point / btScalar(manifold->getNumContacts());
            pair.normal = normal.normalized();
            return true;
        }

        bool Elastic(BulletImpactChain::ElasticityOf elasticity, Pair& pair)
        {
            pair.elasticity = elasticity(pair.a) * elasticity(pair.b);
            return pair.elasticity > 0;
        }

        bool Free(const btPersistentManifold* manifold, BulletImpactChain::ElasticityOf elasticity, Pair& pair)
        {
            return Between(manifold, pair) && Elastic(elasticity, pair);
        }
    }

    void BulletImpactChain::PassAlong(btPersistentManifold** manifolds, int manifoldcount, const btContactSolverInfo& info,
                                      ElasticityOf elasticity)
    {
        if (elasticity == nullptr) return;
        const btScalar seconds = info.m_timeStep;
        const btScalar bouncing = info.m_restitutionVelocityThreshold;
        if (!(seconds > 0)) return;
        // Most islands have no blow between free bodies: they cost one look,
        // which asks the bodies' elasticity only of a pair that closes.
        const auto struck = [seconds, bouncing](const Pair& pair) {
            const btScalar closing = pair.Closing();
            return closing - pair.Pull(seconds) > bouncing && pair.Meets(closing, seconds);
        };
        bool blow = false;
        for (int m = 0; m < manifoldcount && !blow; ++m)
        {
            Pair pair;
            blow = Between(manifolds[m], pair) && struck(pair) && Elastic(elasticity, pair);
        }
        if (!blow) return;
        std::vector<Pair> pairs;
        std::vector<const btPersistentManifold*> owners;
        for (int m = 0; m < manifoldcount; ++m)
        {
            Pair pair;
            if (!Free(manifolds[m], elasticity, pair)) continue;
            pairs.push_back(pair);
            owners.push_back(manifolds[m]);
        }
        if (pairs.empty()) return;
        // Pairs backed by a load on either body are the solver's.
        const Loads loads = Pressing(manifolds, manifoldcount);
        std::vector<Pair> chain;
        for (size_t i = 0; i < pairs.size(); ++i)
        {
            const Pair& pair = pairs[i];
            if (Backed(loads, pair.a, owners[i], pair.normal) || Backed(loads, pair.b, owners[i], pair.normal)) continue;
            chain.push_back(pair);
        }
        // A blow passes along where a struck body touches another at rest;
        // and a blow between two bodies pressed on something across their
        // line (balls on a floor) is theirs alone: solved with the rest, the
        // floor's friction met the whole blow within the step, and a rolling
        // ball struck a resting one of its own mass and elasticity 1 off at
        // 0.62 of its speed and rolled back itself.
        std::vector<const btRigidBody*> hit;
        bool passes = false;
        for (const Pair& pair : chain)
        {
            if (!struck(pair)) continue;
            hit.insert(hit.end(), {pair.a, pair.b});
            passes = passes || Loaded(loads, pair.a) || Loaded(loads, pair.b);
        }
        std::sort(hit.begin(), hit.end());
        const auto wasHit = [&hit](const btRigidBody* body) { return std::binary_search(hit.begin(), hit.end(), body); };
        for (const Pair& pair : chain)
            if (std::fabs(pair.Closing()) <= bouncing && pair.distance <= TouchReach && (wasHit(pair.a) || wasHit(pair.b)))
                passes = true;
        if (!passes) return;
        const int most = std::min(MostPasses, PassesPerPair * int(chain.size()) + 2);
        for (int pass = 0; pass < most; ++pass)
        {
            bool met = false;
            for (Pair& pair : chain)
            {
                const btScalar closing = pair.Closing();
                if (!(closing > bouncing) || !pair.Meets(closing, seconds)) continue;
                pair.Bounce(closing);
                met = true;
            }
            if (!met) return;
        }
    }
}
