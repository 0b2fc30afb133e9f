#include "drivers/bullet/contacts/bulletnearpart.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // The part reaches this far (units) beyond the farthest the shape
        // can: its cut faces are never met.
        constexpr btScalar Beyond = 1.0f;
    }

    BulletNearPart::BulletNearPart(const btCollisionShape* other, const btTransform& place, const btConvexShape* shape,
                                   const btTransform& from, const btTransform& to)
        : whole(other), at(place)
    {
        if (other->getShapeType() != BOX_SHAPE_PROXYTYPE) return;
        const btBoxShape* box = static_cast<const btBoxShape*>(other);
        const btVector3 outer = box->getHalfExtentsWithMargin();
        // No farther from its origin's path than its own radius.
        const btScalar reach = shape->getAngularMotionDisc() + Beyond;
        const btVector3 a = place.invXform(from.getOrigin());
        const btVector3 b = place.invXform(to.getOrigin());
        btVector3 low, high;
        bool cut = false;
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::max(-outer[k], std::min(a[k], b[k]) - reach);
            high[k] = std::min(outer[k], std::max(a[k], b[k]) + reach);
            // Along an axis the shape reaches across the whole box (or
            // where a place is not finite) the box stays whole.
            if (!(low[k] > -outer[k]) && !(high[k] < outer[k])) continue;
            // Cut to less than the pad, the box lies out of the shape's
            // reach: met whole, as Bullet would.
            if (!(high[k] - low[k] > Beyond)) return;
            cut = true;
        }
        if (!cut) return;
        part.emplace((high - low) / 2);
        part->setMargin(box->getMargin());
        at = place * btTransform(btMatrix3x3::getIdentity(), (high + low) / 2);
    }

    const btCollisionShape* BulletNearPart::Shape() const
    {
        if (part.has_value()) return &*part;
        return whole;
    }
}
