#include "drivers/bullet/contacts/bulletrimpush.h"

#include "drivers/bullet/contacts/bulletcontactmath.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // A cylinder or a cone (or a compound of one): a body with a rim.
        bool Rimmed(const btCollisionObject* body)
        {
            const btCollisionShape* shape = body->getCollisionShape();
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                if (compound->getNumChildShapes() != 1) return false;
                shape = compound->getChildShape(0);
            }
            return shape->getShapeType() == CYLINDER_SHAPE_PROXYTYPE || shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
        }
    }

    void BulletRimPush::PushOut(btCollisionObject** bodies, int count, btAlignedObjectArray<btSolverConstraint>& contacts,
                                const btAlignedObjectArray<btSolverBody>& solved, const btContactSolverInfo& info)
    {
        if (!info.m_splitImpulse || !(info.m_timeStep > 0)) return;
        // A rimmed body that moves is one of the island's own: an island of
        // boxes asks each body once rather than each row's manifold point,
        // a cache miss per row that found nothing in a pile.
        if (std::none_of(bodies, bodies + count, Rimmed)) return;
        for (int c = 0; c < contacts.size(); ++c)
        {
            btSolverConstraint& row = contacts[c];
            const btManifoldPoint* point = static_cast<const btManifoldPoint*>(row.m_originalContactPoint);
            // A point given its own rate (a bounce's sunk point) keeps it;
            // one Bullet splits itself is split.
            if (point == nullptr || point->getLifeTime() > 1 || row.m_rhsPenetration != 0 || OwnPushRate(*point))
                continue;
            const btScalar depth = point->getDistance() + info.m_linearSlop;
            if (!(depth < 0) || !(depth > info.m_splitImpulsePenetrationThreshold)) continue;
            // Static bodies share Bullet's fixed solver body, which has none.
            const btCollisionObject* a = solved[row.m_solverBodyIdA].m_originalBody;
            const btCollisionObject* b = solved[row.m_solverBodyIdB].m_originalBody;
            const bool astill = a == nullptr || a->isStaticOrKinematicObject();
            const bool bstill = b == nullptr || b->isStaticOrKinematicObject();
            if (!(astill != bstill) || !Rimmed(astill ? b : a)) continue;
            const btScalar push = OverlapPush(row, depth, info);
            SplitPush(row, push, push);
        }
    }
}
