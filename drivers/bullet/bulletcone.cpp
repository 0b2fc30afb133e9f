#include "drivers/bullet/bulletcone.h"

#include <algorithm>

namespace Orvane
{
    namespace
    {
        // The rim of the base loses this much radius (and no more than a
        // quarter of it): Bullet's cylinder loses its margin there.
        btScalar RimLoss(btScalar radius) { return std::min(btScalar(CONVEX_DISTANCE_MARGIN), radius / 4); }

        // The margin that, kept inside, takes RimLoss off the base's radius:
        // moving the sides in by m moves the tip down by m / sin α (α the
        // half angle at the tip), so the inner cone is m (1 + L / r) shorter
        // (L the slant) and r / h of that narrower.
        btScalar MarginFor(btScalar radius, btScalar height)
        {
            if (!(radius > 0) || !(height > 0)) return 0;
            return height * RimLoss(radius) / (radius + btSqrt(radius * radius + height * height));
        }

        btScalar InnerRadius(btScalar radius) { return radius > 0 ? radius - RimLoss(radius) : radius; }

        btScalar InnerHeight(btScalar radius, btScalar height)
        {
            return radius > 0 && height > 0 ? height * InnerRadius(radius) / radius : height;
        }
    }

    BulletCone::BulletCone(btScalar radius, btScalar height)
        : btConeShape(InnerRadius(radius), InnerHeight(radius, height)), wholeradius(radius), wholeheight(height)
    {
        const btScalar margin = MarginFor(radius, height);
        btConeShape::setMargin(margin);
        // The inner base stands the margin above the whole cone's base.
        shift = -height / 2 + margin + getHeight() / 2;
    }

    btVector3 BulletCone::localGetSupportingVertexWithoutMargin(const btVector3& direction) const
    {
        return btConeShape::localGetSupportingVertexWithoutMargin(direction) + btVector3(0, shift, 0);
    }

    btVector3 BulletCone::localGetSupportingVertex(const btVector3& direction) const
    {
        btVector3 support = localGetSupportingVertexWithoutMargin(direction);
        if (getMargin() == 0) return support;
        btVector3 unit = direction;
        if (unit.length2() < SIMD_EPSILON * SIMD_EPSILON) unit.setValue(-1, -1, -1);
        return support + unit.normalized() * getMargin();
    }

    void BulletCone::batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                                       int count) const
    {
        btConeShape::batchedUnitVectorGetSupportingVertexWithoutMargin(directions, out, count);
        for (int i = 0; i < count; ++i) out[i] += btVector3(0, shift, 0);
    }

    void BulletCone::calculateLocalInertia(btScalar mass, btVector3& inertia) const
    {
        // The library's cone takes the inertia of its bounding box (0.19 on
        // each axis for a unit cone, where the solid has 0.075): a cone let
        // go on its rim rocked on it for seconds instead of tipping over.
        const btScalar r2 = wholeradius * wholeradius;
        const btScalar h2 = wholeheight * wholeheight;
        const btScalar across = mass * (btScalar(3) / 20 * r2 + btScalar(3) / 80 * h2);
        const btScalar along = mass * btScalar(3) / 10 * r2;
        inertia.setValue(across, across, across);
        inertia[getConeUpIndex()] = along;
    }

    btVector3 BulletCone::WholeSupport(const btVector3& direction) const
    {
        // The tip, or the base's rim point farthest along the direction.
        const btVector3 tip(0, wholeheight / 2, 0);
        const btScalar across = btSqrt(direction.x() * direction.x() + direction.z() * direction.z());
        btVector3 rim(0, -wholeheight / 2, 0);
        if (across > SIMD_EPSILON)
            rim += btVector3(direction.x(), 0, direction.z()) * (wholeradius / across);
        return direction.dot(tip) >= direction.dot(rim) ? tip : rim;
    }
}
