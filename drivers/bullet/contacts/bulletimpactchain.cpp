#include "drivers/bullet/contacts/bulletimpactchain.h"

#include <algorithm>
#include <vector>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        // A point whose last solve changed its pair's speed along its normal by
        // more than this carries a load (units a second): the steady press of
        // gravity on a resting body gives it g × step, 0.4 at 25 and 1/60 s.
        constexpr btScalar LoadSpeed = 0.1f;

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
                return distance <= std::max(closing * seconds, BulletTuning::TouchReach);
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
                if (at->manifold != own && std::fabs(at->normal.dot(line)) > BulletTuning::SupportCosine) return true;
            return false;
        }

        // Something presses on the body across the line (a ball on a floor).
        bool Resting(const Loads& loads, const btCollisionObject* body, const btVector3& line)
        {
            auto at = std::lower_bound(loads.begin(), loads.end(), body,
                                       [](const Load& x, const btCollisionObject* y) { return x.body < y; });
            for (; at != loads.end() && at->body == body; ++at)
                if (std::fabs(at->normal.dot(line)) <= BulletTuning::SupportCosine) return true;
            return false;
        }

        // The pair's line lies level, within 15° (across its gravity).
        bool Level(const Pair& pair)
        {
            const btVector3& gravity = pair.a->getGravity();
            return std::fabs(pair.normal.dot(gravity)) <= BulletTuning::LevelSine * gravity.length();
        }

        bool Loaded(const Loads& loads, const btCollisionObject* body)
        {
            return std::binary_search(loads.begin(), loads.end(), body,
                                      [](const auto& x, const auto& y) { return Body(x) < Body(y); });
        }

        // The body is a ball (a sphere, or a compound of one placed sphere):
        // its centre and radius in the world.
        bool Ball(const btCollisionObject* body, btVector3& centre, btScalar& radius)
        {
            const btCollisionShape* shape = body->getCollisionShape();
            btTransform place = body->getWorldTransform();
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                if (compound->getNumChildShapes() != 1) return false;
                place = place * compound->getChildTransform(0);
                shape = compound->getChildShape(0);
            }
            if (shape->getShapeType() != SPHERE_SHAPE_PROXYTYPE) return false;
            centre = place.getOrigin();
            radius = static_cast<const btSphereShape*>(shape)->getRadius();
            return true;
        }

        // A ball of the island, and the least x it reaches.
        struct Placed
        {
            btRigidBody* body;
            btVector3 centre;
            btScalar radius;
            btScalar from;
        };

        // The two balls touch: met through their centres.
        bool Touching(const Placed& a, const Placed& b, Pair& pair)
        {
            const btVector3 line = a.centre - b.centre;
            const btScalar length = line.length();
            if (!(length > SIMD_EPSILON)) return false;
            pair.a = a.body;
            pair.b = b.body;
            pair.distance = length - a.radius - b.radius;
            if (!(pair.distance <= BulletTuning::TouchReach)) return false;
            pair.normal = line / length;
            pair.point = (a.centre - pair.normal * a.radius + b.centre + pair.normal * b.radius) / 2;
            return true;
        }

        using Met = std::vector<std::pair<const btCollisionObject*, const btCollisionObject*>>;

        Met::value_type Key(const btCollisionObject* a, const btCollisionObject* b)
        {
            return a < b ? Met::value_type(a, b) : Met::value_type(b, a);
        }

        // Balls of the island that touch without a point between them: a
        // pair of spheres keeps its point only within the manifold's breaking
        // distance (`BulletBallPair`), and the solver gets no pair without
        // one, so small balls touching in a row (a rack, two strikers rolling
        // in together) a hair further apart are not met where they touch.
        // In the island's order, swept along x.
        void TouchingBalls(btCollisionObject** bodies, int count, const Met& met, std::vector<Pair>& pairs)
        {
            std::vector<Placed> balls;
            for (int i = 0; i < count; ++i)
            {
                Placed ball{Movable(bodies[i]), btVector3(0, 0, 0), 0, 0};
                if (ball.body == nullptr || !Ball(ball.body, ball.centre, ball.radius)) continue;
                ball.from = ball.centre.x() - ball.radius;
                balls.push_back(ball);
            }
            std::stable_sort(balls.begin(), balls.end(), [](const Placed& x, const Placed& y) { return x.from < y.from; });
            for (size_t i = 0; i < balls.size(); ++i)
            {
                const btScalar to = balls[i].centre.x() + balls[i].radius + BulletTuning::TouchReach;
                for (size_t j = i + 1; j < balls.size() && balls[j].from <= to; ++j)
                {
                    Pair pair;
                    if (std::binary_search(met.begin(), met.end(), Key(balls[i].body, balls[j].body))) continue;
                    if (Touching(balls[i], balls[j], pair)) pairs.push_back(pair);
                }
            }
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

        // The pair takes part in the chain: it bounces, or it meets without
        // a bounce along a level line while each body rests on something
        // across it (balls rolling on a floor).
        bool Takes(BulletImpactChain::ElasticityOf elasticity, const Loads& loads, Pair& pair)
        {
            return Elastic(elasticity, pair) ||
                   (Level(pair) && Resting(loads, pair.a, pair.normal) && Resting(loads, pair.b, pair.normal));
        }
    }

    bool BulletImpactChain::PassAlong(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                                      int manifoldcount, const btContactSolverInfo& info, ElasticityOf elasticity)
    {
        if (elasticity == nullptr) return false;
        const btScalar seconds = info.m_timeStep;
        const btScalar bouncing = info.m_restitutionVelocityThreshold;
        if (!(seconds > 0)) return false;
        // Most islands have no blow between free bodies: they cost one look,
        // which asks the bodies' elasticity only of a pair that closes.
        const auto struck = [seconds, bouncing](const Pair& pair) {
            const btScalar closing = pair.Closing();
            return closing - pair.Pull(seconds) > bouncing && pair.Meets(closing, seconds);
        };
        bool closes = false;
        for (int m = 0; m < manifoldcount && !closes; ++m)
        {
            Pair pair;
            closes = Between(manifolds[m], pair) && struck(pair);
        }
        if (!closes) return false;
        // Pairs backed by a load on either body are the solver's.
        const Loads loads = Pressing(manifolds, manifoldcount);
        bool blow = false;
        for (int m = 0; m < manifoldcount && !blow; ++m)
        {
            Pair pair;
            blow = Between(manifolds[m], pair) && struck(pair) && Takes(elasticity, loads, pair);
        }
        if (!blow) return false;
        std::vector<Pair> pairs;
        std::vector<const btPersistentManifold*> owners;
        Met met;
        for (int m = 0; m < manifoldcount; ++m)
        {
            Pair pair;
            if (!Between(manifolds[m], pair)) continue;
            met.push_back(Key(pair.a, pair.b));
            if (!Takes(elasticity, loads, pair)) continue;
            pairs.push_back(pair);
            owners.push_back(manifolds[m]);
        }
        std::sort(met.begin(), met.end());
        std::vector<Pair> touching;
        TouchingBalls(bodies, count, met, touching);
        for (Pair& pair : touching)
        {
            if (!Level(pair) || !Resting(loads, pair.a, pair.normal) || !Resting(loads, pair.b, pair.normal) ||
                !Elastic(elasticity, pair))
                continue;
            pairs.push_back(pair);
            owners.push_back(nullptr);
        }
        if (pairs.empty()) return false;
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
            if (std::fabs(pair.Closing()) <= bouncing && pair.distance <= BulletTuning::TouchReach &&
                (wasHit(pair.a) || wasHit(pair.b)))
                passes = true;
        if (!passes) return false;
        const int most = std::min(MostPasses, PassesPerPair * int(chain.size()) + 2);
        bool bounced = false;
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
            bounced = bounced || met;
            if (!met) return bounced;
        }
        return bounced;
    }
}
