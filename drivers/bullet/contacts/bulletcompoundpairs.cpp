/*
 * Chooses which of three Bullet create functions makes the pair for two compound shapes, from
 * whether each has a tree and whether each holds a concave child.
 */
#include "drivers/bullet/contacts/bulletcompoundpairs.h"

namespace Orvane
{
    namespace
    {
        bool HasTree(const btCollisionObjectWrapper* body)
        {
            const btCollisionShape* shape = body->getCollisionShape();
            // The compound test comes first because the cast is valid only for a compound.
            return shape->isCompound() && static_cast<const btCompoundShape*>(shape)->getDynamicAabbTree() != nullptr;
        }

        // A compound holding a triangle mesh or a height field: ground.
        bool OfTriangles(const btCollisionObjectWrapper* body)
        {
            const btCollisionShape* shape = body->getCollisionShape();
            if (!shape->isCompound()) return false;
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            // One concave child is enough, and a static plane counts as one too; an empty compound
            // gives false.
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                if (compound->getChildShape(i)->isConcave()) return true;
            return false;
        }
    }

    btCollisionAlgorithm* BulletCompoundPairs::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                        const btCollisionObjectWrapper* body0,
                                                                        const btCollisionObjectWrapper* body1)
    {
        const bool ground0 = OfTriangles(body0), ground1 = OfTriangles(body1);
        // Past this test exactly one side is ground and at least one lacks a tree. With ground0
        // true and ground1 false, swapped walks the second body's parts.
        if ((HasTree(body0) && HasTree(body1)) || ground0 == ground1)
            return two->CreateCollisionAlgorithm(info, body0, body1);
        // The body's parts are walked, each against the ground.
        return (ground0 ? swapped : one)->CreateCollisionAlgorithm(info, body0, body1);
    }
}
