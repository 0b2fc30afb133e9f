#include "drivers/bullet/contacts/bulletsolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "drivers/bullet/contacts/bulletrimpush.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        // A force on a body beyond its weight by more than this share of it
        // pushes it (a script's push, a vehicle's drive).
        constexpr btScalar PushShare = 0.001f;

        // Seconds a pile's body may take from waking to come to rest before the pile is shuffled.
        constexpr btScalar RestlessAfter = 2.5f;

        // The share of their depth a pile's contacts push out each step (Bullet's default is 0.2).
        constexpr btScalar PileErp = 0.1f;

        // A body weighed for the solve weighs as much on what it rests on:
        // on a seesaw a light box on the plank, weighed a share of the
        // plank, held up a box fifty times heavier at the other end. A body
        // rests on another that lies below it more than 15° off the level
        // (BulletTuning::LevelSine).

        // Two bodies of a pile move against each other slower than this
        // (units a second) along their contact's normal when still against
        // each other: a body weighed beside one it moves against takes or
        // gives a blow as a heavier body.
        constexpr btScalar StillApart = 0.005f;

        // The most passes an island of jointed bodies of different masses is solved with (see JointPasses).
        constexpr int MostJointPasses = 3000;
        // The most bodies an island may hold to be solved as a stack (see
        // StackPasses): a tower of boxes or a light body pressed between
        // heavy ones, not a pile, whose passes would cost too much.
        constexpr int MostStackBodies = 12;

        // How many times Bullet's passes a pile of mixed masses is solved
        // with: one whose touching bodies differ in weight by more than the
        // weighing's ratio. Even weighed, the passes carry a heavy body's
        // push through lighter ones slowly: a pile of boxes and hulls of
        // masses 0.1 … 100 crept by hundredths a second at Bullet's passes
        // and most often stayed awake. Piles of one mass keep Bullet's count.
        constexpr int MixedPilePasses = 2;

        // How many times Bullet's passes a stack of bodies of like weight is
        // solved with. Pushed near its floor's grip, a stack rocks forward
        // onto its lowest box's leading corners, which need all but a few
        // hundredths of their grip; at Bullet's passes the solve shared the
        // weight between the two unevenly, one corner's grip ran out, and a
        // stack of four pushed at 88 of the 90 its floor holds turned about
        // the vertical and came apart (so does Bullet's own solver with 30,
        // 60 or 120 passes; twice ours hold it to 0.03).
        constexpr int StackedPasses = 2;

        // How many times Bullet's passes such a stack is solved with while a
        // body of it is pushed by a force of its own, as its lowest box is
        // held within its floor's grip. The two leading corners carry all but
        // a few hundredths of the column's weight and need all but a few
        // hundredths of their grip; the tall column above rocks by a hair and
        // shifts the weight from one corner to the other, and whichever got
        // less slipped. At twice Bullet's passes stacks of five pushed at
        // 0.98 of the grip came apart within 20 steps; at four times a stack
        // of five crept 0.024 to 0.027 in 5 s, at eight 0.012 to 0.015
        // (Bullet's own solver comes apart at 30 and 60 passes and, for a
        // stack of four, at 300).
        constexpr int PushedStackPasses = 8;

        // How much of the ground's grip under a stack its last solve spent
        // before the stack takes StackedPasses: the leading corners' uneven
        // share runs one of them out of grip only near the whole of it, and a
        // stack standing still (columns in a pile) keeps Bullet's count. Half,
        // not nearer the whole: a walker's push on a stack of two swung about
        // three quarters, the count changed step to step, and the top box
        // turned 21° and ran ahead of the walker.
        constexpr btScalar StackedGripShare = 0.5f;

        // How many times Bullet's passes a small island takes in a step in
        // which a body weighed under a heavier one meets it (a heavy box
        // landing on a light one): weighed, every such pair is a pair three
        // apart, and at Bullet's passes the landing's push was shared
        // unevenly between the heavy box's corners, which left the light box
        // sliding and turning at 0.047 units a second (0.006 for a pair of
        // like masses); at four times, 0.002. One step's cost, not a stack's.
        constexpr int LandingPasses = 4;

        // Whether the last solve held the manifold's points with at least
        // StackedGripShare of the friction they could give.
        bool NearItsGrip(const btPersistentManifold* manifold)
        {
            btScalar grip = 0;
            btScalar held = 0;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                grip += point.m_combinedFriction * point.m_appliedImpulse;
                held += btSqrt(point.m_appliedImpulseLateral1 * point.m_appliedImpulseLateral1 +
                               point.m_appliedImpulseLateral2 * point.m_appliedImpulseLateral2);
            }
            return grip > 0 && held >= StackedGripShare * grip;
        }

        // How far (units) a pile's contact reaches against a body's roll and
        // spin, times the force pressing it: a ball of radius 0.5 held in a
        // pile stays put on a tilt of up to about 11°. At 0.02 (about 2°) the
        // round bodies of a pile of mixed masses kept rocking and rolling by
        // hundredths a second, and a pile of a hundred often stayed awake.
        constexpr btScalar PileRollingFriction = 0.1f;
        // A round body of a pile that stands on one surface alone and only
        // leans on its neighbours (balls side by side) is held by this much,
        // and only where that holds it: on a slope too steep for it (over
        // about 2° for a ball of radius 0.5) it rolls as a lone ball does.
        // Held by the pile's 0.1 on any slope up to 11°, balls and lying
        // cylinders touching side by side on a ramp never set off.
        constexpr btScalar LeaningRollingFriction = 0.02f;
        // On level ground (a lift under this: a slope under about 0.1° for a
        // ball of radius 0.5) a round body that rolls on with all it leans
        // on, each of them travelling, is not held at all: held, a striker
        // that caught up with the ball it struck rolled on touching it as a
        // pile, and the two stopped within a second where a lone ball rolls
        // on (struck at 1, both stopped at 0.28 where both roll on at 0.45).
        constexpr btScalar LevelTilt = 0.001f;
        // Nor is one whose own place moves faster than this (units a second),
        // whatever it leans on: a pile's bodies creep by hundredths, a body
        // rolled or struck on level ground rolls on. Held while a neighbour
        // lagged or it had drawn a hair away from it, the last of four lying
        // cylinders rolled side by side at 0.3 stopped dead within two
        // seconds, and a ball struck at 2 through a touching row of three
        // left at 0.64 of the blow where it rolls on at 5/7.
        constexpr btScalar RollingOn = 0.2f;
        // The most a neighbour beside a round body on a slope may lie down or
        // up the slope from straight across it (the sine: about 10°) and
        // still count as beside it: touching balls let go side by side on a
        // ramp stay side by side as they roll.
        constexpr btScalar AcrossSlope = 0.17f;

        // Units. A struck pair's overlap is pushed out by moving the two
        // (see BulletSolver::Blow) until it is shallower than this; what is
        // left goes out as velocity, at a fifth of it a step: under a
        // hundredth of a unit a second.
        constexpr btScalar BlowSettled = 0.0001f;
        // Units a second. A pair of free bodies closing faster than this
        // meets in a blow (see BulletSolver::Strike): at a pile's still
        // speed (half a unit a second) a ball rolled at 0.5 into a resting
        // one on a mesh or the terrain was left out, and the overlap of the
        // knock rolled the two apart at a tenth of that.
        constexpr btScalar MeetingSpeed = 0.1f;
        // How many bodies along a touching row a struck body's backing is
        // followed once the blow has been passed along (see
        // BulletSolver::FreedByChain): further on, it counts as backed, so
        // that a pile's web of touches is not walked every way.
        constexpr size_t BackingReach = 8;
        // Units a second. The least split push a row behind a struck pair
        // holds with (see BulletSolver::HoldBehind): Bullet's split push
        // passes over a row without a push of its own, which then stops
        // nothing. Over a step it moves a body by under a ten-millionth.
        constexpr btScalar HoldingPush = 1e-6f;

        // The steps between sweeps of the tracks of bodies no longer met.
        constexpr unsigned TrackSweep = 64;

        // A weight a body was given is kept into the next solve of its island
        // when it was given within this many seconds of the body's time
        // awake (a few steps): a solve between that was not of a pile of
        // mixed masses, or a sleep, lets it go.
        constexpr btScalar HeldFor = 0.05f;

        // The weight a body holds, and when it was given it (milliseconds of
        // its time awake), in the body's two free user indices.
        btScalar HeldWeight(const btCollisionObject* body)
        {
            static_assert(sizeof(float) == sizeof(int), "a weight is held in an int");
            const int bits = body->getUserIndex2();
            float held = 0;
            std::memcpy(&held, &bits, sizeof held);
            // Bullet's index starts at -1, which reads as no number.
            return std::isfinite(held) ? btScalar(held) : 0;
        }

        void HoldWeight(btCollisionObject* body, btScalar weight, int awake)
        {
            const float held = float(weight);
            int bits = 0;
            std::memcpy(&bits, &held, sizeof bits);
            body->setUserIndex2(bits);
            body->setUserIndex(awake);
        }

        bool Movable(const btCollisionObject* object)
        {
            return btRigidBody::upcast(object) != nullptr && !object->isStaticOrKinematicObject();
        }

        // A point of the manifold touches.
        bool Touching(const btPersistentManifold* manifold)
        {
            for (int p = 0; p < manifold->getNumContacts(); ++p)
                if (manifold->getContactPoint(p).getDistance() <= BulletTuning::TouchReach) return true;
            return false;
        }

        // Two bodies that can move touch at the manifold's points.
        bool TouchingPair(const btPersistentManifold* manifold)
        {
            return Movable(manifold->getBody0()) && Movable(manifold->getBody1()) && Touching(manifold);
        }

        // How fast the two close at the point along its normal (parting
        // below 0); the normal points from the second body toward the first.
        btScalar ClosingAt(const btPersistentManifold* manifold, const btManifoldPoint& point)
        {
            return (VelocityAt(manifold->getBody1(), point.getPositionWorldOnB()) -
                    VelocityAt(manifold->getBody0(), point.getPositionWorldOnA()))
                .dot(point.m_normalWorldOnB);
        }

        // Two bodies that can move touch at the manifold's points, or one of
        // its points closes within the step (a body landing on another).
        bool MeetingPair(const btPersistentManifold* manifold, btScalar seconds)
        {
            if (!Movable(manifold->getBody0()) || !Movable(manifold->getBody1())) return false;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btScalar closing = ClosingAt(manifold, point);
                if (point.getDistance() <= BulletTuning::TouchReach + std::max(btScalar(0), closing) * seconds)
                    return true;
            }
            return false;
        }

        // The body's velocity (none for a body that does not move).
        btVector3 SpeedOf(const btCollisionObject* body)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            return rigid != nullptr ? rigid->getLinearVelocity() : btVector3(0, 0, 0);
        }

        // Something beside its weight pushes the body.
        bool Pushed(const btRigidBody* body)
        {
            const btVector3 weight = body->getGravity() * body->getMass();
            const btVector3 beyond = body->getTotalForce() - weight;
            const btScalar least = PushShare * std::max(weight.length(), body->getMass());
            return beyond.length2() > least * least || body->getTotalTorque().length2() > least * least;
        }

        bool Still(const btRigidBody* body)
        {
            return BulletMotion::AtRest(body, BulletMotion::Still) && !Pushed(body);
        }

        // The two bodies' points slide past each other slower than a body at
        // rest moves: they move together (the one may land on the other).
        bool Together(const btPersistentManifold* manifold)
        {
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (!BulletMotion::MovingTogether(manifold->getBody0(), point.getPositionWorldOnA(),
                                                  manifold->getBody1(), point.getPositionWorldOnB(),
                                                  point.m_normalWorldOnB, BulletMotion::Unslipping))
                    return false;
            }
            return true;
        }

        // A sphere, a capsule, a cylinder or a cone (or a compound of one):
        // a shape that touches at a point or along a line and can roll.
        bool Round(const btCollisionShape* shape)
        {
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                return compound->getNumChildShapes() == 1 && Round(compound->getChildShape(0));
            }
            switch (shape->getShapeType())
            {
            case SPHERE_SHAPE_PROXYTYPE:
            case CAPSULE_SHAPE_PROXYTYPE:
            case CYLINDER_SHAPE_PROXYTYPE:
            case CONE_SHAPE_PROXYTYPE: return true;
            default: return false;
            }
        }

        // A cone (or a compound of one).
        bool Cone(const btCollisionShape* shape)
        {
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                return compound->getNumChildShapes() == 1 && Cone(compound->getChildShape(0));
            }
            return shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
        }

        // The contacts of a round body of a pile resist its roll and spin by
        // the friction the reach gives for it (see RollingReach). Boxes and
        // hulls stand on faces and are left as they are: the resistance,
        // taken at one of their points about axes of its own, walked towers
        // sideways.
        //
        // Bullet holds a point's rolling and spinning impulse under the
        // friction times the point's push, but never over the friction
        // itself: a point pressed by more than a unit of impulse a step (a
        // body of mass over about 2.4 at our gravity and step, or one that
        // bears others) resisted as if it were pressed by one, and a heavy
        // ball or capsule rolled on in a pile as if on ice. The friction each
        // point is given is scaled by the push it took in the last step, so
        // that the bound Bullet meets is the friction times the push.
        template <typename Reach>
        void ResistRolling(btPersistentManifold** manifolds, int manifoldcount, Reach reach)
        {
            for (int m = 0; m < manifoldcount; ++m)
            {
                btPersistentManifold* manifold = manifolds[m];
                if (manifold->getNumContacts() == 0) continue;
                const btScalar friction = std::max(reach(manifold->getBody0()), reach(manifold->getBody1()));
                // Points given none before are left alone.
                if (friction == 0 && manifold->getContactPoint(0).m_combinedRollingFriction == 0) continue;
                for (int p = 0; p < manifold->getNumContacts(); ++p)
                {
                    btManifoldPoint& point = manifold->getContactPoint(p);
                    const btScalar held = friction * std::max(btScalar(1), point.m_appliedImpulse);
                    point.m_combinedRollingFriction = held;
                    point.m_combinedSpinningFriction = held;
                }
            }
        }

        // The fastest the two move at each other's points along the normals, closing or parting.
        btScalar Apart(const btPersistentManifold* manifold)
        {
            btScalar most = 0;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btScalar closing = ClosingAt(manifold, point);
                most = std::max(most, std::fabs(closing));
            }
            return most;
        }

        // Friction holds the two together along their contact.
        bool Gripping(const btPersistentManifold* manifold)
        {
            for (int p = 0; p < manifold->getNumContacts(); ++p)
                if (manifold->getContactPoint(p).m_combinedFriction > 0) return true;
            return false;
        }

        // A neighbour leaned on (its normal toward the body) lies beside the
        // body across the slope of its support (the support's normal toward
        // it): it neither holds the body back from rolling down the slope
        // nor pushes it down.
        bool Across(const btVector3& gravity, const btVector3& support, const btVector3& lean)
        {
            const btVector3 down = gravity - support * gravity.dot(support);
            if (!(down.length2() > 0)) return false;
            return std::fabs(lean.dot(down)) < AcrossSlope * down.length();
        }
    }

    void BulletSolver::Survey(btPersistentManifold** manifolds, int manifoldcount)
    {
        survey.assign(size_t(manifoldcount), 0);
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!TouchingPair(manifold)) continue;
            unsigned char found = PairTouches;
            // Each point's speeds once, for both tests.
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btVector3 first = VelocityAt(manifold->getBody0(), point.getPositionWorldOnA());
                const btVector3 second = VelocityAt(manifold->getBody1(), point.getPositionWorldOnB());
                if (point.getDistance() <= BulletTuning::TouchReach &&
                    (second - first).dot(point.m_normalWorldOnB) > MeetingSpeed)
                    found |= PointCloses;
                const btVector3 between = first - second;
                if (!(between.length2() < BulletTuning::LandingSpeed * BulletTuning::LandingSpeed)) found |= PointFast;
            }
            survey[size_t(m)] = found;
        }
    }

    bool BulletSolver::Pile(btPersistentManifold** manifolds, int manifoldcount) const
    {
        bool touching = false;
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touches(m)) continue;
            if (survey[size_t(m)] & PointFast) return false;
            for (const btCollisionObject* body : {manifold->getBody0(), manifold->getBody1()})
                if (!(btRigidBody::upcast(body)->getLinearVelocity().length2() <
                      BulletTuning::LandingSpeed * BulletTuning::LandingSpeed))
                    return false;
            touching = true;
        }
        return touching;
    }

    void BulletSolver::Settle(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                              int manifoldcount)
    {
        calm.clear();
        unsettled.clear();
        for (int b = 0; b < count; ++b)
        {
            const btRigidBody* body = btRigidBody::upcast(bodies[b]);
            if (body != nullptr && !body->isStaticOrKinematicObject() && Still(body)) calm.push_back(body);
        }
        if (calm.empty()) return;
        std::sort(calm.begin(), calm.end());
        // A still body touching one that moves is struck or pushed by it.
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touches(m)) continue;
            const bool still = Calm(manifold->getBody0()) && Calm(manifold->getBody1());
            if (!still) unsettled.insert(unsettled.end(), {manifold->getBody0(), manifold->getBody1()});
        }
        std::sort(unsettled.begin(), unsettled.end());
        calm.erase(std::remove_if(calm.begin(), calm.end(),
                                  [this](const btCollisionObject* body) {
                                      return std::binary_search(unsettled.begin(), unsettled.end(), body);
                                  }),
                   calm.end());
    }

    bool BulletSolver::Calm(const btCollisionObject* body) const
    {
        return std::binary_search(calm.begin(), calm.end(), body);
    }

    void BulletSolver::Lean(btPersistentManifold** manifolds, int manifoldcount)
    {
        leaning.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touching(manifold)) continue;
            for (int side = 0; side < 2; ++side)
            {
                const btCollisionObject* body = side == 0 ? manifold->getBody0() : manifold->getBody1();
                const btCollisionObject* other = side == 0 ? manifold->getBody1() : manifold->getBody0();
                const btRigidBody* rigid = btRigidBody::upcast(body);
                if (rigid == nullptr || body->isStaticOrKinematicObject() || !Round(body->getCollisionShape())) continue;
                const btManifoldPoint& point = manifold->getContactPoint(0);
                // The normal points toward the first body.
                const btVector3 normal = side == 0 ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                const btVector3& gravity = rigid->getGravity();
                const btScalar rise = -normal.dot(gravity);
                const btScalar slant = BulletTuning::SupportCosine * gravity.length();
                Lie lie{body, 0, 0, 0, 0, 0, 0, normal};
                if (rise > slant)
                {
                    lie.supports = 1;
                    // How far a roll must lift it, for each unit along the slope.
                    const btScalar level = rise / gravity.length();
                    const btScalar across = std::sqrt(std::max(btScalar(0), 1 - level * level));
                    const btVector3 at = side == 0 ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
                    lie.tilt = across / level * std::fabs((at - rigid->getCenterOfMassPosition()).dot(normal));
                }
                else if (rise < -slant && Movable(other))
                    lie.bears = 1;
                else if (Movable(other))
                    (RollTogether(body, other) ? lie.together : lie.apart) = 1;
                leaning.push_back(lie);
            }
        }
        // A body's supports first, so that each neighbour is seen against
        // the slope it stands on.
        std::sort(leaning.begin(), leaning.end(), [](const Lie& x, const Lie& y) {
            return x.body < y.body || (x.body == y.body && x.supports > y.supports);
        });
        // One entry a body.
        size_t out = 0;
        for (size_t i = 0; i < leaning.size(); ++i)
        {
            if (out > 0 && leaning[out - 1].body == leaning[i].body)
            {
                Lie& kept = leaning[out - 1];
                const Lie& next = leaning[i];
                kept.supports += next.supports;
                kept.bears += next.bears;
                if (next.apart + next.together > 0 && kept.supports == 1 &&
                    Across(btRigidBody::upcast(kept.body)->getGravity(), kept.normal, next.normal))
                    ++kept.across;
                else
                {
                    kept.apart += next.apart;
                    kept.together += next.together;
                }
                kept.tilt = std::max(kept.tilt, next.tilt);
                continue;
            }
            leaning[out++] = leaning[i];
        }
        leaning.resize(out);
    }

    bool BulletSolver::Travels(const btCollisionObject* body) const { return Travels(body, BulletTuning::TravelSpeed); }

    bool BulletSolver::Travels(const btCollisionObject* body, btScalar speed) const
    {
        // Met in this step or the last: older tracks are left for the
        // sweep (see allSolved).
        const Track* track = FindTrack(body);
        return track != nullptr && track->seen + 1 >= step && !BulletMotion::Under(track->speed, speed);
    }

    bool BulletSolver::RollTogether(const btCollisionObject* body, const btCollisionObject* other) const
    {
        const bool mine = Travels(body);
        if (mine == Travels(other)) return mine;
        // Struck by the other, it moves with it before its place is seen to
        // travel: held meanwhile, a ball struck at 0.3 with elasticity 0 and
        // its striker stopped within a second.
        const btVector3& now = btRigidBody::upcast(body)->getLinearVelocity();
        const btVector3& theirs = btRigidBody::upcast(other)->getLinearVelocity();
        return !BulletMotion::Under(now, BulletTuning::TravelSpeed) &&
               !BulletMotion::Under(theirs, BulletTuning::TravelSpeed) &&
               BulletMotion::Under(now - theirs, BulletTuning::TravelSpeed / 2);
    }

    void BulletSolver::Forget(const btCollisionObject* body)
    {
        EraseTrack(body);
        blows.erase(std::remove_if(blows.begin(), blows.end(),
                                   [body](const Blow& blow) { return blow.first == body || blow.second == body; }),
                    blows.end());
    }

    void BulletSolver::Strike(btPersistentManifold** manifolds, int manifoldcount)
    {
        backedblows.clear();
        backednormals.clear();
        holds.clear();
        bool meeting = false;
        for (int m = 0; m < manifoldcount && !meeting; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            meeting = Touches(m) &&
                      ((survey[size_t(m)] & PointCloses) || Struck(manifold->getBody0(), manifold->getBody1()));
        }
        if (!meeting) return;
        // What touches each body, and from which side (the normal toward it).
        touches.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (point.getDistance() > BulletTuning::TouchReach) continue;
                // The normal points from the second body toward the first.
                touches.push_back(Touch{manifold->getBody0(), manifold->getBody1(), point.m_normalWorldOnB});
                touches.push_back(Touch{manifold->getBody1(), manifold->getBody0(), -point.m_normalWorldOnB});
            }
        }
        std::sort(touches.begin(), touches.end(), [](const Touch& x, const Touch& y) { return x.body < y.body; });
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touches(m)) continue;
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            const auto at = std::find_if(blows.begin(), blows.end(), [a, b](const Blow& blow) {
                return (blow.first == a && blow.second == b) || (blow.first == b && blow.second == a);
            });
            const bool blow = (survey[size_t(m)] & PointCloses) != 0;
            if (!blow && at == blows.end()) continue;
            // Pushed apart, each goes the way the normal leads it; one that
            // something else backs that way is pushed into that, and the
            // push out is left to the velocities (a light box under a heavy
            // one that landed on it was pushed through the floor).
            // A pair the impact chain freed stays free while its backing
            // rows still lead to a body that leaves (see FreedByChain).
            const btVector3& normal = manifold->getContactPoint(0).m_normalWorldOnB;
            const bool chained = at != blows.end() && at->chained;
            const bool free = !Backed(a, b, normal, chained) && !Backed(b, a, -normal, chained);
            btScalar deepest = BT_LARGE_FLOAT;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
                deepest = std::min(deepest, manifold->getContactPoint(p).getDistance());
            if (!free || (!blow && !(deepest < -BlowSettled)))
            {
                if (!free && blow)
                {
                    backedblows.push_back(Blow{a, b, step});
                    backednormals.push_back(normal);
                }
                if (at != blows.end()) blows.erase(at);
                continue;
            }
            if (at == blows.end())
                blows.push_back(Blow{a, b, step});
            else
                at->seen = step;
            if (chained) HoldBehind(a, b, normal);
        }
    }

    bool BulletSolver::Backed(const btCollisionObject* body, const btCollisionObject* struck, const btVector3& away,
                              bool leaving, size_t depth) const
    {
        auto at = std::lower_bound(touches.begin(), touches.end(), body,
                                   [](const Touch& x, const btCollisionObject* y) { return x.body < y; });
        for (; at != touches.end() && at->body == body; ++at)
        {
            if (at->by == struck || !(at->normal.dot(away) < -BulletTuning::SupportCosine)) continue;
            if (!leaving) return true;
            // After the blow was passed along: a body leaving it backs
            // nothing, nor does a row of bodies whose far end leaves.
            if ((SpeedOf(body) - SpeedOf(at->by)).dot(at->normal) > MeetingSpeed) continue;
            if (!Movable(at->by) || depth >= BackingReach || Backed(at->by, body, away, true, depth + 1)) return true;
        }
        return false;
    }

    void BulletSolver::FreedByChain()
    {
        for (size_t k = 0; k < backedblows.size(); ++k)
        {
            Blow blow = backedblows[k];
            const btVector3& normal = backednormals[k];
            if (Backed(blow.first, blow.second, normal, true) || Backed(blow.second, blow.first, -normal, true)) continue;
            blow.chained = true;
            if (!Struck(blow.first, blow.second)) blows.push_back(blow);
            HoldBehind(blow.first, blow.second, normal);
        }
    }

    void BulletSolver::HoldBehind(const btCollisionObject* a, const btCollisionObject* b, const btVector3& normal)
    {
        HoldRow(a, b, normal, 0);
        HoldRow(b, a, -normal, 0);
    }

    void BulletSolver::HoldRow(const btCollisionObject* body, const btCollisionObject* struck, const btVector3& away,
                               size_t depth)
    {
        auto at = std::lower_bound(touches.begin(), touches.end(), body,
                                   [](const Touch& x, const btCollisionObject* y) { return x.body < y; });
        for (; at != touches.end() && at->body == body; ++at)
        {
            // The same touches Backed follows, as far.
            if (at->by == struck || !(at->normal.dot(away) < -BulletTuning::SupportCosine)) continue;
            if ((SpeedOf(body) - SpeedOf(at->by)).dot(at->normal) > MeetingSpeed) continue;
            if (!Movable(at->by) || depth >= BackingReach || Held(body, at->by)) continue;
            holds.emplace_back(body, at->by);
            HoldRow(at->by, body, away, depth + 1);
        }
    }

    bool BulletSolver::Held(const btCollisionObject* a, const btCollisionObject* b) const
    {
        for (const auto& [first, second] : holds)
            if ((first == a && second == b) || (first == b && second == a)) return true;
        return false;
    }

    bool BulletSolver::InBlow(const btCollisionObject* body) const
    {
        for (const Blow& blow : blows)
            if (blow.first == body || blow.second == body) return true;
        return false;
    }

    bool BulletSolver::Struck(const btCollisionObject* a, const btCollisionObject* b) const
    {
        for (const Blow& blow : blows)
            if ((blow.first == a && blow.second == b) || (blow.first == b && blow.second == a)) return true;
        return false;
    }

    void BulletSolver::PushOutStruck(btAlignedObjectArray<btSolverConstraint>& contacts,
                                     const btAlignedObjectArray<btSolverBody>& solved,
                                     const btContactSolverInfo& info) const
    {
        if (blows.empty() || !info.m_splitImpulse || !(info.m_timeStep > 0)) return;
        for (int c = 0; c < contacts.size(); ++c)
        {
            btSolverConstraint& row = contacts[c];
            const btManifoldPoint* point = static_cast<const btManifoldPoint*>(row.m_originalContactPoint);
            // A point given its own rate (a bounce's sunk point, pushed out by none) keeps it.
            if (point == nullptr || OwnPushRate(*point)) continue;
            const btScalar depth = point->getDistance() + info.m_linearSlop;
            // Deeper ones Bullet splits itself.
            if (!(depth > info.m_splitImpulsePenetrationThreshold)) continue;
            const btCollisionObject* a = solved[row.m_solverBodyIdA].m_originalBody;
            const btCollisionObject* b = solved[row.m_solverBodyIdB].m_originalBody;
            const bool struck = Struck(a, b);
            if (!struck && !Held(a, b)) continue;
            // Points apart have none to push out (but a held one holds).
            if (struck && !(depth < 0)) continue;
            // Bullet put the push out of a shallow overlap into the row's
            // velocity; it goes to the split push, at the same rate, instead.
            const btScalar push = depth < 0 ? OverlapPush(row, depth, info) : 0;
            // Bullet's split push passes over a row that has none of its own.
            SplitPush(row, push, struck ? push : std::max(push, HoldingPush * row.m_jacDiagABInv));
        }
    }

    btScalar BulletSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int count,
                                                        btPersistentManifold** manifolds, int manifoldcount,
                                                        btTypedConstraint** constraints, int constraintcount,
                                                        const btContactSolverInfo& info, btIDebugDraw* draw)
    {
        const btScalar left = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, count, manifolds, manifoldcount, constraints, constraintcount, info, draw);
        PushOutStruck(m_tmpSolverContactConstraintPool, m_tmpSolverBodyPool, info);
        BulletRimPush::PushOut(bodies, count, m_tmpSolverContactConstraintPool, m_tmpSolverBodyPool, info);
        stops.PushOut(manifolds, manifoldcount, m_tmpSolverContactConstraintPool, info);
        return left;
    }

    btScalar BulletSolver::solveSingleIteration(int iteration, btCollisionObject** bodies, int count,
                                                btPersistentManifold** manifolds, int manifoldcount,
                                                btTypedConstraint** constraints, int constraintcount,
                                                const btContactSolverInfo& info, btIDebugDraw* draw)
    {
        const btScalar left = btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, count, manifolds, manifoldcount, constraints, constraintcount, info, draw);
        if (iteration == 0) bounding = BulletFrictionCone::Applies(manifolds, manifoldcount);
        if (bounding)
            BulletFrictionCone::Bound(m_tmpSolverContactConstraintPool, m_tmpSolverContactFrictionConstraintPool,
                                      m_tmpSolverBodyPool, sides);
        LetGoUnpressed();
        return left;
    }

    void BulletSolver::LetGoUnpressed()
    {
        // Walked by contact, not by friction row: most contacts push, and a
        // contact's rows follow one another in the pool. In a pile nearly
        // every contact pushes in every pass: the contacts are asked in runs,
        // a run that all push passed over at one test (each pass of a pile
        // of a thousand boxes reads thousands of contacts and lets go of
        // none).
        const int count = m_tmpSolverContactConstraintPool.size();
        if (count == 0) return;
        const btSolverConstraint* contacts = &m_tmpSolverContactConstraintPool[0];
        for (int start = 0; start < count; start += UnpressedRun)
        {
            const int end = std::min(count, start + UnpressedRun);
            bool unpressed = false;
            for (int c = start; c < end; ++c) unpressed |= !(contacts[c].m_appliedImpulse > btScalar(0));
            if (!unpressed) continue;
            for (int c = start; c < end; ++c)
                if (!(contacts[c].m_appliedImpulse > btScalar(0))) LetGo(c);
        }
    }

    void BulletSolver::LetGo(int contact)
    {
        const int rows = m_tmpSolverContactFrictionConstraintPool.size();
        bool asked = false;
        for (int f = m_tmpSolverContactConstraintPool[contact].m_frictionIndex; f >= 0 && f < rows; ++f)
        {
            btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[f];
            if (row.m_frictionIndex != contact) break;
            if (row.m_appliedImpulse == btScalar(0)) continue;
            if (!asked && BulletFrictionCone::PairPushes(m_tmpSolverContactConstraintPool, contact) &&
                !BulletPointSlip::Slides(m_tmpSolverContactConstraintPool, m_tmpSolverContactFrictionConstraintPool,
                                         m_tmpSolverBodyPool, contact))
                break;
            asked = true;
            row.m_lowerLimit = 0;
            row.m_upperLimit = 0;
            resolveSingleConstraintRowGeneric(m_tmpSolverBodyPool[row.m_solverBodyIdA],
                                              m_tmpSolverBodyPool[row.m_solverBodyIdB], row);
        }
    }

    btScalar BulletSolver::Conjugate::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int count,
                                                                   btPersistentManifold** manifolds,
                                                                   int manifoldcount, btTypedConstraint** constraints,
                                                                   int constraintcount,
                                                                   const btContactSolverInfo& info, btIDebugDraw* draw)
    {
        const btScalar left = btNNCGConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, count, manifolds, manifoldcount, constraints, constraintcount, info, draw);
        owner.PushOutStruck(m_tmpSolverContactConstraintPool, m_tmpSolverBodyPool, info);
        BulletRimPush::PushOut(bodies, count, m_tmpSolverContactConstraintPool, m_tmpSolverBodyPool, info);
        owner.stops.PushOut(manifolds, manifoldcount, m_tmpSolverContactConstraintPool, info);
        return left;
    }

    void BulletSolver::prepareSolve(int bodies, int manifolds)
    {
        btSequentialImpulseConstraintSolver::prepareSolve(bodies, manifolds);
        ++step;
    }

    void BulletSolver::allSolved(const btContactSolverInfo& info, btIDebugDraw* draw)
    {
        btSequentialImpulseConstraintSolver::allSolved(info, draw);
        blows.erase(std::remove_if(blows.begin(), blows.end(), [this](const Blow& blow) { return blow.seen != step; }),
                    blows.end());
        // A body not met in this step starts afresh when it is met again
        // (see Follow), and counts as not travelling meanwhile, so the
        // tracks of bodies gone to sleep need not go at once: walking the
        // whole map each step cost a pile more than its lookups.
        if (step % TrackSweep != 0) return;
        KeepTracks([this](const Track& track) { return track.seen == step; });
    }

    void BulletSolver::Follow(btCollisionObject** bodies, int count, btScalar seconds)
    {
        if (!(seconds > 0)) return;
        for (int b = 0; b < count; ++b)
        {
            const btRigidBody* body = btRigidBody::upcast(bodies[b]);
            if (body == nullptr || body->isStaticOrKinematicObject()) continue;
            const btVector3& place = body->getCenterOfMassPosition();
            bool fresh = false;
            Track& track = PutTrack(body, Track{place, btVector3(0, 0, 0), step}, fresh);
            // Met again after a step that did not meet it (it slept): from rest.
            if (!fresh && track.seen + 1 == step)
                BulletMotion::Average(track.speed, (place - track.place) / seconds, seconds,
                                      BulletTuning::TravelWindow);
            else if (!fresh)
                track.speed.setZero();
            track.place = place;
            track.seen = step;
        }
    }

    size_t BulletSolver::TrackHome(const btCollisionObject* body) const
    {
        // Bodies come from an allocator's blocks: the address's low bits say
        // little, the multiply spreads the rest over the table.
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(body)) * 0x9E3779B97F4A7C15ull;
        return size_t(bits >> 32) & (tracks.size() - 1);
    }

    const BulletSolver::Track* BulletSolver::FindTrack(const btCollisionObject* body) const
    {
        if (tracks.empty()) return nullptr;
        for (size_t i = TrackHome(body);; i = (i + 1) & (tracks.size() - 1))
        {
            if (tracks[i].body == body) return &tracks[i].track;
            if (tracks[i].body == nullptr) return nullptr;
        }
    }

    BulletSolver::Track& BulletSolver::PutTrack(const btCollisionObject* body, const Track& made, bool& fresh)
    {
        if (2 * (trackcount + 1) > tracks.size()) KeepTracks([](const Track&) { return true; });
        size_t i = TrackHome(body);
        for (; tracks[i].body != nullptr; i = (i + 1) & (tracks.size() - 1))
            if (tracks[i].body == body)
            {
                fresh = false;
                return tracks[i].track;
            }
        tracks[i] = Tracked{body, made};
        ++trackcount;
        fresh = true;
        return tracks[i].track;
    }

    void BulletSolver::EraseTrack(const btCollisionObject* body)
    {
        if (FindTrack(body) == nullptr) return;
        const size_t mask = tracks.size() - 1;
        size_t hole = TrackHome(body);
        while (tracks[hole].body != body) hole = (hole + 1) & mask;
        // Those after it in its run move back into the hole when their home
        // does not lie between the hole and them.
        for (size_t i = (hole + 1) & mask; tracks[i].body != nullptr; i = (i + 1) & mask)
        {
            const size_t home = TrackHome(tracks[i].body);
            if (((i - home) & mask) < ((i - hole) & mask)) continue;
            tracks[hole] = tracks[i];
            hole = i;
        }
        tracks[hole].body = nullptr;
        --trackcount;
    }

    template <typename Keep> void BulletSolver::KeepTracks(Keep keep)
    {
        std::vector<Tracked> kept;
        kept.reserve(trackcount);
        for (const Tracked& tracked : tracks)
            if (tracked.body != nullptr && keep(tracked.track)) kept.push_back(tracked);
        size_t size = 64;
        while (size < 4 * (kept.size() + 1)) size *= 2;
        tracks.assign(size, Tracked{nullptr, Track{}});
        trackcount = 0;
        bool fresh = false;
        for (const Tracked& tracked : kept) PutTrack(tracked.body, tracked.track, fresh);
    }

    btScalar BulletSolver::RollingReach(const btCollisionObject* body) const
    {
        const auto at = std::lower_bound(leaning.begin(), leaning.end(), body,
                                         [](const Lie& x, const btCollisionObject* y) { return x.body < y; });
        if (at == leaning.end() || at->body != body) return PileRollingFriction;
        // Held in a pocket, or bearing others: one of the pile.
        if (at->supports != 1 || at->bears > 0) return PileRollingFriction;
        // A cone rolls round its tip and stays where it lies: a slope only
        // swings it to and fro, and level ground only turns it round its
        // tip, so nothing is kept from rolling down one or rolling on by
        // holding it. Let roll as a ball is, a cone lying on a pile body or
        // on a bowl's wall beside the pile rocked on for good and kept the
        // pile awake; on a level pile body, circling round its tip at half a
        // unit a second, it was judged rolling on and kept 59 awake at 40 s.
        if (Cone(body->getCollisionShape())) return PileRollingFriction;
        // Beside its neighbours across a slope, nothing holds it back: two
        // balls or capsules side by side on a ramp roll down it as a lone one
        // does (held, they lay still on a slope of 1.5° to 5°, where a lone
        // ball rolls 2.1 to 7.0 units in three seconds).
        if (at->tilt > LevelTilt && at->across > 0 && at->apart == 0 && at->together == 0) return 0;
        // Met in a blow on level ground: it leaves at what the blow gives
        // it. Held in the step of the blow, a ball struck at 0.3 with
        // elasticity 0.7 rolled on at 0.49 of the speed where it rolls on
        // at 0.53 (its neighbour, the striker, did not yet travel with it).
        if (at->tilt <= LevelTilt && InBlow(body)) return 0;
        // Rolling on, or rolling on together with its neighbours, on level
        // ground.
        if (at->tilt <= LevelTilt && (Travels(body, RollingOn) || (at->together > 0 && at->apart == 0))) return 0;
        // Leaning on a neighbour that does not travel with it on a slope it
        // is not held on alone: it is not rolling down the slope but to and
        // fro against the pile (a capsule on a bowl's wall against the pile's
        // edge rocked on for good and kept the pile awake).
        if (at->apart > 0 && at->tilt > LeaningRollingFriction) return PileRollingFriction;
        return at->tilt <= LeaningRollingFriction ? LeaningRollingFriction : 0;
    }

    bool BulletSolver::SideBySide(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                                  int manifoldcount) const
    {
        int movable = 0;
        for (int b = 0; b < count; ++b)
            if (Movable(bodies[b]) && ++movable > 2) return false;
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touches(m)) continue;
            const btVector3& gravity = btRigidBody::upcast(manifold->getBody0())->getGravity();
            const btScalar rise = std::fabs(manifold->getContactPoint(0).m_normalWorldOnB.dot(gravity));
            if (rise > BulletTuning::SupportCosine * gravity.length()) return false;
        }
        return true;
    }

    bool BulletSolver::Restless(btCollisionObject** bodies, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            const btCollisionObject* body = bodies[b];
            if (body->isStaticOrKinematicObject()) continue;
            // The deactivation time is its present stretch at rest: what is
            // left of its time awake is how long it took to come to rest (all
            // of it while it still moves).
            if (AwakeFor(body) - body->getDeactivationTime() >= RestlessAfter) return true;
        }
        return false;
    }

    void BulletSolver::Rests(btPersistentManifold** manifolds, int manifoldcount)
    {
        resting.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0 || !Touching(manifold)) continue;
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            // From the second body toward the first.
            const btVector3& normal = manifold->getContactPoint(0).m_normalWorldOnB;
            const bool grips = Gripping(manifold);
            for (const auto& [body, on, up] : {std::make_tuple(a, b, normal), std::make_tuple(b, a, -normal)})
            {
                const btRigidBody* rigid = btRigidBody::upcast(body);
                if (rigid == nullptr || body->isStaticOrKinematicObject()) continue;
                const btVector3& gravity = rigid->getGravity();
                if (up.dot(-gravity) > BulletTuning::SupportCosine * gravity.length()) resting.push_back(Rest{body, on, grips});
            }
        }
        std::sort(resting.begin(), resting.end(), [](const Rest& x, const Rest& y) { return x.body < y.body; });
    }

    bool BulletSolver::RestsBesides(const btCollisionObject* body, const btCollisionObject* besides, bool gripped) const
    {
        auto at = std::lower_bound(resting.begin(), resting.end(), body,
                                   [](const Rest& x, const btCollisionObject* y) { return x.body < y; });
        for (; at != resting.end() && at->body == body; ++at)
            if (at->on != besides && (at->grips || !gripped)) return true;
        return false;
    }

    btScalar BulletSolver::solveGroup(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                                      int manifoldcount, btTypedConstraint** constraints, int constraintcount,
                                      const btContactSolverInfo& info, btIDebugDraw* draw, btDispatcher* dispatcher)
    {
        Follow(bodies, count, info.m_timeStep);
        Survey(manifolds, manifoldcount);
        // Before the blow is passed along: how fast the pairs close as they meet.
        Strike(manifolds, manifoldcount);
        // At the bodies' own masses: a blow passes along as the bodies weigh;
        // the points' speeds are taken again where it moved a body.
        if (BulletImpactChain::PassAlong(bodies, count, manifolds, manifoldcount, info, elasticity))
        {
            Survey(manifolds, manifoldcount);
            FreedByChain();
        }
        const bool piled = Pile(manifolds, manifoldcount);
        const bool mixed = Weigh(bodies, count, manifolds, manifoldcount, piled, info.m_timeStep);
        ScaleToWeights(manifolds, manifoldcount);
        if (piled) Lean(manifolds, manifoldcount);
        ResistRolling(manifolds, manifoldcount, [this, piled](const btCollisionObject* body) {
            return piled && Round(body->getCollisionShape()) ? RollingReach(body) : btScalar(0);
        });
        btContactSolverInfo solve = info;
        if (piled)
        {
            solve.m_erp2 = PileErp;
            if ((mixed && !SideBySide(bodies, count, manifolds, manifoldcount)) || Restless(bodies, count))
                solve.m_solverMode |= SOLVER_RANDMIZE_ORDER;
            if (mixed) solve.m_numIterations *= MixedPilePasses;
        }
        // A jointed island's contacts keep the sequential passes; a stack's
        // go to the conjugate-gradient passes too.
        const int stacked =
            constraintcount > 0 ? 0 : StackPasses(count, manifolds, manifoldcount, info.m_timeStep, solve.m_numIterations);
        if (stacked == 0 && constraintcount == 0 && weighed.empty() &&
            Stands(count, manifolds, manifoldcount, info.m_timeStep))
        {
            if (std::none_of(bodies, bodies + count, [](const btCollisionObject* body) {
                    const btRigidBody* rigid = btRigidBody::upcast(body);
                    return rigid != nullptr && !rigid->isStaticOrKinematicObject() && Pushed(rigid);
                }))
                solve.m_numIterations *= StackedPasses;
            else
            {
                // In Bullet's order: a pushed stack never counts as at rest,
                // and shuffled after 2.5 s its corners' shares jumped from
                // pass to pass and stacks of four and five let go.
                solve.m_numIterations *= PushedStackPasses;
                solve.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
                twist.Hold(manifolds, manifoldcount);
            }
        }
        else if (stacked == 0 && constraintcount == 0 && Lands(count, manifolds, manifoldcount, info.m_timeStep))
            solve.m_numIterations *= LandingPasses;
        const int passes = std::max(stacked, JointPasses(constraints, constraintcount, solve.m_numIterations));
        // Bullet's own count (-1) where the island needs no more: a joint
        // keeps what it was given.
        for (int c = 0; c < constraintcount; ++c) constraints[c]->setOverrideNumSolverIterations(passes > 0 ? passes : -1);
        jointed.m_onlyForNoneContact = stacked == 0;
        if (stacked > 0)
        {
            // In Bullet's order: shuffled, the conjugate-gradient passes
            // left a tower of 1 and 1000 wandering by tenths for good.
            solve.m_numIterations = stacked;
            solve.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        }
        const btScalar left =
            passes > 0
                ? jointed.solveGroup(bodies, count, manifolds, manifoldcount, constraints, constraintcount, solve, draw,
                                     dispatcher)
                : btSequentialImpulseConstraintSolver::solveGroup(bodies, count, manifolds, manifoldcount, constraints,
                                                                  constraintcount, solve, draw, dispatcher);
        twist.Let();
        NoteWeights(manifolds, manifoldcount);
        Unweigh();
        return left;
    }

    void BulletSolver::reset()
    {
        btSequentialImpulseConstraintSolver::reset();
        jointed.reset();
    }

    int BulletSolver::PassesFor(btScalar ratio, btScalar growth, int passes)
    {
        if (!(ratio > BulletTuning::MassRatio)) return 0;
        return int(std::min(btScalar(MostJointPasses), btScalar(passes) * growth));
    }

    int BulletSolver::JointPasses(btTypedConstraint** constraints, int constraintcount, int passes)
    {
        btScalar ratio = 1;
        for (int c = 0; c < constraintcount; ++c)
        {
            const btRigidBody& a = constraints[c]->getRigidBodyA();
            const btRigidBody& b = constraints[c]->getRigidBodyB();
            if (a.isStaticOrKinematicObject() || b.isStaticOrKinematicObject()) continue;
            const btScalar lighter = std::max(std::min(a.getMass(), b.getMass()), SIMD_EPSILON);
            ratio = std::max(ratio, std::max(a.getMass(), b.getMass()) / lighter);
        }
        return PassesFor(ratio, std::sqrt(ratio), passes);
    }

    int BulletSolver::StackPasses(int count, btPersistentManifold** manifolds, int manifoldcount, btScalar seconds,
                                  int passes) const
    {
        if (count > MostStackBodies) return 0;
        btScalar ratio = 1;
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0 || (!Touches(m) && !MeetingPair(manifold, seconds)))
                continue;
            const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
            // From the lighter body up toward the heavier (the normal points
            // from the second body toward the first).
            const bool first = a->getMass() > b->getMass();
            const btVector3 up = manifold->getContactPoint(0).m_normalWorldOnB * (first ? 1 : -1);
            const btVector3& gravity = a->getGravity();
            if (!(up.dot(-gravity) > BulletTuning::SupportCosine * gravity.length())) continue;
            const btScalar lighter = std::max(std::min(a->getMass(), b->getMass()), SIMD_EPSILON);
            ratio = std::max(ratio, std::max(a->getMass(), b->getMass()) / lighter);
        }
        // A stack's load passes down through its light bodies in more
        // passes than a joint's does: at the passes times the root of 1000
        // (948) an alternating tower of 1 and 1000 swayed 0.054 off its place
        // and stood 0.039 off at the end; at the ratio's two-thirds power
        // (3000), 0.025 and 0.008.
        return PassesFor(ratio, std::cbrt(ratio * ratio), passes);
    }

    bool BulletSolver::Lands(int count, btPersistentManifold** manifolds, int manifoldcount, btScalar seconds) const
    {
        if (weighed.empty() || count > MostStackBodies) return false;
        const auto held = [this](const btCollisionObject* body) {
            return std::any_of(weighed.begin(), weighed.end(), [body](const Weighed& kept) { return kept.body == body; });
        };
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0) continue;
            // Closing as in a blow, or reached within the step from apart:
            // a pair resting on each other keeps Bullet's passes.
            const bool meets = Touches(m) ? (survey[size_t(m)] & PointCloses) != 0 : MeetingPair(manifold, seconds);
            if (meets && (held(manifold->getBody0()) || held(manifold->getBody1()))) return true;
        }
        return false;
    }

    bool BulletSolver::Stands(int count, btPersistentManifold** manifolds, int manifoldcount,
                              btScalar seconds) const
    {
        // Most small islands are a body alone or side by side with another:
        // the ground's grip is read only under a stack.
        if (count < 2 || count > MostStackBodies) return false;
        bool stands = false;
        for (int m = 0; m < manifoldcount && !stands; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() == 0 || (!Touches(m) && !MeetingPair(manifold, seconds))) continue;
            const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
            if (a == nullptr || b == nullptr || a->isStaticOrKinematicObject() || b->isStaticOrKinematicObject())
                continue;
            const btVector3& normal = manifold->getContactPoint(0).m_normalWorldOnB;
            const btVector3& gravity = a->getGravity();
            stands = btFabs(normal.dot(gravity)) > BulletTuning::SupportCosine * gravity.length();
        }
        if (!stands) return false;
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getNumContacts() > 0 &&
                manifold->getBody0()->isStaticOrKinematicObject() != manifold->getBody1()->isStaticOrKinematicObject() &&
                NearItsGrip(manifold))
                return true;
        }
        return false;
    }

    bool BulletSolver::Weigh(btCollisionObject** bodies, int count, btPersistentManifold** manifolds, int manifoldcount,
                             bool pile, btScalar seconds)
    {
        weighed.clear();
        // What rests on what and which bodies are at rest are asked only
        // of a pair of bodies far apart in weight: found when first asked
        // (a pile of one mass never asks).
        bool rested = false, settled = false;
        const auto restsBesides = [&](const btCollisionObject* body, const btCollisionObject* besides, bool gripped) {
            if (!rested) Rests(manifolds, manifoldcount);
            rested = true;
            return RestsBesides(body, besides, gripped);
        };
        const auto calmAt = [&](const btCollisionObject* body) {
            if (!settled) Settle(bodies, count, manifolds, manifoldcount);
            settled = true;
            return Calm(body);
        };
        bool mixed = false;
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            // A body landing on one far heavier is weighed from the step its
            // point closes in, not from the next: met at its own weight with
            // the heavy one's point a hair apart, a box under a ball of 3e4
            // settling back on it was pressed into the floor at 1.25 units a
            // second.
            const bool touching = Touches(m);
            if (!touching && !MeetingPair(manifold, seconds)) continue;
            btRigidBody* a = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody0()));
            btRigidBody* b = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody1()));
            if (touching && (a->getMass() > BulletTuning::MassRatio * b->getMass() ||
                             b->getMass() > BulletTuning::MassRatio * a->getMass()))
                mixed = true;
            // The normal points from the second body toward the first.
            btVector3 up = manifold->getContactPoint(0).m_normalWorldOnB;
            btRigidBody* light = b;
            btRigidBody* heavy = a;
            if (WeighedAt(a) < WeighedAt(b))
            {
                std::swap(light, heavy);
                up = -up;
            }
            const btScalar least = WeighedAt(heavy) / BulletTuning::MassRatio;
            if (!(WeighedAt(light) < least)) continue;
            const btVector3& gravity = light->getGravity();
            const bool under = up.dot(-gravity) > BulletTuning::SupportCosine * gravity.length();
            // Under the heavy one: while the two move together (or slide past
            // each other without friction) and nothing but its weight pushes
            // the heavy one, and only while it rests on something besides:
            // pressed between the two. A light body the heavy one merely
            // strikes (a ball rising to meet a falling one) takes the blow at
            // its own mass: weighed a third of the other, the pair lost 18 of
            // its 45 units of momentum.
            if (under &&
                ((!Together(manifold) && Gripping(manifold)) || Pushed(heavy) || !restsBesides(light, heavy, false)))
                continue;
            // Beside it or on it: in a pile, both at rest and still against
            // each other, and the light one not standing on frictionless
            // ground alone (wedged in a pile it stands on nothing). A slow knock (below the rest
            // speed) met a box weighed as a third of the one it struck, and
            // the pair gained momentum: 290 times at 0.2 units/s into a box
            // of 1000. Knocked on ice, nothing holds the light one but the
            // heavy one it struck: weighed once the two moved on together,
            // it gave back the push out of the hair they overlapped as a
            // body of a third of the other's mass, and the pair went on at
            // 6.2 times its momentum.
            if (!under && (!touching || !pile || !calmAt(a) || !calmAt(b) || Apart(manifold) > StillApart ||
                           (restsBesides(light, nullptr, false) && !restsBesides(light, nullptr, true))))
                continue;
            // What the light one moves with: the heavy one where friction
            // holds them together; nothing where they slide freely, so that a
            // push moves it at its own mass (pushed out from under a
            // frictionless load of 100, it crawled at 0.119 where 3.000).
            const btScalar with = Gripping(manifold) ? heavy->getMass() : btScalar(0);
            Weighed* found = Find(light);
            if (found == nullptr)
            {
                weighed.push_back(Weighed{light, light->getMass(), light->getLocalInertia(), light->getTotalForce(),
                                          light->getTotalTorque(), least, with});
                continue;
            }
            if (least > found->least) found->with = with;
            found->least = std::max(found->least, least);
        }
        if (pile && mixed)
        {
            if (!settled) Settle(bodies, count, manifolds, manifoldcount);
            HoldWeights(bodies, count);
        }
        KeepWeightOffMovingSupports(manifolds, manifoldcount, count <= MostStackBodies);
        for (const Weighed& kept : weighed)
        {
            btRigidBody* body = kept.body;
            const btScalar times = kept.least / kept.mass;
            body->setMassProps(kept.least, kept.inertia * times);
            body->updateInertiaTensor();
            // Its weight grows with it: it falls as fast as before. Any other
            // push (a script's) grows as the pair it moves with does, so
            // that it speeds the two up as it would at their own masses.
            const btVector3 weight = body->getGravity() * kept.mass;
            const btScalar pair = (kept.least + kept.with) / (kept.mass + kept.with);
            body->applyCentralForce(weight * (times - 1) + (kept.force - weight) * (pair - 1));
            body->applyTorque(kept.torque * (times - 1));
        }
        return mixed;
    }

    void BulletSolver::HoldWeights(btCollisionObject** bodies, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            btRigidBody* body = btRigidBody::upcast(bodies[b]);
            if (body == nullptr || body->isStaticOrKinematicObject()) continue;
            const int awake = body->getUserIndex3();
            const int since = awake - body->getUserIndex();
            // A body that moves, or touches one that moves, lets its weight go.
            const bool holds = Calm(body) && since >= 0 && since <= int(HeldFor * 1000);
            const btScalar held = holds ? HeldWeight(body) : 0;
            Weighed* kept = Find(body);
            if (held > WeighedAt(body))
            {
                if (kept == nullptr)
                {
                    weighed.push_back(Weighed{body, body->getMass(), body->getLocalInertia(), body->getTotalForce(),
                                              body->getTotalTorque(), held, 0});
                    kept = &weighed.back();
                }
                kept->least = held;
            }
            HoldWeight(body, kept != nullptr ? kept->least : 0, awake);
        }
    }

    void BulletSolver::KeepWeightOffMovingSupports(btPersistentManifold** manifolds, int manifoldcount, bool few)
    {
        if (weighed.empty()) return;
        // Which body rests on which: the other lies below it, more than a
        // slant off the level.
        supports.clear();
        grounded.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
            const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
            if (a == nullptr || b == nullptr || manifold->getNumContacts() == 0 ||
                (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()))
                continue;
            // From the second body toward the first.
            const btVector3& normal = manifold->getContactPoint(0).m_normalWorldOnB;
            const btVector3& gravity = (a->isStaticOrKinematicObject() ? b : a)->getGravity();
            const btScalar rise = normal.dot(-gravity);
            const btScalar slant = BulletTuning::LevelSine * gravity.length();
            // A movable body on static ground.
            if (a->isStaticObject() || b->isStaticObject())
            {
                if (a->isStaticObject() && rise < -slant && Touching(manifold)) grounded.push_back(b);
                if (b->isStaticObject() && rise > slant && Touching(manifold)) grounded.push_back(a);
                continue;
            }
            if (a->isStaticOrKinematicObject() || b->isStaticOrKinematicObject()) continue;
            if (rise > slant) supports.push_back({a, b});
            if (rise < -slant) supports.push_back({b, a});
        }
        // Standing on static ground alone, held by no joint: what it bears
        // goes on to the ground, and no seesaw or cart is tipped by it.
        // Only in a small island: in a pile the weights it passed down moved
        // a resting pile's bodies against each other, and a pile in a bowl
        // never slept.
        if (!few) grounded.clear();
        for (const auto& [above, below] : supports)
            grounded.erase(std::remove(grounded.begin(), grounded.end(), above), grounded.end());
        grounded.erase(std::remove_if(grounded.begin(), grounded.end(),
                                      [](const btRigidBody* body) { return body->getNumConstraintRefs() > 0; }),
                       grounded.end());
        // So does a body, held by no joint, that rests on such bodies
        // alone: a column standing on the ground passes all it bears on
        // down to it. Weighed only at its foot, an alternating tower of
        // eight boxes of 1 and 5000 pressed its light boxes into the heavy
        // ones under them, tipped and fell at Bullet's most passes.
        const auto isGrounded = [this](const btRigidBody* body) {
            return std::find(grounded.begin(), grounded.end(), body) != grounded.end();
        };
        for (bool grew = few; grew;)
        {
            grew = false;
            for (const auto& [above, below] : supports)
            {
                if (above->getNumConstraintRefs() > 0 || isGrounded(above)) continue;
                bool borne = true;
                for (const auto& [on, under] : supports)
                    if (on == above && !isGrounded(under)) borne = false;
                if (!borne) continue;
                grounded.push_back(above);
                grew = true;
            }
        }
        // Unweighed until all it rests on is static, grounded or weighed
        // itself, so that the weight it gains in the solve presses nothing
        // that moves at its own mass. Unweighed on a grounded box of 1e4
        // under another of 1e4, a box of mass 1 was squeezed out sideways
        // at any count of Bullet's passes.
        for (bool dropped = true; dropped;)
        {
            dropped = false;
            for (const auto& [above, below] : supports)
            {
                Weighed* kept = Find(above);
                if (kept == nullptr || Find(below) != nullptr ||
                    std::find(grounded.begin(), grounded.end(), below) != grounded.end())
                    continue;
                *kept = weighed.back();
                weighed.pop_back();
                dropped = true;
            }
        }
    }

    btScalar BulletSolver::LightestOf(const btPersistentManifold* manifold)
    {
        btScalar lightest = 0;
        for (const btCollisionObject* side : {manifold->getBody0(), manifold->getBody1()})
        {
            btRigidBody* body = btRigidBody::upcast(const_cast<btCollisionObject*>(side));
            if (body == nullptr || body->isStaticOrKinematicObject()) continue;
            const btScalar weight = WeighedAt(body);
            if (lightest == 0 || weight < lightest) lightest = weight;
        }
        return lightest;
    }

    void BulletSolver::NoteWeights(btPersistentManifold** manifolds, int manifoldcount)
    {
        for (int m = 0; m < manifoldcount; ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            const btScalar lightest = LightestOf(manifold);
            for (int p = 0; p < manifold->getNumContacts(); ++p) manifold->getContactPoint(p).m_prevRHS = lightest;
        }
    }

    void BulletSolver::ScaleToWeights(btPersistentManifold** manifolds, int manifoldcount)
    {
        // Bodies touching one far heavier than themselves (at their own
        // masses): it still presses on them.
        loaded.clear();
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (!Touches(m)) continue;
            btRigidBody* a = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody0()));
            btRigidBody* b = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody1()));
            if (OwnMass(a) > BulletTuning::MassRatio * OwnMass(b)) loaded.push_back(b);
            if (OwnMass(b) > BulletTuning::MassRatio * OwnMass(a)) loaded.push_back(a);
        }
        std::sort(loaded.begin(), loaded.end());
        const auto isLoaded = [this](const btCollisionObject* body) {
            return std::binary_search(loaded.begin(), loaded.end(), body);
        };
        for (int m = 0; m < manifoldcount; ++m)
        {
            btPersistentManifold* manifold = manifolds[m];
            if (isLoaded(manifold->getBody0()) || isLoaded(manifold->getBody1())) continue;
            const btScalar lightest = LightestOf(manifold);
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                btManifoldPoint& point = manifold->getContactPoint(p);
                if (!(point.m_prevRHS > lightest)) continue;
                const btScalar share = lightest / point.m_prevRHS;
                point.m_appliedImpulse *= share;
                point.m_appliedImpulseLateral1 *= share;
                point.m_appliedImpulseLateral2 *= share;
            }
        }
    }

    btScalar BulletSolver::OwnMass(btRigidBody* body)
    {
        const Weighed* kept = Find(body);
        return kept != nullptr ? kept->mass : body->getMass();
    }

    BulletSolver::Weighed* BulletSolver::Find(const btRigidBody* body)
    {
        for (Weighed& kept : weighed)
            if (kept.body == body) return &kept;
        return nullptr;
    }

    btScalar BulletSolver::WeighedAt(btRigidBody* body)
    {
        const Weighed* kept = Find(body);
        return kept != nullptr ? kept->least : body->getMass();
    }

    void BulletSolver::Unweigh()
    {
        for (const Weighed& kept : weighed)
        {
            btRigidBody* body = kept.body;
            body->setMassProps(kept.mass, kept.inertia);
            body->updateInertiaTensor();
            body->clearForces();
            body->applyCentralForce(kept.force);
            body->applyTorque(kept.torque);
        }
        weighed.clear();
    }
}
