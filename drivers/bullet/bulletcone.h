#pragma once

#include <BulletCollision/CollisionShapes/btConeShape.h>

namespace Orvane
{
    // Bullet's cone keeps its collision margin outside its points: a cone
    // stood 0.04 above what it stood on, where boxes and cylinders touch it.
    // This one keeps the margin inside, as Bullet's cylinder does: a smaller
    // cone of the same angle, its base raised and its sides moved in by the
    // margin, rounded by the margin touches the base and the sides of the
    // cone asked for. The margin shrinks for flat or small cones so that
    // the base's flat rim loses at most 0.04 (a quarter of a small radius),
    // as a cylinder's does. The axis is y through the origin, the tip up.
    ATTRIBUTE_ALIGNED16(class) BulletCone : public btConeShape
    {
    public:
        BT_DECLARE_ALIGNED_ALLOCATOR();

        // The whole cone: its base's radius and its height, tip to base.
        BulletCone(btScalar radius, btScalar height);

        btVector3 localGetSupportingVertex(const btVector3& direction) const override;
        btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override;
        void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                               int count) const override;
        // Kept: the inner cone is made for one margin.
        void setMargin(btScalar) override {}
        // The whole solid cone's, about its centre of mass (a quarter of the
        // height above the base), where the body puts its centre.
        void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;

        // The point of the cone asked for (no margin, no rounding) farthest
        // along the direction: its outline for bounds, debug faces and volume.
        btVector3 WholeSupport(const btVector3& direction) const;

    private:
        btScalar wholeradius;
        btScalar wholeheight;
        // The inner cone's middle lies this far up the axis (below 0).
        btScalar shift;
    };
}
