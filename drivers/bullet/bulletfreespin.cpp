#include "drivers/bullet/bulletfreespin.h"

#include <algorithm>
#include <cmath>

namespace Orvane
{
    namespace
    {
        // The turn is worked in doubles: a body's momentum is carried from
        // step to step in its angular velocity, and what the step itself adds
        // in rounding stays far below what the library's floats add.
        struct Vector
        {
            double x, y, z;

            Vector operator+(const Vector& v) const { return {x + v.x, y + v.y, z + v.z}; }
            Vector operator*(double s) const { return {x * s, y * s, z * s}; }
            Vector Cross(const Vector& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
        };

        struct Rotation
        {
            double w, x, y, z;

            Rotation operator+(const Rotation& r) const { return {w + r.w, x + r.x, y + r.y, z + r.z}; }
            Rotation operator*(double s) const { return {w * s, x * s, y * s, z * s}; }

            Vector Axis() const { return {x, y, z}; }

            Vector Apply(const Vector& v) const
            {
                const Vector t = Axis().Cross(v) * 2;
                return v + t * w + Axis().Cross(t);
            }

            Vector Undo(const Vector& v) const { return Rotation{w, -x, -y, -z}.Apply(v); }

            Rotation Normalized() const
            {
                const double length = std::sqrt(w * w + x * x + y * y + z * z);
                return *this * (1 / length);
            }
        };

        Vector Of(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
        Vector Of(const BulletFreeSpin::Momentum& m) { return {m.x, m.y, m.z}; }
        btVector3 Of(const Vector& v) { return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z)); }
        Rotation Of(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

        // Each substep turns the body at most this far (radians): the
        // tumbling's error then stays orders below a percent over minutes.
        constexpr double SubstepTurn = 0.01;
        constexpr int MostSubsteps = 64;

        // A body's angular velocity in the world where it stands turned so,
        // from its momentum in the world and its inverse inertia in its own
        // frame.
        Vector Velocity(const Rotation& turn, const Vector& momentum, const Vector& inverse)
        {
            const Vector local = turn.Undo(momentum);
            return turn.Apply({local.x * inverse.x, local.y * inverse.y, local.z * inverse.z});
        }

        // How fast the turn changes at the velocity its momentum gives.
        Rotation Rate(const Rotation& turn, const Vector& momentum, const Vector& inverse)
        {
            const Vector w = Velocity(turn, momentum, inverse);
            // Half the product of the pure rotation (0, w) and the turn.
            return Rotation{-(w.x * turn.x + w.y * turn.y + w.z * turn.z),
                            w.x * turn.w + w.y * turn.z - w.z * turn.y,
                            w.y * turn.w + w.z * turn.x - w.x * turn.z,
                            w.z * turn.w + w.x * turn.y - w.y * turn.x} *
                   0.5;
        }

        // The turn a body held at its momentum reaches after the seconds
        // (Runge-Kutta steps of the fourth order).
        Rotation Turned(Rotation turn, const Vector& momentum, const Vector& inverse, double seconds)
        {
            const Vector start = Velocity(turn, momentum, inverse);
            const double angle = std::sqrt(start.x * start.x + start.y * start.y + start.z * start.z) * seconds;
            const int count = std::min(MostSubsteps, std::max(1, int(std::ceil(angle / SubstepTurn))));
            const double h = seconds / count;
            for (int i = 0; i < count; ++i)
            {
                const Rotation k1 = Rate(turn, momentum, inverse);
                const Rotation k2 = Rate((turn + k1 * (h / 2)).Normalized(), momentum, inverse);
                const Rotation k3 = Rate((turn + k2 * (h / 2)).Normalized(), momentum, inverse);
                const Rotation k4 = Rate((turn + k3 * h).Normalized(), momentum, inverse);
                turn = (turn + (k1 + k2 * 2 + k3 * 2 + k4) * (h / 6)).Normalized();
            }
            return turn;
        }

        bool Finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
    }

    bool BulletFreeSpin::Movable(const btRigidBody* body)
    {
        if (body == nullptr || !body->isActive() || body->isStaticOrKinematicObject() || !(body->getInvMass() > 0))
            return false;
        // A body whose turning is locked or scaled on some axis, or that
        // cannot turn about one, is the library's.
        const btVector3& inverse = body->getInvInertiaDiagLocal();
        return body->getAngularFactor() == btVector3(1, 1, 1) && inverse.x() > 0 && inverse.y() > 0 &&
               inverse.z() > 0 && Finite(inverse);
    }

    void BulletFreeSpin::Begin(const btAlignedObjectArray<btRigidBody*>& bodies, btDynamicsWorld& world)
    {
        free.clear();
        held.clear();
        // Joints join the bodies they hold whether or not the pair collides.
        for (int i = 0; i < world.getNumConstraints(); ++i)
        {
            const btTypedConstraint* joint = world.getConstraint(i);
            if (joint == nullptr || !joint->isEnabled()) continue;
            held.push_back(&joint->getRigidBodyA());
            held.push_back(&joint->getRigidBodyB());
        }
        std::sort(held.begin(), held.end());
        for (int i = 0; i < bodies.size(); ++i)
        {
            btRigidBody* body = bodies[i];
            if (!Movable(body) || body->getNumConstraintRefs() > 0 ||
                std::binary_search(held.begin(), held.end(), static_cast<const btCollisionObject*>(body)))
                continue;
            // A script's torque (or a force off the centre) changes the
            // momentum: the library steps that.
            if (!body->getTotalTorque().isZero()) continue;
            const Momentum momentum = MomentumOf(body);
            const double size = momentum.x * momentum.x + momentum.y * momentum.y + momentum.z * momentum.z;
            if (!std::isfinite(size) || !(size > SIMD_EPSILON * SIMD_EPSILON)) continue;
            free.push_back(Free{body, momentum, body->getWorldTransform().getRotation()});
        }
        left.clear();
    }

    BulletFreeSpin::Momentum BulletFreeSpin::MomentumOf(const btRigidBody* body) const
    {
        const btMatrix3x3& basis = body->getWorldTransform().getBasis();
        const btVector3& velocity = body->getAngularVelocity();
        const Left key{body, {}, {}, {}, {}};
        const auto found = std::lower_bound(left.begin(), left.end(), key);
        if (found != left.end() && found->body == body && found->velocity == velocity && found->turn == basis &&
            found->inertia == body->getLocalInertia())
            return found->momentum;
        // Along each of the body's axes, its inertia about it times its turn
        // about it.
        const Vector w = Of(velocity);
        const btVector3& inertia = body->getLocalInertia();
        Vector m{0, 0, 0};
        for (int i = 0; i < 3; ++i)
        {
            const Vector axis = Of(basis.getColumn(i));
            m = m + axis * ((axis.x * w.x + axis.y * w.y + axis.z * w.z) * double(inertia[i]));
        }
        return Momentum{m.x, m.y, m.z};
    }

    void BulletFreeSpin::Solved(btOverlappingPairCache& overlaps)
    {
        if (free.empty()) return;
        touched.clear();
        const btBroadphasePairArray& pairs = overlaps.getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i)
        {
            touched.push_back(static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject));
            touched.push_back(static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject));
        }
        std::sort(touched.begin(), touched.end());
        free.erase(std::remove_if(free.begin(), free.end(),
                                  [this](const Free& f) {
                                      // A body stopped (see BulletRunaways) stays so.
                                      return f.body->getAngularVelocity().isZero() ||
                                             std::binary_search(touched.begin(), touched.end(),
                                                                static_cast<const btCollisionObject*>(f.body));
                                  }),
                   free.end());
    }

    void BulletFreeSpin::Turn(btScalar seconds)
    {
        for (const Free& f : free)
        {
            btRigidBody* body = f.body;
            const Vector momentum = Of(f.momentum);
            const Vector inverse = Of(body->getInvInertiaDiagLocal());
            btTransform place = body->getWorldTransform();
            const Rotation end = Turned(Of(f.from), momentum, inverse, seconds);
            place.setRotation(btQuaternion(btScalar(end.x), btScalar(end.y), btScalar(end.z), btScalar(end.w)));
            body->proceedToTransform(place);
            // The velocity of the momentum where the body now stands, as the
            // library holds its turn.
            const Vector velocity = Velocity(Of(place.getRotation()), momentum, inverse);
            body->setAngularVelocity(Of(velocity));
            body->setInterpolationAngularVelocity(Of(velocity));
            left.push_back(Left{body, f.momentum, body->getAngularVelocity(), body->getWorldTransform().getBasis(),
                                body->getLocalInertia()});
        }
        free.clear();
        std::sort(left.begin(), left.end());
    }

    void BulletFreeSpin::Forget(const btRigidBody* body)
    {
        free.erase(std::remove_if(free.begin(), free.end(), [body](const Free& f) { return f.body == body; }),
                   free.end());
        left.erase(std::remove_if(left.begin(), left.end(), [body](const Left& l) { return l.body == body; }),
                   left.end());
    }
}
