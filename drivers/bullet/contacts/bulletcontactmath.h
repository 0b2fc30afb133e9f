#pragma once

// Small helpers of the contact generation and of the solve over Bullet's own
// types.
#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace Orvane
{
    // Whether the point was given a push-out rate of its own (a bounce's
    // sunk point, pushed out by none), which it keeps.
    inline bool OwnPushRate(const btManifoldPoint& point)
    {
        return (point.m_contactPointFlags &
                (BT_CONTACT_FLAG_HAS_CONTACT_ERP | BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING)) != 0;
    }

    // The push out of a contact row's overlap (its depth below zero) at the
    // rate of Bullet's split push.
    inline btScalar OverlapPush(const btSolverConstraint& row, btScalar depth, const btContactSolverInfo& info)
    {
        return -depth * info.m_erp2 / info.m_timeStep * row.m_jacDiagABInv;
    }

    // A shallow overlap Bullet put into the row's velocity, pushed out by
    // Bullet's split push (by position) instead, with the push given.
    inline void SplitPush(btSolverConstraint& row, btScalar push, btScalar split)
    {
        row.m_rhs -= push;
        row.m_rhsPenetration = split;
    }

    // How fast the object's point moves (a static or plain collision object's
    // not at all).
    inline btVector3 VelocityAt(const btCollisionObject* object, const btVector3& point)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (body == nullptr) return btVector3(0, 0, 0);
        return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition());
    }

    // Four of the contact points (anything with a `point`) that span the
    // most about the one given first: it, the one farthest from it, and the
    // two farthest out on either side of the line between them (across it
    // about the normal given), in order round them. Chosen so, not by
    // depth, they are the same four step after step while the points keep
    // their places, and the manifold knows them again.
    template <typename Point, typename Iterator>
    void FourRound(Iterator begin, Iterator end, const Point& first, const btVector3& normal, Point* four)
    {
        const auto fromFirst = [&first](const Point& a, const Point& b) {
            return first.point.distance2(a.point) < first.point.distance2(b.point);
        };
        const Point second = *std::max_element(begin, end, fromFirst);
        const btVector3 line = second.point - first.point;
        const auto side = [&](const Point& p) { return line.cross(p.point - first.point).dot(normal); };
        const auto leftward = [&side](const Point& a, const Point& b) { return side(a) < side(b); };
        const Point left = *std::max_element(begin, end, leftward);
        const Point right = *std::min_element(begin, end, leftward);
        const Point kept = first;
        four[0] = kept;
        four[1] = left;
        four[2] = second;
        four[3] = right;
    }

    // Points this close (units) are one.
    constexpr btScalar SamePlace = btScalar(1e-3);

    // Of the contact points (anything with a `point` and a `depth`, no two
    // in one place), the deepest, the one farthest from it, and the two that
    // add the most area on either side of the line between them (about the
    // normal given, out of the ground), in order round the edge of what they
    // span; the count kept. The solver meets them in this order: a landing
    // solved corner after opposite corner rocks the body. A box floor, a
    // brush and a mesh's triangles give their points so.
    template <typename Point>
    int RoundFromTheDeepest(Point* points, int count, const btVector3& up)
    {
        std::stable_sort(points, points + count, [](const Point& a, const Point& b) { return a.depth < b.depth; });
        if (count <= 2) return count;
        const btVector3 a = points[0].point;
        int far = 0;
        btScalar most = SamePlace * SamePlace;
        for (int i = 1; i < count; ++i)
            if ((points[i].point - a).length2() > most)
            {
                most = (points[i].point - a).length2();
                far = i;
            }
        if (far == 0) return 1;
        std::swap(points[1], points[far]);
        const btVector3 b = points[1].point;
        int left = 0, right = 0;
        btScalar mostleft = SamePlace * SamePlace, mostright = -SamePlace * SamePlace;
        for (int i = 2; i < count; ++i)
        {
            const btScalar area = (b - a).cross(points[i].point - a).dot(up);
            if (area > mostleft)
            {
                mostleft = area;
                left = i;
            }
            if (area < mostright)
            {
                mostright = area;
                right = i;
            }
        }
        Point round[4] = {points[0], points[0], points[0], points[0]};
        int kept = 0;
        round[kept++] = points[0];
        if (left != 0) round[kept++] = points[left];
        round[kept++] = points[1];
        if (right != 0) round[kept++] = points[right];
        for (int k = 0; k < kept; ++k) points[k] = round[k];
        return kept;
    }
}
