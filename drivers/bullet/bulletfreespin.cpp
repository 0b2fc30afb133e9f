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

        // The turn is split (each part of the energy's flow exactly): the
        // whole body turns about its momentum at |L| / I, I its largest
        // inertia, and about each of its own axes at L_i (1 / I_i - 1 / I).
        // The first commutes with the rest and is taken once; the others
        // are composed symmetrically (second order) over substeps each
        // turning at most SubstepTurn radians. Every part is a rotation, so
        // the momentum is kept exactly, and however vast the inertia of one
        // axis against another nothing runs away: fourth-order steps of the
        // whole turn ran away at an inertia of (1e12, 1, 1e12) (its tiny
        // error of turn about the hard axes put a share of their momentum
        // on the easy one). A symmetric top has one part of its own and
        // turns exactly. Past MostSubsteps (a body turning over 600
        // radians a second about one axis more than another) each turns
        // further, still a rotation, and the energy is put back after
        // them (see KeepEnergy).
        // See Touched: a second.
        constexpr long RecentTouch = 60;

        constexpr double SubstepTurn = 0.01;
        constexpr int MostSubsteps = 1024;
        // The most one pass of KeepEnergy turns the body, in radians.
        constexpr double MostNudge = 0.1;

        double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

        // a then b, each turning what follows it.
        Rotation Product(const Rotation& a, const Rotation& b)
        {
            return Rotation{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
        }

        // The turn by the angle (radians) about the unit axis.
        Rotation About(const Vector& axis, double angle)
        {
            const double s = std::sin(angle / 2);
            return Rotation{std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s};
        }

        // The energy of turning of a body turned so, held at its momentum.
        double Energy(const Rotation& turn, const Vector& momentum, const Vector& inverse)
        {
            const Vector local = turn.Undo(momentum);
            return (local.x * local.x * inverse.x + local.y * local.y * inverse.y + local.z * local.z * inverse.z) / 2;
        }

        // A body's angular velocity in the world where it stands turned so,
        // from its momentum in the world and its inverse inertia in its own
        // frame.
        Vector Velocity(const Rotation& turn, const Vector& momentum, const Vector& inverse)
        {
            const Vector local = turn.Undo(momentum);
            return turn.Apply({local.x * inverse.x, local.y * inverse.y, local.z * inverse.z});
        }

        double Part(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

        // The body turned about its own axis for the seconds, at the rate
        // its momentum about that axis gives it beyond the hardest axis's.
        Rotation AboutOwnAxis(const Rotation& turn, const Vector& momentum, const Vector& extra, int axis,
                              double seconds)
        {
            const double rate = Part(extra, axis) * Part(turn.Undo(momentum), axis);
            if (rate == 0) return turn;
            const Vector unit{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
            return Product(turn, About(unit, rate * seconds));
        }

        // What the body's momentum turns it beyond the hardest axis's rate,
        // each axis's part, in its own frame.
        Vector Extra(const Vector& inverse)
        {
            const double least = std::min(inverse.x, std::min(inverse.y, inverse.z));
            return {inverse.x - least, inverse.y - least, inverse.z - least};
        }

        // The radians the body turns in its own frame in the seconds, beyond
        // its turn about its momentum: none for a body of even inertia or one
        // spinning about a principal axis.
        double OwnTurn(const Rotation& turn, const Vector& momentum, const Vector& inverse, double seconds)
        {
            const Vector extra = Extra(inverse);
            const Vector local = turn.Undo(momentum);
            return (std::fabs(extra.x * local.x) + std::fabs(extra.y * local.y) + std::fabs(extra.z * local.z)) *
                   seconds;
        }

        // The turn a body held at its momentum reaches after the seconds.
        Rotation Turned(Rotation turn, const Vector& momentum, const Vector& inverse, double seconds)
        {
            const double least = std::min(inverse.x, std::min(inverse.y, inverse.z));
            const Vector extra = Extra(inverse);
            const double angle = OwnTurn(turn, momentum, inverse, seconds);
            // Bounded before it becomes a whole number: a body of a tiny
            // inertia on one axis turns through more radians than an int
            // holds.
            const double wanted = std::ceil(angle / SubstepTurn);
            const int count = !(wanted < MostSubsteps) ? MostSubsteps : std::max(1, int(wanted));
            const double h = seconds / count;
            for (int i = 0; i < count; ++i)
            {
                turn = AboutOwnAxis(turn, momentum, extra, 0, h / 2);
                turn = AboutOwnAxis(turn, momentum, extra, 1, h / 2);
                turn = AboutOwnAxis(turn, momentum, extra, 2, h);
                turn = AboutOwnAxis(turn, momentum, extra, 1, h / 2);
                turn = AboutOwnAxis(turn, momentum, extra, 0, h / 2).Normalized();
            }
            const double size = std::sqrt(Dot(momentum, momentum));
            if (!(size > 0)) return turn;
            return Product(About(momentum * (1 / size), size * least * seconds), turn).Normalized();
        }

        // The substeps' error, where they are coarse, drifts the energy while
        // the momentum, held in the world, stays exact: the turn is nudged
        // about the axis along which the energy changes fastest (the body's
        // L x w, seen in its own frame) until the energy is the one it
        // started with. A body turning about a principal axis has no such
        // drift and no such axis.
        // The nudge is no larger than the body turned in its own frame (most),
        // the most the substeps can have erred by: where that axis is the
        // rounding of a body of even inertia or one spinning about a
        // principal axis, the energy's rounding divided by it turned a cube
        // spun about world y by a tenth of a radian about x every few steps
        // (1.07 radians in a second in place of 1), and a body spinning about
        // its hardest axis was knocked into a wobble.
        Rotation KeepEnergy(Rotation turn, const Vector& momentum, const Vector& inverse, double energy, double most)
        {
            if (!(most > 0)) return turn;
            most = std::min(most, MostNudge);
            for (int pass = 0; pass < 2; ++pass)
            {
                const Vector local = turn.Undo(momentum);
                const Vector w{local.x * inverse.x, local.y * inverse.y, local.z * inverse.z};
                const Vector along = local.Cross(w);
                const double size = Dot(along, along);
                const double off = Energy(turn, momentum, inverse) - energy;
                if (!(size > 0) || !std::isfinite(off)) return turn;
                // Turning the body by a (its own frame) changes the energy
                // by -a . (L x w) to first order.
                Vector a = along * (off / size);
                const double length = std::sqrt(Dot(a, a));
                if (!(length > 0)) return turn;
                if (!(length < most)) a = a * (most / length);
                turn = Product(turn, Rotation{1, a.x / 2, a.y / 2, a.z / 2}.Normalized()).Normalized();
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
            const Left* carried = Carried(body);
            const Orientation from = carried != nullptr ? carried->turned : TurnOf(body);
            const Momentum momentum = carried != nullptr ? carried->momentum : MomentumOf(body, from);
            const double size = momentum.x * momentum.x + momentum.y * momentum.y + momentum.z * momentum.z;
            if (!std::isfinite(size) || !(size > SIMD_EPSILON * SIMD_EPSILON)) continue;
            free.push_back(Free{body, momentum, from, body->getAngularVelocity()});
        }
        left.clear();
    }

    const BulletFreeSpin::Left* BulletFreeSpin::Carried(const btRigidBody* body) const
    {
        const Left key{body, {}, {}, {}, {}, {}};
        const auto found = std::lower_bound(left.begin(), left.end(), key);
        if (found != left.end() && found->body == body && found->velocity == body->getAngularVelocity() &&
            found->turn == body->getWorldTransform().getBasis() && found->inertia == body->getLocalInertia())
            return &*found;
        return nullptr;
    }

    // The library's float turn is of length 1 only to about 1e-7; the
    // momentum read through it and the energy reckoned from it then differ
    // by that sliver, and a turned top of inertia (1e12, 1, 1e12) spun at
    // (1, 1, 1) was turned to that slightly wrong energy and spun up to
    // 17,000 radians a second. Both are read through one turn of length 1.
    BulletFreeSpin::Orientation BulletFreeSpin::TurnOf(const btRigidBody* body)
    {
        const btQuaternion turn = body->getWorldTransform().getRotation();
        const Rotation unit = Rotation{turn.w(), turn.x(), turn.y(), turn.z()}.Normalized();
        return Orientation{unit.w, unit.x, unit.y, unit.z};
    }

    BulletFreeSpin::Momentum BulletFreeSpin::MomentumOf(const btRigidBody* body, const Orientation& turned)
    {
        const Rotation turn{turned.w, turned.x, turned.y, turned.z};
        // Along each of the body's axes, its inertia about it times its turn
        // about it.
        const Vector w = Of(body->getAngularVelocity());
        const btVector3& inertia = body->getLocalInertia();
        Vector m{0, 0, 0};
        for (int i = 0; i < 3; ++i)
        {
            const Vector axis = turn.Apply(Vector{i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0});
            m = m + axis * ((axis.x * w.x + axis.y * w.y + axis.z * w.z) * double(inertia[i]));
        }
        return Momentum{m.x, m.y, m.z};
    }

    void BulletFreeSpin::Touched(btDispatcher& dispatcher)
    {
        ++step;
        for (auto it = lasttouch.begin(); it != lasttouch.end();)
            it = step - it->second >= RecentTouch ? lasttouch.erase(it) : std::next(it);
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            if (manifold == nullptr || manifold->getNumContacts() == 0) continue;
            lasttouch[manifold->getBody0()] = step;
            lasttouch[manifold->getBody1()] = step;
        }
        free.erase(std::remove_if(free.begin(), free.end(),
                                  [this](const Free& f) { return lasttouch.count(f.body) > 0; }),
                   free.end());
    }

    void BulletFreeSpin::Solved()
    {
        for (const Free& f : free) f.body->setAngularVelocity(f.velocity);
    }

    void BulletFreeSpin::Turn(btScalar seconds)
    {
        for (const Free& f : free)
        {
            btRigidBody* body = f.body;
            // Stopped after the solve (see BulletRunaways): it stays so.
            if (body->getAngularVelocity().isZero()) continue;
            const Vector momentum = Of(f.momentum);
            const Vector inverse = Of(body->getInvInertiaDiagLocal());
            btTransform place = body->getWorldTransform();
            const Rotation from{f.from.w, f.from.x, f.from.y, f.from.z};
            const Rotation end = KeepEnergy(Turned(from, momentum, inverse, seconds), momentum, inverse,
                                            Energy(from, momentum, inverse), OwnTurn(from, momentum, inverse, seconds));
            place.setRotation(btQuaternion(btScalar(end.x), btScalar(end.y), btScalar(end.z), btScalar(end.w)));
            body->proceedToTransform(place);
            // The velocity of the momentum where the body now stands.
            const Vector velocity = Velocity(end, momentum, inverse);
            body->setAngularVelocity(Of(velocity));
            body->setInterpolationAngularVelocity(Of(velocity));
            left.push_back(Left{body, f.momentum, Orientation{end.w, end.x, end.y, end.z}, body->getAngularVelocity(),
                                body->getWorldTransform().getBasis(), body->getLocalInertia()});
        }
        free.clear();
        std::sort(left.begin(), left.end());
    }

    void BulletFreeSpin::Forget(const btRigidBody* body)
    {
        lasttouch.erase(body);
        free.erase(std::remove_if(free.begin(), free.end(), [body](const Free& f) { return f.body == body; }),
                   free.end());
        left.erase(std::remove_if(left.begin(), left.end(), [body](const Left& l) { return l.body == body; }),
                   left.end());
    }
}
