#pragma once

// Small helpers of the contact generation over Bullet's own types.
#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace Orvane
{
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
}
