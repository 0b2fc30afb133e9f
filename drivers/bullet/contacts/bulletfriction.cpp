#include "drivers/bullet/contacts/bulletfriction.h"

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "drivers/bullet/contacts/bullettuning.h"

#include <algorithm>
#include <cmath>

namespace Orvane
{
    namespace
    {
        // The time (seconds) over which a held contact's pull is taken.
        constexpr btScalar Steadiness = 0.1f;

        // The slip (units a second) a held contact between such bodies may
        // take before its grip counts as spent, and the steps in a row its
        // slip may grow by more than RideGrowth (units a second) in each:
        // pulled a twentieth past its grip, a box on a box slips faster by
        // a few hundredths each step; a stack rocking within its grip slips
        // and catches up by fits and starts.
        constexpr btScalar RideSlip = 0.25f;
        constexpr int RideSteps = 4;
        constexpr btScalar RideGrowth = 0.02f;

        // What the point's last solve gave the first body of its manifold:
        // the push along the normal and the friction along the two
        // directions it was solved in.
        btVector3 PointImpulse(const btManifoldPoint& point)
        {
            return point.m_normalWorldOnB * point.m_appliedImpulse +
                   point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                   point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
        }

        // The manifold's impulse on the first body; the second takes the
        // opposite. shove, if given, takes the part of it that pressed the
        // two apart along the points' normals, without their friction.
        btVector3 ManifoldImpulse(const btPersistentManifold* manifold, btVector3* shove = nullptr)
        {
            btVector3 sum(0, 0, 0);
            btVector3 along(0, 0, 0);
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                sum += PointImpulse(point);
                along += point.m_normalWorldOnB * point.m_appliedImpulse;
            }
            if (shove != nullptr) *shove = along;
            return sum;
        }

        // What the manifold's last solve pushed each of its bodies with, added
        // to theirs (by their places in the world); answers the push on the
        // first body.
        btVector3 AddPushes(const btPersistentManifold* manifold, std::vector<btVector3>& pushed,
                            std::vector<btVector3>& shoved)
        {
            if (manifold->getNumContacts() == 0) return btVector3(0, 0, 0);
            btVector3 shove;
            const btVector3 impulse = ManifoldImpulse(manifold, &shove);
            const int first = manifold->getBody0()->getWorldArrayIndex();
            const int second = manifold->getBody1()->getWorldArrayIndex();
            if (first >= 0 && size_t(first) < pushed.size())
            {
                pushed[size_t(first)] += impulse;
                shoved[size_t(first)] += shove;
            }
            if (second >= 0 && size_t(second) < pushed.size())
            {
                pushed[size_t(second)] -= impulse;
                shoved[size_t(second)] -= shove;
            }
            return impulse;
        }

        btVector3 Slip(const btVector3& relative, const btVector3& normal)
        {
            return relative - normal * relative.dot(normal);
        }

        // The static friction chosen for the manifold's points when it was
        // last met (the larger, should they differ).
        btScalar Chosen(const btPersistentManifold* manifold)
        {
            btScalar friction = 0;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
                friction = std::max(friction, manifold->getContactPoint(p).m_combinedFriction);
            return friction;
        }

        // The manifold's mean normal, pointing into its body from the other.
        btVector3 MeanNormal(const btPersistentManifold* manifold)
        {
            btVector3 normal(0, 0, 0);
            for (int p = 0; p < manifold->getNumContacts(); ++p) normal += manifold->getContactPoint(p).m_normalWorldOnB;
            return normal.fuzzyZero() ? normal : normal.normalized();
        }

        // Whether static friction stops the point's slip within the step:
        // the solver meets the sides with the speed they have plus the
        // step's pull, takes out the part that presses them together (less
        // what the gap left between them lets through) and may push across
        // up to the friction times that. A body that lands or is set down on
        // a slope its static grip holds stops there, whatever speed it
        // arrives with; one sliding down a steeper slope never passes.
        bool StaticStops(const btManifoldPoint& point, const btVector3& relative, const btVector3& pull,
                         btScalar seconds, btScalar stuck)
        {
            if (seconds <= 0) return false;
            const btVector3& normal = point.m_normalWorldOnB;
            const btVector3 met = relative + pull;
            const btScalar gap = std::max(point.getDistance(), btScalar(0));
            const btScalar pressing = met.dot(normal) - gap / seconds;
            if (pressing <= 0) return false;
            return Slip(met, normal).length2() <= stuck * stuck * pressing * pressing;
        }

        // A point whose sides pass each other slowly holds, unless they were
        // sliding already: then only a grip that stops them does. Sides that
        // slide along each other rub on the kinetic friction (never more than
        // the static), and static friction holds them only once that has
        // stopped them: judged by the static grip, a box set sliding at 0.3
        // units/s with no kinetic friction stopped dead in one step. Whether
        // the sides slide is the contact's as a whole (rubbing): a body
        // rocking or rolling on its points slips at each of them while it
        // stays, and judged point by point a pile on the terrain settled a
        // second late. Sides at rest but for the step's pull, and sides that
        // meet (a landing, which stops on a slope its static grip holds), are
        // judged by the static grip.
        bool PointHolds(const btManifoldPoint& point, const btVector3& relative, const btVector3& pull,
                        btScalar seconds, btScalar stuck, btScalar kinetic, bool sliding, bool rubbing)
        {
            const btVector3& normal = point.m_normalWorldOnB;
            const bool still = BulletMotion::Under(Slip(relative, normal), BulletTuning::SlideSpeed);
            if (!sliding && still) return true;
            const bool rubs = rubbing && !still && relative.dot(normal) <= BulletTuning::SlideSpeed;
            return StaticStops(point, relative, pull, seconds, rubs ? std::min(stuck, kinetic) : stuck);
        }

        // The other contacts' part of a contact's pull taken over the last
        // steps, from what it was (before) and what it is now.
        btVector3 Steadied(const btVector3& before, const btVector3& now, btScalar seconds)
        {
            return before + (now - before) * std::min(btScalar(1), seconds / Steadiness);
        }

        // The share of the static grip a held contact's last solve took up,
        // at which the grip is spent: the solver holds the sides with all the
        // static friction it may give, and the pull beyond it drags them on.
        constexpr btScalar Spent = 0.995f;

        // Whether the pair's last solve, with the static friction, pushed
        // across as hard as that friction lets it.
        bool GripSpent(const btVector3& between, const btVector3& normal, btScalar stuck)
        {
            const btScalar pressing = std::fabs(between.dot(normal));
            if (!(pressing > 0)) return false;
            return Slip(between, normal).length() >= Spent * stuck * pressing;
        }

        // Whether the two bodies travel together along the face between
        // them, one carried on the other: both move along it, and neither
        // turns (bodies of a pile tumbling over one another, or one tipping
        // off another, do).
        bool Travel(const btRigidBody* first, const btRigidBody* second, const btPersistentManifold* manifold,
                    const btVector3& normal)
        {
            if (first->isStaticOrKinematicObject() || second->isStaticOrKinematicObject()) return false;
            if (manifold->getNumContacts() < BulletTuning::RidePoints) return false;
            const btVector3 at = manifold->getContactPoint(0).getPositionWorldOnB();
            return BulletMotion::MovingTogether(first, at, second, at, normal, BulletMotion::Carried);
        }
    }

    btVector3 BulletFriction::RelativeVelocity(const btRigidBody* first, const btRigidBody* second,
                                               const btManifoldPoint& point)
    {
        const btVector3 va =
            first->getVelocityInLocalPoint(point.getPositionWorldOnA() - first->getCenterOfMassPosition());
        const btVector3 vb =
            second->getVelocityInLocalPoint(point.getPositionWorldOnB() - second->getCenterOfMassPosition());
        return vb - va;
    }

    void BulletFriction::BeginStep(const btCollisionWorld* world)
    {
        held.Swap(holding);
        holding.Clear();
        slipped.Swap(slipping);
        slipping.Clear();
        anchored.swap(anchoring);
        anchoring.clear();
        pushed.assign(size_t(world->getNumCollisionObjects()), btVector3(0, 0, 0));
        shoved.assign(size_t(world->getNumCollisionObjects()), btVector3(0, 0, 0));
        moved.swap(moving);
        moving.assign(size_t(world->getNumCollisionObjects()), Moving{-1, btVector3(0, 0, 0), btVector3(0, 0, 0)});
        dozed.swap(dozing);
        dozing.assign(size_t(world->getNumCollisionObjects()), -1);
        const btCollisionObjectArray& objects = world->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
        {
            if (!objects[i]->isStaticOrKinematicObject() && objects[i]->getActivationState() == ISLAND_SLEEPING)
                dozing[size_t(i)] = Id(objects[i]);
            const btRigidBody* body = btRigidBody::upcast(objects[i]);
            if (body == nullptr || !body->isKinematicObject()) continue;
            moving[size_t(i)] = Moving{Id(body), body->getLinearVelocity(), body->getAngularVelocity()};
        }
        // The pushes of the last solve (pushed, shoved) and each body's pushes
        // on static ground (grounds) are gathered on Group's walk over the
        // manifolds.
        grounds.clear();
        groundsOf.assign(size_t(world->getNumCollisionObjects()), -1);
        Group(world);
    }

    void BulletFriction::NoteGround(const btPersistentManifold* manifold, const btVector3& impulse)
    {
        const bool static0 = manifold->getBody0()->isStaticObject();
        if (static0 == manifold->getBody1()->isStaticObject()) return;
        if ((static0 ? manifold->getBody1() : manifold->getBody0())->isStaticOrKinematicObject()) return;
        const int body = (static0 ? manifold->getBody1() : manifold->getBody0())->getWorldArrayIndex();
        const btVector3 normal = MeanNormal(manifold);
        if (body < 0 || size_t(body) >= groundsOf.size() || normal.fuzzyZero()) return;
        grounds.push_back(GroundPush{static0 ? manifold->getBody0() : manifold->getBody1(), static0 ? -normal : normal,
                                     static0 ? -impulse : impulse, groundsOf[size_t(body)]});
        groundsOf[size_t(body)] = int(grounds.size()) - 1;
    }

    // A row of boxes pushed from behind within the grip of all of them may
    // be held by its boxes in any shares: the solver gives each box's floor
    // some share, one box's up to its whole grip while another's has grip to
    // spare, and the next solve would shift the load onto the one with grip
    // left. Judged by the share the last solve gave it, a box's floor
    // contact seemed pushed past its grip and let go on the kinetic
    // friction, and the row, at 0.98 of its grip, slid off. What each body
    // of a group pressing together has to spare is its held ground
    // contacts' grip less its own pull across them (its forces and the
    // shoves of the bodies beside it), not the friction the solver gave
    // them, which at a box's four points also twists it one way and the
    // other. A body sliding on the ground spares nothing.
    void BulletFriction::Group(const btCollisionWorld* world)
    {
        const size_t objects = size_t(world->getNumCollisionObjects());
        spare.assign(objects, 0);
        backing.assign(objects, 0);
        gripped.assign(objects, 0);
        rubbed.assign(objects, btVector3(0, 0, 0));
        capacity.assign(objects, 0);
        touching.clear();
        footings.clear();
        fresh.clear();
        unknown.assign(objects, false);
        under.assign(objects, btVector3(0, 0, 0));
        sliding.assign(objects, false);
        broken.assign(objects, false);
        stacked.assign(objects, false);
        root.resize(objects);
        for (size_t i = 0; i < objects; ++i) root[i] = int(i);
        const btDispatcher* dispatcher = world->getDispatcher();
        const int count = dispatcher->getNumManifolds();
        for (int i = 0; i < count; ++i)
        {
            btPersistentManifold* manifold = const_cast<btDispatcher*>(dispatcher)->getManifoldByIndexInternal(i);
            // One walk for both: a pile's manifolds and bodies lie all over
            // memory, and a second walk fetched each of them again.
            const btVector3 impulse = AddPushes(manifold, pushed, shoved);
            if (manifold->getNumContacts() > 0) NoteGround(manifold, impulse);
            const int first = manifold->getBody0()->getWorldArrayIndex();
            const int second = manifold->getBody1()->getWorldArrayIndex();
            if (first < 0 || second < 0 || size_t(first) >= objects || size_t(second) >= objects) continue;
            const bool ground0 = manifold->getBody0()->isStaticOrKinematicObject();
            const bool ground1 = manifold->getBody1()->isStaticOrKinematicObject();
            if (ground0 && ground1) continue;
            btScalar grip = 0;
            btVector3 push(0, 0, 0);
            btVector3 rub(0, 0, 0);
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (!(point.m_appliedImpulse > 0)) continue;
                grip += point.m_combinedFriction * point.m_appliedImpulse;
                push += point.m_normalWorldOnB * point.m_appliedImpulse;
                rub += PointImpulse(point) - point.m_normalWorldOnB * point.m_appliedImpulse;
            }
            if (!ground0 && !ground1)
            {
                if (push.fuzzyZero())
                {
                    if (manifold->getNumContacts() > 0) touching.emplace_back(first, second);
                    continue;
                }
                root[size_t(Root(first))] = Root(second);
                if (StandsOn(manifold->getBody0(), push)) stacked[size_t(first)] = stacked[size_t(second)] = true;
                continue;
            }
            // The points' impulses are the first body's.
            const size_t body = size_t(ground0 ? second : first);
            under[body] += ground0 ? -push : push;
            const Hold* holds = Find(held, manifold);
            const Hold* kept = holds != nullptr ? holds : Find(slipped, manifold);
            if (holds == nullptr && kept != nullptr && kept->beaten) broken[body] = true;
            // A floor the body's points lie on though the last solve pressed
            // none of them (the rocking row's load shifted off it) is of its
            // footprint still: left out, the middle box of a row across a
            // join stood on the slippery floor alone for a step, the row's
            // grip seemed past and it broke away at 0.98 of it.
            const btVector3 normal = MeanNormal(manifold) * (ground0 ? -1 : 1);
            if (push.fuzzyZero())
            {
                if (kept == nullptr) continue;
                footings.push_back(Footing{int(body), normal, FootArea(manifold, normal),
                                           btScalar(manifold->getNumContacts()), kept->stuck, kept->kinetic});
                continue;
            }
            // A pair passed over asleep has no record of the last step, but
            // its body lay at rest on it: it held, on the friction chosen when
            // it was last met. Read as sliding, the boxes of a row asleep
            // that its pushed box woke spent the row's grip in the wake's
            // first solve, and the row pushed at 0.99 of its grip slid off.
            const bool asleep = kept == nullptr && Dozed(ground0 ? manifold->getBody1() : manifold->getBody0());
            if (kept == nullptr && !asleep)
                fresh.emplace_back(int(body), normal);
            else
            {
                const btScalar stuck = kept != nullptr ? kept->stuck : Chosen(manifold);
                capacity[body] += stuck * push.length();
                // Asleep, its kinetic friction is not known (0).
                footings.push_back(Footing{int(body), normal, FootArea(manifold, normal),
                                           btScalar(manifold->getNumContacts()), stuck,
                                           kept != nullptr ? kept->kinetic : 0});
            }
            if (holds != nullptr || asleep)
            {
                spare[body] += grip;
                gripped[body] += grip;
                rubbed[body] += ground0 ? -rub : rub;
            }
            else
                sliding[body] = true;
        }
        Footprints();
        Unknown();
        const btScalar seconds = world->getDispatchInfo().m_timeStep;
        const btCollisionObjectArray& bodies = world->getCollisionObjectArray();
        sum.assign(objects, 0);
        for (size_t i = 0; i < objects; ++i)
        {
            // The body itself is read last: most of a pile's bodies leave here
            // on what this pass found.
            const btRigidBody* body =
                sliding[i] || !(spare[i] > 0) || under[i].fuzzyZero() ? nullptr : btRigidBody::upcast(bodies[int(i)]);
            if (body == nullptr)
            {
                spare[i] = 0;
                continue;
            }
            const btVector3 across = Slip(body->getTotalForce() * seconds + shoved[i], under[i].normalized());
            spare[i] = std::max(btScalar(0), spare[i] - across.length());
            sum[size_t(Root(int(i)))] += spare[i];
        }
        for (size_t i = 0; i < objects; ++i) backing[i] = sum[size_t(Root(int(i)))] - spare[i];
        Exhausted(bodies, seconds);
    }

    // A body on two floors stands on each by the part of its footprint
    // there, which its points of each mark out, and grips and slides on
    // each floor's friction by that part. Judged by the larger friction, a
    // row across the join of a rough and a slippery floor seemed to have
    // more grip than it had, and pushed past it held on its static friction
    // a while. Judged by the number of points on each, a box a twentieth
    // across the join stood half on either floor. Sliding on each floor's
    // own friction, the box across the join rubbed by how the solver shared
    // its load between the two floors' points, which meet along the join:
    // it leaned it onto whichever floor's contact it solved last, three
    // parts in four, and a row of three pushed at 1.05 of its grip across
    // a rough and a slippery floor ran 3 % slow one way and 5 % fast the
    // mirrored way. Only ground lying flush with the body's floor counts: a
    // wall a row touches along its side is no floor of it.
    void BulletFriction::Footprints()
    {
        const size_t objects = under.size();
        stuckon.assign(objects, 0);
        kineticon.assign(objects, 0);
        level.assign(objects, btVector3(0, 0, 0));
        spread.assign(objects, Spread{});
        // The floor is the ground the body's push leans on most.
        for (const Footing& foot : footings)
        {
            const size_t body = size_t(foot.body);
            const btScalar along = under[body].fuzzyZero() ? 0 : foot.normal.dot(under[body].normalized());
            if (spread[body].pieces > 0 && along <= spread[body].along) continue;
            spread[body].along = along;
            spread[body].pieces = 1;
            level[body] = foot.normal;
        }
        for (Spread& each : spread) each.pieces = 0;
        for (const Footing& foot : footings)
        {
            Spread& each = spread[size_t(foot.body)];
            if (foot.normal.dot(level[size_t(foot.body)]) <= BulletTuning::FlushCosine) continue;
            each.area += foot.area;
            each.points += foot.points;
            each.pieces += 1;
            each.blind = each.blind || !(foot.kinetic > 0);
        }
        for (const Footing& foot : footings)
        {
            const size_t body = size_t(foot.body);
            const Spread& each = spread[body];
            if (foot.normal.dot(level[body]) <= BulletTuning::FlushCosine) continue;
            // A body rocking on an edge marks out no area: by its points.
            const btScalar part =
                each.area > BulletTuning::FootAreaLeast ? foot.area / each.area : foot.points / each.points;
            stuckon[body] += part * foot.stuck;
            kineticon[body] += part * foot.kinetic;
        }
        // With a piece asleep whose kinetic friction is not known, each
        // contact slides on its own.
        for (size_t i = 0; i < objects; ++i)
            if (spread[i].blind) kineticon[i] = 0;
    }

    // A ground contact new this step tells no grip, and leaves its body's
    // group to the contacts' own judgement; but one lying flush with a floor
    // the body stands on already is that floor going on under it: a row
    // sliding across the join of two floors met the floor ahead with each
    // box in turn, its new contact, not held, found no record in the next
    // step either, and the row was judged contact by contact all the way
    // across, each box rubbing by how the solve leant its load.
    void BulletFriction::Unknown()
    {
        for (const auto& [body, normal] : fresh)
            if (!(normal.dot(level[size_t(body)]) > BulletTuning::FlushCosine)) unknown[size_t(body)] = true;
    }

    btScalar BulletFriction::FootArea(const btPersistentManifold* manifold, const btVector3& normal)
    {
        const int count = manifold->getNumContacts();
        if (count < 3) return 0;
        btVector3 at[4];
        for (int p = 0; p < count && p < 4; ++p) at[p] = manifold->getContactPoint(p).getPositionWorldOnB();
        const auto triangle = [&normal](const btVector3& a, const btVector3& b, const btVector3& c) {
            return btScalar(0.5) * (b - a).cross(c - a).dot(normal);
        };
        if (count == 3) return std::fabs(triangle(at[0], at[1], at[2]));
        // Four points in some order: the order that goes round them marks
        // out the most.
        const btScalar round = std::fabs(triangle(at[0], at[1], at[2]) + triangle(at[0], at[2], at[3]));
        const btScalar crossed = std::fabs(triangle(at[0], at[1], at[3]) + triangle(at[0], at[3], at[2]));
        const btScalar other = std::fabs(triangle(at[0], at[2], at[1]) + triangle(at[0], at[1], at[3]));
        return std::max(round, std::max(crossed, other));
    }

    btScalar BulletFriction::Slides(const btPersistentManifold* manifold, const btRigidBody* first,
                                    const btRigidBody* second, btScalar sliding) const
    {
        if (first->isStaticOrKinematicObject() == second->isStaticOrKinematicObject()) return sliding;
        const bool onfirst = first->isStaticOrKinematicObject();
        const int index = (onfirst ? second : first)->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= slidingon.size() || !(slidingon[size_t(index)] > 0)) return sliding;
        const btVector3 normal = MeanNormal(manifold) * (onfirst ? -1 : 1);
        if (normal.dot(level[size_t(index)]) <= BulletTuning::FlushCosine) return sliding;
        return slidingon[size_t(index)];
    }

    // A row pushed at 0.99 of its grip is held by the solver within a
    // hundredth of its sum, the shares shifting from step to step: the
    // front box's floor gave its whole grip, a hair short of the shove on
    // it, while the rear box's had an eighth of its own to spare, and the
    // front box, judged by its own floor alone, let go on the kinetic
    // friction; the row slid off at 2.4 units/s. The whole group's held ground
    // contacts, what they gave across in the last solve against all the
    // grip they had, tell whether the push passed the grip of them all.
    // Only a group pushed by a force of its own is judged so: in a pile at
    // rest each body keeps to its own grip (judged together, a mixed pile
    // stayed awake). A body of the group sliding on the ground spends it. A
    // group in which one body stands on another is judged body by body too:
    // judged whole, a stack of two pushed by a walker kept its floor held
    // while the top box slid and rocked on the one under it, and ran ahead
    // of the walker. The solver's friction is good to a hundredth or two of
    // the grip (the two directions of a point each held to its grip, the
    // points' loads shifting as the row rocks): a row pushed at 0.99 of its
    // grip read 97 % to 101 % of it from step to step, and the first reading
    // past the bound let a contact go while the push lasted; rows of three
    // and four slid off within one to ten seconds at most places on the
    // floor. The grip is spent only where the group's own forces across the
    // ground need as much of it too, judged against the larger of the grip
    // the last solve pressed with (the solver shares the weight between a
    // rocking body's points unevenly from step to step) and the one its
    // weight gives. The weight's grip is reckoned from the forces, not the
    // solve, and bounds the push whole: cut by the solver's hundredth,
    // rows of three and four asleep, pushed at 0.995 of it, slid off.
    void BulletFriction::Exhausted(const btCollisionObjectArray& bodies, btScalar seconds)
    {
        const size_t objects = gripped.size();
        exhausted.assign(objects, false);
        driven.assign(objects, false);
        for (size_t i = 0; i < objects; ++i)
        {
            const size_t at = size_t(Root(int(i)));
            if (at != i)
            {
                gripped[at] += gripped[i];
                rubbed[at] += rubbed[i];
            }
            if (sliding[i] || stacked[i]) exhausted[at] = true;
        }
        // A group spent already needs no more of its bodies read: most of a
        // pile's groups stand on one another.
        needed.assign(objects, btVector3(0, 0, 0));
        weight.assign(objects, 0);
        for (size_t i = 0; i < objects; ++i)
        {
            const size_t at = size_t(Root(int(i)));
            if (exhausted[at]) continue;
            OwnForces own;
            if (!Own(bodies[int(i)], i, seconds, own)) continue;
            if (own.driven) driven[at] = true;
            needed[at] += own.across;
            weight[at] += stuckon[i] * own.load;
        }
        for (size_t i = 0; i < objects; ++i)
        {
            if (size_t(Root(int(i))) != i) continue;
            exhausted[i] = exhausted[i] || !driven[i] || !(gripped[i] > 0) ||
                           (rubbed[i].length() >= Spent * gripped[i] &&
                            needed[i].length() >= std::max(Spent * gripped[i], weight[i]));
        }
        for (size_t i = 0; i < objects; ++i) exhausted[i] = exhausted[size_t(Root(int(i)))];
        Overpower(bodies, seconds);
    }

    // A row pushed past the grip of all its boxes slides off at once, each
    // box on the kinetic friction. Judged contact by contact, the front boxes
    // felt the push only as the shoves of the boxes behind them, taken over
    // the last steps, and held on for about twenty steps at 1.02 of the
    // grip: the row broke away late and unevenly, turned as it let go and
    // slid on a few degrees off the push. The group here is every body that
    // touches another, pressing on it or not: the bodies of a touching row
    // meet the push together in the very solve that brings it, so a rear
    // box pushed past its own floor's grip is judged with the grip of the
    // boxes before it. Its grip is each body's static friction (see
    // Footprints) times what its own forces (gravity among them) press it
    // on its ground with: read from the last solve, the solver shares the
    // weight between a rocking body's points unevenly from step to step,
    // and one low step let a row at 0.99 of its grip slide off; and across
    // the join of a slippery and a rough floor it leant the load onto the
    // rough one ahead, and a row pushed at 1.05 of its grip held. Once it
    // slides, the group slides on while it moves, every point on the
    // kinetic friction its weight gives (see slidingon), as one: the grip
    // of a row sliding from a slippery floor onto a rough one grew past the
    // push within a few steps, and judged again by it, the row went on
    // contact by contact, rubbing by how the solve leant its load, 4 %
    // slower the one way than the mirrored one. Groups in which one body
    // stands on another are left to the contacts' own judgement, and so are
    // groups with a ground contact new this step, whose grip no record
    // tells (see Unknown).
    void BulletFriction::Overpower(const btCollisionObjectArray& bodies, btScalar seconds)
    {
        const size_t objects = gripped.size();
        for (const auto& [first, second] : touching) root[size_t(Root(first))] = Root(second);
        drive.assign(objects, btVector3(0, 0, 0));
        weighed.assign(objects, 0);
        heft.assign(objects, 0);
        rubs.assign(objects, 0);
        blinded.assign(objects, false);
        slides.assign(objects, false);
        total.assign(objects, 0);
        pushing.assign(objects, false);
        piled.assign(objects, false);
        overpowered.assign(objects, false);
        for (size_t i = 0; i < objects; ++i)
        {
            const size_t at = size_t(Root(int(i)));
            total[at] += capacity[i];
            if (stacked[i] || unknown[i]) piled[at] = true;
        }
        for (size_t i = 0; i < objects; ++i)
        {
            // A piled group is never overpowered and shares no friction:
            // its bodies' forces are not read (a pile's bodies lie all over
            // memory, and nearly every one of them is of such a group).
            const size_t at = size_t(Root(int(i)));
            if (piled[at]) continue;
            OwnForces own;
            if (!Own(bodies[int(i)], i, seconds, own)) continue;
            if (own.driven) pushing[at] = true;
            drive[at] += own.across;
            weighed[at] += stuckon[i] * own.load;
            heft[at] += own.load;
            rubs[at] += kineticon[i] * own.load;
            if (own.load > 0 && !(kineticon[i] > 0)) blinded[at] = true;
            if (broken[i] && Sliding(bodies[int(i)], i)) slides[at] = true;
        }
        shared.assign(objects, 0);
        slidingon.assign(objects, 0);
        for (size_t i = 0; i < objects; ++i)
        {
            const size_t at = size_t(Root(int(i)));
            overpowered[i] = pushing[at] && !piled[at] && total[at] > 0 &&
                             (slides[at] || drive[at].length() > weighed[at]);
            if (pushing[at] && !piled[at] && !overpowered[i] && heft[at] > 0) shared[i] = weighed[at] / heft[at];
            // A body alone on two floors slides on each by its footprint.
            if (spread[i].pieces > 1) slidingon[i] = kineticon[i];
            if (overpowered[i] && heft[at] > 0 && !blinded[at]) slidingon[i] = rubs[at] / heft[at];
        }
    }

    bool BulletFriction::Sliding(const btCollisionObject* object, size_t i) const
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (body == nullptr || under[i].fuzzyZero()) return false;
        return !BulletMotion::Under(Slip(body->getLinearVelocity(), under[i].normalized()), BulletTuning::SlideSpeed);
    }

    bool BulletFriction::Own(const btCollisionObject* object, size_t i, btScalar seconds, OwnForces& own) const
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (body == nullptr || body->isStaticOrKinematicObject()) return false;
        const btVector3 force = body->getTotalForce();
        own.driven = !(force - body->getGravity() * body->getMass()).fuzzyZero();
        own.across.setZero();
        own.load = 0;
        if (under[i].fuzzyZero()) return true;
        const btVector3 up = under[i].normalized();
        own.across = Slip(force * seconds, up);
        own.load = std::max(btScalar(0), -force.dot(up) * seconds);
        return true;
    }

    // Whether the push between two movable bodies lies within
    // BulletTuning::SupportCosine of their weight: one stands on the other.
    bool BulletFriction::StandsOn(const btCollisionObject* body, const btVector3& push)
    {
        const btRigidBody* rigid = btRigidBody::upcast(body);
        if (rigid == nullptr) return false;
        const btVector3& gravity = rigid->getGravity();
        return btFabs(push.dot(gravity)) > BulletTuning::SupportCosine * push.length() * gravity.length();
    }

    bool BulletFriction::Dozed(const btCollisionObject* object) const
    {
        const int index = object->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= dozed.size()) return false;
        return dozed[size_t(index)] >= 0 && dozed[size_t(index)] == Id(object);
    }

    int BulletFriction::Root(int i)
    {
        while (root[size_t(i)] != i)
        {
            root[size_t(i)] = root[size_t(root[size_t(i)])];
            i = root[size_t(i)];
        }
        return i;
    }

    bool BulletFriction::OfGroundedBody(const btRigidBody* first, const btRigidBody* second,
                                        const std::vector<bool>& flags, bool otherwise)
    {
        if (first->isStaticOrKinematicObject() == second->isStaticOrKinematicObject()) return otherwise;
        const btRigidBody* body = first->isStaticOrKinematicObject() ? second : first;
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= flags.size()) return otherwise;
        return flags[size_t(index)];
    }

    bool BulletFriction::GroupSpent(const btRigidBody* first, const btRigidBody* second) const
    {
        return OfGroundedBody(first, second, exhausted, true);
    }

    bool BulletFriction::Overpowered(const btRigidBody* first, const btRigidBody* second) const
    {
        return OfGroundedBody(first, second, overpowered, false);
    }

    btScalar BulletFriction::Shared(const btRigidBody* first, const btRigidBody* second, btScalar stuck) const
    {
        if (first->isStaticOrKinematicObject() == second->isStaticOrKinematicObject()) return stuck;
        const btRigidBody* body = first->isStaticOrKinematicObject() ? second : first;
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= shared.size() || !(shared[size_t(index)] > 0)) return stuck;
        return shared[size_t(index)];
    }

    btVector3 BulletFriction::Backing(const btRigidBody* first, const btRigidBody* second, const btVector3& sides,
                                      const btVector3& pull) const
    {
        if (first->isStaticOrKinematicObject() == second->isStaticOrKinematicObject()) return btVector3(0, 0, 0);
        const btRigidBody* body = first->isStaticOrKinematicObject() ? second : first;
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= backing.size()) return btVector3(0, 0, 0);
        const btScalar shove = sides.length();
        const btScalar back = backing[size_t(index)] * body->getInvMass();
        if (!(shove > 0) || !(back > 0)) return btVector3(0, 0, 0);
        const btVector3 axis = sides / shove;
        const btScalar along = pull.dot(axis);
        // A shove that adds to the pull eases at most to nothing; one that
        // holds the body back may grow.
        btScalar eased = std::min(back, std::fabs(along));
        if (along > 0) eased = std::min(eased, shove);
        return axis * (along > 0 ? eased : -eased);
    }

    btVector3 BulletFriction::Impulse(const btManifoldArray& manifolds, const btCollisionObject* object)
    {
        btVector3 sum(0, 0, 0);
        for (int m = 0; m < manifolds.size(); ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            if (manifold->getBody0() == object)
                sum += ManifoldImpulse(manifold);
            else if (manifold->getBody1() == object)
                sum -= ManifoldImpulse(manifold);
        }
        return sum;
    }

    btVector3 BulletFriction::Flush(const btRigidBody* body, const btCollisionObject* ground,
                                    const btVector3& normal) const
    {
        btVector3 sum(0, 0, 0);
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= groundsOf.size()) return sum;
        for (int g = groundsOf[size_t(index)]; g >= 0; g = grounds[size_t(g)].next)
        {
            const GroundPush& push = grounds[size_t(g)];
            if (push.ground != ground && push.normal.dot(normal) > BulletTuning::FlushCosine) sum += push.impulse;
        }
        return sum;
    }

    // The solver adds the forces' share (gravity among them) before it
    // solves the contacts; the other contacts push about as they did in the
    // last step.
    btVector3 BulletFriction::Pull(const btRigidBody* body, const btVector3& between, btScalar seconds) const
    {
        if (body->getInvMass() == 0) return btVector3(0, 0, 0);
        btVector3 impulse = -between;
        const int index = body->getWorldArrayIndex();
        if (index >= 0 && size_t(index) < pushed.size()) impulse += pushed[size_t(index)];
        return (body->getTotalForce() * seconds + impulse) * body->getInvMass() * body->getLinearFactor();
    }

    // The part of the pull that the other contacts' pushes along their
    // normals give it (this pair's own lie along its normal).
    btVector3 BulletFriction::ShovePull(const btRigidBody* body) const
    {
        if (body->getInvMass() == 0) return btVector3(0, 0, 0);
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= shoved.size()) return btVector3(0, 0, 0);
        return shoved[size_t(index)] * body->getInvMass() * body->getLinearFactor();
    }

    // The part of the pull that the body's own forces give it.
    btVector3 BulletFriction::ForcePull(const btRigidBody* body, btScalar seconds)
    {
        if (body->getInvMass() == 0) return btVector3(0, 0, 0);
        return body->getTotalForce() * seconds * body->getInvMass() * body->getLinearFactor();
    }

    // The library sets a kinematic body's velocity from where the game moves
    // it before the contacts are met: a platform that speeds up meets what
    // it carries with the step's gain already in its velocity, and the
    // rider's side seems to slip by it. That gain is what the platform's
    // static friction must give the rider, as a push would: a box on a slab
    // sped up at 0.98 of its grip was judged slipping and left on the
    // kinetic friction.
    btVector3 BulletFriction::Carried(const btRigidBody* body, const btVector3& at) const
    {
        if (!body->isKinematicObject()) return btVector3(0, 0, 0);
        const int index = body->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= moving.size() || size_t(index) >= moved.size()) return btVector3(0, 0, 0);
        const Moving& now = moving[size_t(index)];
        const Moving& before = moved[size_t(index)];
        if (now.id < 0 || now.id != before.id) return btVector3(0, 0, 0);
        const btVector3 arm = at - body->getCenterOfMassPosition();
        return now.linear - before.linear + (now.angular - before.angular).cross(arm);
    }

    // A held contact lets go when its pull leaves the static grip (a slope
    // too steep, a force too strong; exceeded tells) or when its slip grows
    // faster than the pull makes it: something else pushes it, and it
    // slides. The other contacts' part of the pull is taken over the last
    // few steps: a body rocking on the contacts below it presses on them by
    // fits and starts, and a step in which it hardly presses says nothing of
    // the grip it needs. The bodies' own forces come as they are.
    bool BulletFriction::StillHolds(const Hold* before, const btVector3& slip, btVector3& pull,
                                    const btVector3& forces, const btVector3& backed, const btVector3& normal,
                                    btScalar stuck, btScalar seconds, bool& exceeded)
    {
        exceeded = false;
        if (before == nullptr) return false;
        const Hold& hold = *before;
        const btVector3 contacts = pull - forces;
        pull = forces + Steadied(hold.contacts, contacts, seconds);
        const btScalar pressing = pull.dot(normal);
        const btScalar drag = Slip(pull, normal).length();
        exceeded = pressing <= 0 || Slip(pull - backed, normal).length() > stuck * pressing;
        if (exceeded) return false;
        // Give or take the solver's jitter.
        return slip.length() <= hold.slip + drag + BulletTuning::SlideSpeed;
    }

    // A held contact that the last solve pressed ended that solve with its
    // sides at rest on each other, or slipping as they did before: its
    // static grip held them. Sides that start the step slipping faster
    // than that were set sliding by something else (the game, a blow) and
    // hold on only where the kinetic friction they slide on stops them
    // within the step. Held on the static grip through a slip of a step's
    // pull, a box set sliding at 0.2 down a 30 degree ramp (kinetic 0.5:
    // the textbook speeds it up at 1.675) stopped dead, as it did at any
    // speed under 0.26. A contact the last solve did not press (a body the
    // landing lifts) slips by the pull alone, and a kinematic support's
    // gain of speed (gain) is no slip of the sides.
    bool BulletFriction::SlowsToHold(const Hold* before, const btPersistentManifold* manifold,
                                     const btRigidBody* first, const btRigidBody* second, const btVector3& between,
                                     const btVector3& gain, const btVector3& pull, btScalar stuck, btScalar kinetic,
                                     btScalar seconds) const
    {
        if (before == nullptr || !Alone(first, second)) return true;
        const int count = manifold->getNumContacts();
        btVector3 normal(0, 0, 0);
        for (int p = 0; p < count; ++p) normal += manifold->getContactPoint(p).m_normalWorldOnB;
        if (normal.fuzzyZero()) return true;
        normal.normalize();
        if (!(std::fabs(between.dot(normal)) > 0) || GripSpent(between, normal, stuck)) return true;
        // The points that bore the body: a box rocking on an edge swings its
        // lifted corners along the face while the edge stays.
        btVector3 velocity(0, 0, 0);
        int borne = 0;
        for (int p = 0; p < count; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (!(point.m_appliedImpulse > 0)) continue;
            velocity += RelativeVelocity(first, second, point);
            ++borne;
        }
        if (borne == 0) return true;
        const btVector3 slip = Slip(velocity / btScalar(borne), normal) - gain;
        if (!(slip.length() > before->slip + BulletTuning::SlideSpeed)) return true;
        const btScalar rubbing = std::min(stuck, kinetic);
        for (int p = 0; p < count; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (!(point.m_appliedImpulse > 0)) continue;
            if (!StaticStops(point, RelativeVelocity(first, second, point) - gain, pull, seconds, rubbing))
                return false;
        }
        return true;
    }

    // Bodies that press on one another share their grip by the solver's
    // shares, which shift from step to step, and a row pushed near its grip
    // slips by a few hundredths as they do (see Group): judged by the
    // kinetic friction, the front box of a row of four pushed at 0.99 of its
    // floor's grip let go, and the row slid off.
    bool BulletFriction::Alone(const btRigidBody* first, const btRigidBody* second) const
    {
        if (first->isStaticOrKinematicObject() == second->isStaticOrKinematicObject()) return false;
        const int index = (first->isStaticOrKinematicObject() ? second : first)->getWorldArrayIndex();
        if (index < 0 || size_t(index) >= shoved.size() || size_t(index) >= under.size()) return false;
        return (shoved[size_t(index)] - under[size_t(index)]).fuzzyZero();
    }

    // A stack pushed past its grip breaks away: its lowest contact lets go,
    // and the bodies it carries, held on it, lag behind and drag on it
    // harder than they did while it held. Taken as they are in the step
    // after, the pull across would have static friction catch the stack
    // again, and the held contact's pull, taken over the last steps, then
    // stays inside the grip while the stack speeds up on it. Where the
    // bodies' own forces alone pull the sides across beyond the grip (a
    // push, not the bodies resting on one another), each step after it let
    // go, for as long as the push lasts, takes the other contacts' part over
    // the last steps from the one it let go with; it presses as it does now.
    // The bodies above catch up over two or three steps, pulling back on it
    // and pressing it down by fits and starts: taken as they came in the
    // second step, or whether the push alone passes the grip judged by how
    // hard the sides pressed in that step alone, a stack pushed at 1.01 of
    // its floor's grip was caught again at a few tenths of a unit a second
    // and crawled on at a fifth to a half of its speed.
    btVector3 BulletFriction::BrokenAway(const Hold* slid, const btVector3& pull, const btVector3& forces,
                                         const btVector3& sides, const btVector3& normal, btScalar stuck,
                                         btScalar seconds, bool& broke)
    {
        broke = false;
        if (slid == nullptr || !slid->letgo) return pull;
        const btScalar pressing = pull.dot(normal);
        const btVector3 steady =
            forces + sides + Steadied(slid->contacts - slid->sides, pull - forces - sides, seconds);
        const btScalar pressed = steady.dot(normal);
        if (pressing <= 0 || pressed <= 0 || Slip(forces + sides, normal).length() <= stuck * pressed) return pull;
        broke = true;
        return normal * pressing + Slip(steady, normal);
    }

    bool BulletFriction::Rides(const Hold* before, const btPersistentManifold* manifold, const btRigidBody* first,
                               const btRigidBody* second, const btVector3& slip, const btVector3& normal)
    {
        if (before == nullptr || slip.length2() > RideSlip * RideSlip) return false;
        if (Grows(before, slip) >= RideSteps) return false;
        return Travel(first, second, manifold, normal);
    }

    int BulletFriction::Grows(const Hold* before, const btVector3& slip)
    {
        if (before == nullptr || !(slip.length() > before->slip + RideGrowth)) return 0;
        return before->growing + 1;
    }

    void BulletFriction::Apply(btPersistentManifold* manifold, const btRigidBody* first, const btRigidBody* second,
                               const btVector3& pair, btScalar own, btScalar sliding, btScalar seconds)
    {
        const int count = manifold->getNumContacts();
        if (count == 0) return;
        // The solver leans a pushed row's load forward and, across a join,
        // onto either floor as it comes, and each point grips only by what
        // presses it: where that was the slippery floor the solve gave less
        // grip than the boxes have on their own floors, and a row across a
        // rough and a slippery floor, pushed at 0.9 of that grip, crept and
        // slid off (as in plain Bullet). Its held contacts grip by the
        // group's share at least; the group's grip by weight still bounds
        // the push it holds (see Overpower).
        const btScalar stuck = std::max(own, Shared(first, second, own));
        // A body on two floors slides on each by its footprint there (see
        // Footprints).
        const btScalar kinetic = Slides(manifold, first, second, sliding);
        // On static ground the other flush pieces under the body are one
        // floor with this one.
        btVector3 between = pair;
        if (first->isStaticObject() != second->isStaticObject() && !first->isKinematicObject() &&
            !second->isKinematicObject())
        {
            const bool onfirst = first->isStaticObject();
            const btVector3 up = MeanNormal(manifold) * (onfirst ? -1 : 1);
            const btVector3 flush = onfirst ? Flush(second, first, up) : Flush(first, second, up);
            between += onfirst ? -flush : flush;
        }
        const btVector3 pull = Pull(second, -between, seconds) - Pull(first, between, seconds);
        const btVector3 forces = ForcePull(second, seconds) - ForcePull(first, seconds);
        // The contact as a whole: a body rocking on its points slips at
        // each of them, back and forth, while the body itself stays.
        btVector3 velocity(0, 0, 0);
        btVector3 normal(0, 0, 0);
        for (int p = 0; p < count; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            velocity += RelativeVelocity(first, second, point);
            normal += point.m_normalWorldOnB;
        }
        velocity /= btScalar(count);
        if (normal.fuzzyZero()) normal = manifold->getContactPoint(0).m_normalWorldOnB;
        normal.normalize();
        const btVector3 slip = Slip(velocity, normal);
        // A kinematic support's gain of speed pulls as the bodies' own forces
        // do, and comes as it is; it is in the sides' slip already.
        const btVector3 at = manifold->getContactPoint(0).getPositionWorldOnB();
        const btVector3 carried = Carried(second, at) - Carried(first, at);
        btVector3 steady = pull + carried;
        // Bodies beside it that it shoves, or that shove it, push back as they
        // do now: a row pushed within the grip of all its boxes is held by
        // the front ones' grip, though its rear box broke away alone before
        // it met them.
        const btVector3 sides = Slip(ShovePull(second) - ShovePull(first), normal);
        bool exceeded = false;
        const Hold* before = Find(held, manifold);
        const btVector3 backed = Backing(first, second, sides, steady);
        bool holds = StillHolds(before, slip, steady, forces + carried, backed, normal, stuck, seconds, exceeded) &&
                     SlowsToHold(before, manifold, first, second, pair, Slip(carried, normal), steady, stuck,
                                 sliding, seconds);
        // A group pushed past the grip of all its ground contacts slides at
        // once, every point on the kinetic friction (see Overpower).
        const bool beaten = Overpowered(first, second);
        if (beaten)
        {
            holds = false;
            exceeded = true;
        }
        if (!holds && Rides(before, manifold, first, second, slip, normal))
        {
            holds = true;
            exceeded = false;
        }
        // A held contact pulled beyond its grip, whose grip the last solve
        // spent as well, lets go at once: its sides slide on the kinetic
        // friction from this step, and stay sliding until a grip stops them.
        // A body of a pushed group lets go so only once the group's grip is
        // spent (see Exhausted).
        const bool spent = beaten || (exceeded && GripSpent(between, normal, stuck) && GroupSpent(first, second));
        const Hold* slid = Find(slipped, manifold);
        const bool wasslipping = spent || slid != nullptr;
        const bool rubbing = !spent && !BulletMotion::Under(slip, BulletTuning::SlideSpeed) &&
                             velocity.dot(normal) <= BulletTuning::SlideSpeed;
        bool broke = false;
        const btVector3 across = BrokenAway(slid, pull, forces, sides, normal, stuck, seconds, broke);
        if (holds)
            for (int p = 0; p < count; ++p) manifold->getContactPoint(p).m_combinedFriction = stuck;
        else
        {
            holds = true;
            // A point that bore nothing in the last solve, a corner of a
            // rocking box lifted off its floor, grips nothing either way,
            // and its side swinging with the rock tells nothing of whether
            // the contact slides, while another point bears the body. Judged
            // so, the middle box of a row pushed at 0.99 of its grip let go
            // on one lifted corner, the row read it as sliding on its floor,
            // its grip as spent, and it slid off.
            bool borne = false;
            for (int p = 0; p < count; ++p) borne = borne || manifold->getContactPoint(p).m_appliedImpulse > 0;
            for (int p = 0; p < count; ++p)
            {
                btManifoldPoint& point = manifold->getContactPoint(p);
                const bool stays = !beaten && PointHolds(point, RelativeVelocity(first, second, point), across,
                                                         seconds, stuck, kinetic, wasslipping, rubbing);
                point.m_combinedFriction = stays ? stuck : kinetic;
                holds = holds && (stays || (borne && !beaten && !(point.m_appliedImpulse > 0)));
            }
        }
        Hold record{Id(manifold->getBody0()), Id(manifold->getBody1()), slip.length(), steady - forces - carried, sides,
                    spent, Grows(before, slip)};
        record.stuck = own;
        record.kinetic = sliding;
        record.beaten = beaten;
        // Pushed away still, it keeps the other contacts' part it let go
        // with (see BrokenAway).
        if (broke && !holds)
        {
            record.contacts = slid->contacts;
            record.sides = slid->sides;
            record.letgo = true;
        }
        if (holds && Fixed(manifold, first, second))
        {
            const Anchors* last =
                before != nullptr && before->anchored >= 0 ? &anchored[size_t(before->anchored)] : nullptr;
            anchoring.emplace_back();
            Anchor(manifold, last, anchoring.back(), seconds);
            record.anchored = int(anchoring.size()) - 1;
        }
        else
            for (int p = 0; p < count; ++p)
                manifold->getContactPoint(p).m_contactPointFlags &= ~BT_CONTACT_FLAG_FRICTION_ANCHOR;
        if (holds)
            holding.Put(manifold, record);
        else if (wasslipping)
            slipping.Put(manifold, record);
    }

    // A face on a kinematic body's face, the two turning together. A body
    // rolling or rocking on its points meets the other at new places of its
    // own each step, and tied to the old ones it was held back. Between
    // movable bodies the tie changed how stacks tip and piles settle (a
    // stack pushed past its tipping point turned, piles stayed awake, a box
    // on a box reshaped under it hung): it is kept to supports whose motion
    // the game sets.
    bool BulletFriction::Fixed(const btPersistentManifold* manifold, const btRigidBody* first,
                               const btRigidBody* second)
    {
        if (manifold->getNumContacts() < BulletTuning::RidePoints) return false;
        if (!first->isKinematicObject() && !second->isKinematicObject()) return false;
        const btVector3 turn = first->getAngularVelocity() - second->getAngularVelocity();
        return turn.length2() <= BulletTuning::RideTurn * BulletTuning::RideTurn;
    }

    // Where the body stood at the start of the step: the library has put a
    // kinematic body where the game moves it by the step's end before the
    // contacts are met, while the bodies it carries are yet to move.
    btTransform BulletFriction::StepStart(const btCollisionObject* object, btScalar seconds)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (body == nullptr || !body->isKinematicObject()) return object->getWorldTransform();
        btTransform start;
        btTransformUtil::integrateTransform(object->getWorldTransform(), -body->getLinearVelocity(),
                                            -body->getAngularVelocity(), seconds, start);
        return start;
    }

    // The solver meets a held point's sides with the speed they have at the
    // start of the step and moves each on a straight line: a body carried
    // round on a turntable leaves the turn by the chord each step, and crept
    // out 0.36 in four seconds at half its grip. Tied to where its sides met
    // when it came to hold, the point is drawn back by the library's own
    // friction anchor, within the grip.
    void BulletFriction::Anchor(btPersistentManifold* manifold, const Anchors* before, Anchors& kept, btScalar seconds)
    {
        const btTransform a = StepStart(manifold->getBody0(), seconds);
        const btTransform b = StepStart(manifold->getBody1(), seconds);
        const btTransform& end = manifold->getBody1()->getWorldTransform();
        const btScalar reach2 = manifold->getContactBreakingThreshold() * manifold->getContactBreakingThreshold();
        bool used[MANIFOLD_CACHE_SIZE] = {};
        kept.count = manifold->getNumContacts();
        for (int p = 0; p < kept.count; ++p)
        {
            btManifoldPoint& point = manifold->getContactPoint(p);
            int nearest = -1;
            btScalar best = reach2;
            for (int k = 0; before != nullptr && k < before->count; ++k)
            {
                const btScalar d2 = (a(before->first[k]) - point.getPositionWorldOnA()).length2();
                if (used[k] || d2 >= best) continue;
                best = d2;
                nearest = k;
            }
            point.m_contactPointFlags |= BT_CONTACT_FLAG_FRICTION_ANCHOR;
            if (nearest < 0)
            {
                kept.first[p] = a.invXform(point.getPositionWorldOnA());
                kept.second[p] = b.invXform(point.getPositionWorldOnB());
                continue;
            }
            used[nearest] = true;
            kept.first[p] = before->first[nearest];
            kept.second[p] = before->second[nearest];
            point.m_positionWorldOnA = a(kept.first[p]);
            point.m_positionWorldOnB = b(kept.second[p]);
            point.m_localPointA = manifold->getBody0()->getWorldTransform().invXform(point.m_positionWorldOnA);
            point.m_localPointB = end.invXform(point.m_positionWorldOnB);
        }
    }

    const BulletFriction::Hold* BulletFriction::Find(BulletManifoldTable<Hold>& table,
                                                     const btPersistentManifold* manifold)
    {
        const Hold* found = table.Find(manifold);
        if (found == nullptr) return nullptr;
        // The library reuses a manifold that went for another pair.
        const Hold& hold = *found;
        if (hold.first != Id(manifold->getBody0()) || hold.second != Id(manifold->getBody1())) return nullptr;
        return &hold;
    }

    int BulletFriction::Id(const btCollisionObject* object)
    {
        const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
        return proxy != nullptr ? proxy->m_uniqueId : -1;
    }
}
