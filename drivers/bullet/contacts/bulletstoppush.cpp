#include "drivers/bullet/contacts/bulletstoppush.h"

#include <algorithm>

#include "drivers/bullet/contacts/bulletcontactmath.h"

namespace Orvane
{
    namespace
    {
        // Units. An overlap this shallow is out: pushed out as velocity from
        // here, it lifts the body at 0.2 × 0.001 × 60 = 0.012 units a second
        // at most, and that for a step, below anything a player sees.
        constexpr btScalar OutDepth = btScalar(0.001);
    }

    void BulletStopPush::Stopped(const btCollisionObject* body, const btCollisionObject* other)
    {
        // Kept to the next step's solve, which meets the pair's points.
        if (Stop* stop = Of(body, other))
        {
            stop->landing = false;
            return;
        }
        stops.push_back(Stop{body, other, false, false});
    }

    bool BulletStopPush::Lands(const btPersistentManifold& manifold, const btContactSolverInfo& info)
    {
        const btCollisionObject* a = manifold.getBody0();
        const btCollisionObject* b = manifold.getBody1();
        if (a->isStaticOrKinematicObject() == b->isStaticOrKinematicObject()) return false;
        for (int p = 0; p < manifold.getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold.getContactPoint(p);
            // Met in this step (the library's refresh after its search
            // counts a new point once), and sunk in.
            if (point.getLifeTime() > 1 || !(point.getDistance() + info.m_linearSlop < -OutDepth)) continue;
            // The normal points toward the first body.
            const btVector3 closing =
                VelocityAt(b, point.getPositionWorldOnB()) - VelocityAt(a, point.getPositionWorldOnA());
            if (closing.dot(point.m_normalWorldOnB) > info.m_restitutionVelocityThreshold) return true;
        }
        return false;
    }

    void BulletStopPush::Landings(btPersistentManifold** manifolds, int manifoldcount, const btContactSolverInfo& info)
    {
        for (int m = 0; m < manifoldcount; ++m)
        {
            const btPersistentManifold& manifold = *manifolds[m];
            if (!Lands(manifold, info) || Of(manifold.getBody0(), manifold.getBody1()) != nullptr) continue;
            stops.push_back(Stop{manifold.getBody0(), manifold.getBody1(), false, true});
        }
    }

    void BulletStopPush::Forget(const btCollisionObject* body)
    {
        stops.erase(std::remove_if(stops.begin(), stops.end(),
                                   [body](const Stop& stop) { return stop.body == body || stop.other == body; }),
                    stops.end());
    }

    BulletStopPush::Stop* BulletStopPush::Of(const btPersistentManifold* manifold)
    {
        return Of(manifold->getBody0(), manifold->getBody1());
    }

    BulletStopPush::Stop* BulletStopPush::Of(const btCollisionObject* a, const btCollisionObject* b)
    {
        for (Stop& stop : stops)
            if ((stop.body == a && stop.other == b) || (stop.body == b && stop.other == a)) return &stop;
        return nullptr;
    }

    BulletStopPush::Stop* BulletStopPush::Owner(const btManifoldPoint* point) const
    {
        for (const auto& [manifold, stop] : met)
        {
            const int count = manifold->getNumContacts();
            if (count == 0) continue;
            const btManifoldPoint* first = &manifold->getContactPoint(0);
            if (point >= first && point < first + count) return stop;
        }
        return nullptr;
    }

    void BulletStopPush::PushOut(btPersistentManifold** manifolds, int manifoldcount,
                                 btAlignedObjectArray<btSolverConstraint>& contacts, const btContactSolverInfo& info)
    {
        if (!info.m_splitImpulse || !(info.m_timeStep > 0)) return;
        Landings(manifolds, manifoldcount, info);
        if (stops.empty()) return;
        met.clear();
        for (int m = 0; m < manifoldcount; ++m)
            if (Stop* stop = Of(manifolds[m])) met.emplace_back(manifolds[m], stop);
        if (met.empty()) return;
        for (int c = 0; c < contacts.size(); ++c)
        {
            btSolverConstraint& row = contacts[c];
            const btManifoldPoint* point = static_cast<const btManifoldPoint*>(row.m_originalContactPoint);
            Stop* stop = point == nullptr ? nullptr : Owner(point);
            if (stop == nullptr) continue;
            const btScalar depth = point->getDistance() + info.m_linearSlop;
            if (depth < -OutDepth) stop->overlaps = true;
            // A point given its own rate (a bounce's sunk point, pushed out
            // by none) keeps it; a deep one Bullet splits itself.
            if (!(depth < 0) || row.m_rhsPenetration != 0 || OwnPushRate(*point)) continue;
            const btScalar push = OverlapPush(row, depth, info);
            if (!stop->landing)
            {
                SplitPush(row, push, push);
                continue;
            }
            // A landing point that leaves faster than the push (a bounce)
            // leaves its overlap by its own speed, and Bullet's push gives
            // it nothing: moved out by position as well, a cylinder that
            // bounced off a box floor at 0.16 of its speed stood 0.003 higher
            // than on a mesh, and met the floor again a step early. What the
            // push would add to the point's speed (all of it where the body
            // stays) goes to the split push.
            const btScalar split = std::min(push, row.m_rhs);
            if (split > 0) SplitPush(row, push, split);
        }
        met.clear();
    }

    void BulletStopPush::Solved()
    {
        stops.erase(std::remove_if(stops.begin(), stops.end(), [](const Stop& stop) { return !stop.overlaps; }),
                    stops.end());
        for (Stop& stop : stops) stop.overlaps = false;
    }
}
