/*
 * Trims the friction that acts across a body's slide once a solver pass has set its impulses.
 * Bound first walks the contact pool pair by pair and notes a Side for each pair whose first point
 * has both friction rows, then hands BoundPair those whose body also has a rough side at a steep
 * angle to them. BoundPair sums the pair's impulses, and SetImpulse writes any cut into the rows
 * and the solver bodies together. A pair's rows must lie together in the pool, since PairEnd stops
 * at the first that differs.
 */
#include "drivers/bullet/contacts/bulletfrictioncone.h"

#include "drivers/bullet/contacts/bulletslidefriction.h"
#include "drivers/bullet/contacts/bullettuning.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // Sets the row's impulse, the bodies' velocities following the change
        // as the library's own solve of the row moves them.
        void SetImpulse(btSolverConstraint& row, btScalar impulse, btAlignedObjectArray<btSolverBody>& bodies)
        {
            // Only the difference is applied: the velocities already carry the row's old impulse.
            const btScalar change = impulse - row.m_appliedImpulse;
            row.m_appliedImpulse = impulse;
            btSolverBody& a = bodies[row.m_solverBodyIdA];
            btSolverBody& b = bodies[row.m_solverBodyIdB];
            a.internalApplyImpulse(row.m_contactNormal1 * a.internalGetInvMass(), row.m_angularComponentA, change);
            b.internalApplyImpulse(row.m_contactNormal2 * b.internalGetInvMass(), row.m_angularComponentB, change);
        }

        // The first of the point's two friction rows, along its slide; -1
        // when its rows are not both there or its directions are not the
        // slide's.
        int AlongRow(const btConstraintArray& contacts, const btConstraintArray& friction, int c)
        {
            const btSolverConstraint& contact = contacts[c];
            const btManifoldPoint* point = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
            if (point == nullptr || !BulletSlideFriction::Directed(*point)) return -1;
            const int first = contact.m_frictionIndex;
            // A row index in the pool's last place has no partner: with 6 rows, 5 fails and 4
            // passes.
            if (first < 0 || first + 1 >= friction.size()) return -1;
            // Both rows must point back to this contact, or the second could be another point's.
            if (friction[first].m_frictionIndex != c || friction[first + 1].m_frictionIndex != c) return -1;
            return first;
        }
    }

    void BulletFrictionCone::Bound(const btConstraintArray& contacts, btConstraintArray& friction,
                                   btAlignedObjectArray<btSolverBody>& bodies, std::vector<Side>& sides)
    {
        // A pair's points lie together in the pool.
        sides.clear();
        for (int start = 0, end = 0; start < contacts.size(); start = end)
        {
            end = PairEnd(contacts, start);
            if (AlongRow(contacts, friction, start) < 0) continue;
            const btScalar grip = friction[contacts[start].m_frictionIndex].m_friction;
            sides.push_back(Side{Moving(contacts[start], bodies), Normal(contacts[start]), start, grip > 0});
        }
        // A second walk, as a floor's wall may come later in the pool than the floor.
        for (const Side& side : sides)
        {
            // A side never counts as its own wall, its normal's dot with itself being about 1.
            const bool walled = std::any_of(sides.begin(), sides.end(), [&side](const Side& other) {
                return other.body == side.body && other.rough &&
                       btFabs(other.normal.dot(side.normal)) < BulletTuning::SupportCosine;
            });
            if (walled) BoundPair(contacts, friction, bodies, side.start, PairEnd(contacts, side.start));
        }
    }

    bool BulletFrictionCone::Applies(btPersistentManifold** manifolds, int count)
    {
        for (int m = 0; m < count; ++m)
            for (int p = 0; p < manifolds[m]->getNumContacts(); ++p)
                if (BulletSlideFriction::Directed(manifolds[m]->getContactPoint(p))) return true;
        return false;
    }

    btVector3 BulletFrictionCone::Normal(const btSolverConstraint& contact)
    {
        // The library leaves a static side's half of the row zero.
        return contact.m_contactNormal1.fuzzyZero() ? -contact.m_contactNormal2 : contact.m_contactNormal1;
    }

    bool BulletFrictionCone::SamePair(const btSolverConstraint& a, const btSolverConstraint& b)
    {
        // All static bodies share one body in the solver's pool: a floor's
        // points and a wall's are told apart by their normals.
        return a.m_solverBodyIdA == b.m_solverBodyIdA && a.m_solverBodyIdB == b.m_solverBodyIdB &&
               Normal(a).dot(Normal(b)) > BulletTuning::FlushCosine;
    }

    int BulletFrictionCone::PairEnd(const btConstraintArray& contacts, int start)
    {
        // Each row is compared with the first, not its neighbour, so small turns of the normal
        // can't add up along the run.
        int end = start + 1;
        while (end < contacts.size() && SamePair(contacts[end], contacts[start])) ++end;
        return end;
    }

    int BulletFrictionCone::Moving(const btSolverConstraint& contact, const btAlignedObjectArray<btSolverBody>& bodies)
    {
        const btCollisionObject* a = bodies[contact.m_solverBodyIdA].m_originalBody;
        // The second body is returned unchecked, so one of the two must be movable.
        return a != nullptr && !a->isStaticOrKinematicObject() ? contact.m_solverBodyIdA : contact.m_solverBodyIdB;
    }

    void BulletFrictionCone::BoundPair(const btConstraintArray& contacts, btConstraintArray& friction,
                                       btAlignedObjectArray<btSolverBody>& bodies, int start, int end)
    {
        btScalar grip = 0;
        btScalar along = 0;
        btScalar across = 0;
        for (int c = start; c < end; ++c)
        {
            const int row = AlongRow(contacts, friction, c);
            // Nothing has been written yet, so giving up here leaves the whole pair as it was.
            if (row < 0) return;
            grip += friction[row].m_friction * btMax(btScalar(0), contacts[c].m_appliedImpulse);
            along += friction[row].m_appliedImpulse;
            // Summed with their signs, so pushes one each way cancel.
            across += friction[row + 1].m_appliedImpulse;
        }
        // A grip of 10 with 6 along leaves 8 across; where the part along exceeds the grip, the
        // room is 0.
        const btScalar room = btSqrt(btMax(btScalar(0), grip * grip - along * along));
        if (!(btFabs(across) > room)) return;
        // The cut takes the sign of the sum: 9 across with room for 8 over four points takes 0.25
        // from each, and the differences between points stay.
        const btScalar cut = (across - btFsel(across, room, -room)) / btScalar(end - start);
        for (int c = start; c < end; ++c)
        {
            btSolverConstraint& row = friction[contacts[c].m_frictionIndex + 1];
            SetImpulse(row, row.m_appliedImpulse - cut, bodies);
        }
    }

    bool BulletFrictionCone::PairPushes(const btConstraintArray& contacts, int point)
    {
        // A wall's stale rub is not held on by the floor's push.
        const auto pushes = [](const btSolverConstraint& row) { return row.m_appliedImpulse > btScalar(0); };
        // A point with no impulse of its own still counts while another on its face pushes.
        return AnyOfPair(contacts, point, pushes);
    }
}
