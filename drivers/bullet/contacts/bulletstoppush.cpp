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
        for (const Stop& stop : stops)
            if (stop.body == body && stop.other == other) return;
        stops.push_back(Stop{body, other, false});
    }

    void BulletStopPush::Forget(const btCollisionObject* body)
    {
        stops.erase(std::remove_if(stops.begin(), stops.end(),
                                   [body](const Stop& stop) { return stop.body == body || stop.other == body; }),
                    stops.end());
    }

    BulletStopPush::Stop* BulletStopPush::Of(const btPersistentManifold* manifold)
    {
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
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
        if (stops.empty() || !info.m_splitImpulse || !(info.m_timeStep > 0)) return;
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
            SplitPush(row, push, push);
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
